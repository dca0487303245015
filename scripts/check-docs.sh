#!/usr/bin/env bash
# Checks that what README.md, docs/*.md and bench/results.md name in backticks exists, so the
# pages do not drift from the tree. In each backticked span, every word that starts with a tracked
# top-level folder (`bgi/x11/x_image.h`, `bench/program_speed.sh build/default`, `tests/snow`)
# must be a tracked file or folder, match one (`bgi/backends_*.cpp`), or be a program that
# the folder's CMakeLists.txt builds (`bench/sleep_loop`, `bench/pause_loop.exe`); a `path:line`
# is checked as its path. Every `bgi::name` must be declared under bgi/: a C++ declaration of the
# name, or a CMake library bgi::name. Fenced code blocks are left out (they show commands and
# output).
# Usage: scripts/check-docs.sh [source-dir]   (default: this checkout). Status 1 and one line per
# name that is not there.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

tracked=$(git ls-files)
top_dirs=$(sed -n 's|/.*||p' <<<"$tracked" | sort -u)

# file:line:span, one a line, for each backticked span (a span may go on over a line break).
spans() {
  awk '
    FNR == 1 { fenced = 0; open = 0 }
    /^[ \t]*```/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      while ((i = index(line, "`")) > 0) {
        if (open) { print FILENAME ":" from ":" text substr(line, 1, i - 1); open = 0 }
        else { open = 1; from = FNR; text = "" }
        line = substr(line, i + 1)
      }
      if (open) text = text substr(line, 1) " "
    }' "$@"
}

is_path() {
  local p=$1
  [[ $p == *[*?]* ]] && {
    local f
    while IFS= read -r f; do
      # shellcheck disable=SC2053 # the documented path is the pattern
      [[ $f == $p ]] && return 0
    done <<<"$tracked"
    return 1
  }
  p=${p%/}
  # A file, or a folder: the start of a file's path.
  awk -v p="$p" '$0 == p || index($0, p "/") == 1 { found = 1; exit } END { exit !found }' \
    <<<"$tracked" && return 0
  # A program built in that folder.
  local dir=${p%/*} name=${p##*/}
  name=${name%.exe}
  [[ -f $dir/CMakeLists.txt ]] &&
    grep -qE "^[[:space:]]*(add_executable|snowfall_add_test|snowfall_add_bench)\\($name[[:space:])]" \
      "$dir/CMakeLists.txt"
}

# The bgi:: names the tree declares: the CMake libraries (also those made in a foreach over
# their names), and the C++ names declared in bgi's sources.
cmake_names=$(git ls-files 'bgi/*CMakeLists.txt' 'bgi/CMakeLists.txt' | xargs awk '
  /^[ \t]*foreach\(/ { s = $0; sub(/.*foreach\([ \t]*/, "", s); sub(/\).*/, "", s)
                       n = split(s, items, /[ \t]+/); var = items[1]; next }
  /^[ \t]*endforeach/ { n = 0; next }
  /add_library\(bgi::/ {
    s = $0; sub(/.*add_library\(bgi::/, "", s); sub(/[ \t)].*/, "", s)
    if (s == "${" var "}") { for (k = 2; k <= n; ++k) print items[k] } else print s
  }')
# With a second argument "all", a declaration anywhere in the tree's C++ counts (a comment in
# a test may name the tests' own bgi::testing).
is_bgi_name() {
  local name=${1##*::}
  local where=('bgi/*.h' 'bgi/*.cpp')
  [[ ${2-} == all ]] && where=('*.h' '*.cpp' '*.mm')
  grep -qxF "$name" <<<"$cmake_names" && return 0
  # A type, namespace or alias of that name (also a nested namespace bgi::name), or the name
  # after a type (a function, a variable, an array).
  git ls-files -z "${where[@]}" | xargs -0 grep -qE \
    -e "(^|[^[:alnum:]_])(struct|class|enum|union|namespace|using|typedef)[[:space:]]+(class[[:space:]]+)?([[:alnum:]_]+::)*$name([^[:alnum:]_]|$)" \
    -e "[[:alnum:]_>*&][[:space:]*&]+$name[[:space:]]*[({;=[]"
}

docs=()
for f in README.md docs/*.md bench/results.md; do
  if [[ -f $f ]]; then docs+=("$f"); fi
done
all_spans=$(spans "${docs[@]}")
missing=0
while IFS=: read -r file line span; do
  where=$file:$line
  read -ra words <<<"$span"
  for word in ${words[@]+"${words[@]}"}; do
    word=${word#[(\"\']}
    word=${word%[,;.)\"\']}
    if [[ $word == bgi::* ]]; then
      is_bgi_name "$word" || { echo "$where: \`$word\` is declared nowhere under bgi/"; missing=1; }
    elif [[ $word == */* ]] && grep -qxF "${word%%/*}" <<<"$top_dirs"; then
      word=${word%%#*}
      [[ $word =~ ^(.*):[0-9]+(-[0-9]+)?$ ]] && word=${BASH_REMATCH[1]}
      is_path "$word" || { echo "$where: \`$word\` is not in the repository"; missing=1; }
    fi
  done
done <<<"$all_spans"

# The comments of the code name paths and bgi:: names too, backticked or bare: file:line:word
# for each word of a C++ `//` comment (*.cpp, *.h, *.mm) or a `#` comment (CMake and shell
# files; a # that starts a word outside quotes) that is a bgi:: name or a path under a tracked
# top-level folder. A path is checked only
# when its last part has a file extension (or is a pattern): a bare `snow/rain` may be words.
comment_words() {
  awk -v tops="$(tr '\n' ' ' <<<"$top_dirs")" '
    BEGIN { n = split(tops, t, " "); for (k = 1; k <= n; ++k) top[t[k]] = 1 }
    FNR == 1 { cpp = FILENAME ~ /\.(cpp|h|mm)$/ }
    {
      if (cpp) {
        i = index($0, "//")
        if (i == 0) next
        text = substr($0, i + 2)
      } else {
        if (FNR == 1 && /^#!/) next
        # A # at the start of a word and outside quotes.
        at = 0; q = ""
        for (k = 1; k <= length($0) && !at; ++k) {
          ch = substr($0, k, 1)
          if (q != "") { if (ch == q) q = "" }
          else if (ch == "\047" || ch == "\"") q = ch
          else if (ch == "#" && (k == 1 || substr($0, k - 1, 1) ~ /[ \t]/)) at = k
        }
        if (!at) next
        text = substr($0, at + 1)
      }
      while (match(text, /[A-Za-z0-9_.*+-]+(\/[A-Za-z0-9_.*+-]+)+|bgi::[A-Za-z_][A-Za-z0-9_:]*/)) {
        word = substr(text, RSTART, RLENGTH)
        before = RSTART > 1 ? substr(text, RSTART - 1, 1) : ""
        text = substr(text, RSTART + RLENGTH)
        if (before ~ /[A-Za-z0-9_.\/:-]/) continue
        sub(/[.:-]+$/, "", word)
        if (word ~ /^bgi::/) { print FILENAME ":" FNR ":" word; continue }
        split(word, parts, "/")
        if (!(parts[1] in top)) continue
        last = word; sub(/.*\//, "", last)
        if (last ~ /\*/ || last ~ /[A-Za-z0-9_]\.[A-Za-z][A-Za-z0-9]*$/) print FILENAME ":" FNR ":" word
      }
    }' "$@"
}

# A file made from a tracked template (capture/version.h from capture/version.h.in) is there.
is_code_path() {
  is_path "$1" || [[ -n ${in_tree[$1.in]+set} ]]
}

declare -A in_tree=()
while IFS= read -r f; do in_tree[$f]=1; done <<<"$tracked"
mapfile -t code < <(git ls-files '*.cpp' '*.h' '*.mm' '*.sh' '*.cmake' 'CMakeLists.txt' \
                      '*/CMakeLists.txt')
declare -A known=()
if ((${#code[@]})); then
  while IFS=: read -r file line word; do
    [[ $word == bgi::* ]] || word=${word%%:*}
    if [[ -z ${known[$word]+set} ]]; then
      known[$word]=0
      if [[ $word == bgi::* ]]; then
        if is_bgi_name "$word" all; then known[$word]=1; fi
      elif [[ -n ${in_tree[$word]+set} ]] || is_code_path "$word"; then
        known[$word]=1
      fi
    fi
    ((known[$word])) && continue
    if [[ $word == bgi::* ]]; then
      echo "$file:$line: \`$word\` is declared nowhere in the code"
    else
      echo "$file:$line: \`$word\` is not in the repository"
    fi
    missing=1
  done < <(comment_words "${code[@]}")
fi
exit "$missing"
