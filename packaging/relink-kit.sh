#!/bin/sh
# Makes the relinking kit of the static programs: for each, the package's
# own object files and libraries exactly as the build linked them, and a
# link.sh that links them again, so that a user can relink the program
# with a modified C library (the offer in the copyright file). Reads each
# program's link command from the build directory.
# relink-kit.sh BUILD_DIR OUT_DIR PROGRAM...
set -eu
build=$1 out=$2
shift 2
rm -rf "$out"
mkdir -p "$out"
for program in "$@"; do
  link="$build/CMakeFiles/$program.dir/link.txt"
  if [ ! -f "$link" ]; then
    echo "relink-kit: no link command for $program in $build" >&2
    exit 1
  fi
  mkdir -p "$out/$program"
  line='"${CXX:-c++}" ${LDFLAGS:-}'
  first=1
  for word in $(cat "$link"); do
    if [ $first = 1 ]; then first=0; continue; fi  # The build's compiler.
    case $word in
      *.o | *.a)
        cp "$build/$word" "$out/$program/"
        word=$(basename "$word") ;;
      bin/*) word=$(basename "$word") ;;
    esac
    line="$line $word"
  done
  cat > "$out/$program/link.sh" <<LINK
#!/bin/sh
# Links $program again from the object files beside this script. For a
# modified C library give its directory, for example:
#   LDFLAGS="-L/opt/glibc/lib -B/opt/glibc/lib" sh link.sh
set -eu
cd "\$(dirname "\$0")"
$line
LINK
  chmod +x "$out/$program/link.sh"
done
cat > "$out/README" <<'README'
The tally programs are linked statically with the GNU C Library. Each
directory here holds one program's own object files and libraries as they
were linked, and link.sh, which links them again with the C library the
compiler finds (set CXX and LDFLAGS to use a modified one).
README
