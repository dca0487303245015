# Writes the page OUT: the shell SHELL with the SVG ICON in place of {{{ ICON }}}, as a data:
# URL. Run at build time (cmake -P).
file(READ "${ICON}" svg)
# What a URL in a double-quoted attribute cannot hold as it is.
foreach(pair "%;%25" "#;%23" "\";%22" "<;%3C" ">;%3E" "\n;%0A")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REPLACE "${from}" "${to}" svg "${svg}")
endforeach()
file(READ "${SHELL}" page)
string(FIND "${page}" "{{{ ICON }}}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SHELL} has no {{{ ICON }}}")
endif()
string(REPLACE "{{{ ICON }}}" "data:image/svg+xml,${svg}" page "${page}")
file(WRITE "${OUT}" "${page}")
