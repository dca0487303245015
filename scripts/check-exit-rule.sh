#!/usr/bin/env bash
# Checks the rule the graphics layer relies on when the window ends the process: between
# graphics calls the main thread touches no object with static storage duration that exit
# destroys. The program's objects live on the free store and are never destroyed, so the rule
# holds as long as its own modules give exit no destructor to run. A static object with a
# destructor registers it from code (its address is passed to __cxa_atexit or atexit); a
# destructor that is only called is a call relocation, and those are left alone. The one
# destructor allowed is std::ios_base::Init's, which <iostream> registers in each file that
# includes it: it flushes the standard streams and destroys nothing.
# Usage: scripts/check-exit-rule.sh OBJECT-OR-ARCHIVE...   Status 1 and one line per destructor.
set -euo pipefail
(($#)) || { echo "usage: $0 object-or-archive..." >&2; exit 2; }

allowed='_ZNSt8ios_base4InitD[12]Ev'
bad=0
for input in "$@"; do
  # objdump -r: per member a "<member>: file format" line, per section a "RELOCATION RECORDS
  # FOR [<section>]" line, then "offset type symbol[+addend]" rows.
  while read -r member symbol; do
    where=$input
    [[ $member == "$input" ]] || where="$input($member)"
    echo "check-exit-rule: $where gives exit a destructor to run: $(c++filt "$symbol")" >&2
    bad=1
  done < <(objdump -r "$input" | awk -v allowed="^($allowed)\$" '
    / file format / { member = $1; sub(/:$/, "", member); next }
    /^RELOCATION RECORDS FOR / { code = $4 ~ /^\[\.text/; next }
    code && NF >= 3 {
      symbol = $3; sub(/[-+]0x[0-9a-f]+$/, "", symbol)
      # Itanium C++ destructors: D0/D1/D2, then "Ev" (no parameters), maybe after ABI tags.
      if (symbol !~ /D[012](B[0-9]+[A-Za-z0-9_]+)*Ev$/ || symbol ~ allowed) next
      if ($2 ~ /PLT|CALL26|JUMP26/) next  # a call, not an address taken
      if (!seen[member, symbol]++) print member, symbol
    }')
done
exit $bad
