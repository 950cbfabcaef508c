#!/bin/bash
# Prints, for each header of src/ and sim/ but the test support ones (testing.hpp,
# *_testing.hpp), or for the files given, its comment lines, its code lines and their ratio,
# then the total. A non-blank line that holds a comment counts as a comment line and a line
# that holds code as a code line, so a line with code and a trailing comment counts as both.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -eq 0 ]]; then
  mapfile -t files < <(find src sim -name '*.hpp' ! -name 'testing.hpp' ! -name '*_testing.hpp' | sort)
else
  files=("$@")
fi

awk '
  FNR == 1 { in_block = 0 }
  {
    line = $0
    gsub(/\\./, "", line)                 # escaped characters cannot open or close anything
    gsub(/"[^"]*"/, "\"\"", line)         # nor can comment marks inside string literals
    gsub(/'"'"'[^'"'"']*'"'"'/, "0", line)  # or character literals
    code = 0; comment = 0
    while (line != "") {
      if (in_block) {
        comment = 1
        end = index(line, "*/")
        if (end == 0) { line = ""; break }
        line = substr(line, end + 2); in_block = 0
        continue
      }
      slash = index(line, "//"); block = index(line, "/*")
      if (slash == 0 && block == 0) {
        if (line ~ /[^ \t]/) code = 1
        break
      }
      first = (slash == 0 || (block > 0 && block < slash)) ? block : slash
      if (substr(line, 1, first - 1) ~ /[^ \t]/) code = 1
      comment = 1
      if (first == slash) break
      line = substr(line, first + 2); in_block = 1
    }
    comments[FILENAME] += comment; codes[FILENAME] += code
    if (!(FILENAME in seen)) { seen[FILENAME] = 1; order[++n] = FILENAME }
  }
  function ratio(a, b) { return b ? sprintf("%.2f", a / b) : "-" }
  END {
    printf "%-36s %8s %5s %5s\n", "header", "comments", "code", "ratio"
    for (i = 1; i <= n; i++) {
      f = order[i]
      printf "%-36s %8d %5d %5s\n", f, comments[f], codes[f], ratio(comments[f], codes[f])
      total_comments += comments[f]; total_code += codes[f]
    }
    printf "%-36s %8d %5d %5s\n", "total", total_comments, total_code,
           ratio(total_comments, total_code)
  }
' "${files[@]}"
