#!/bin/sh
# Makes the relinking kit of the static programs: for each, the package's
# own object files and libraries exactly as the build linked them, and a
# link.sh that links them again, so that a user can relink the program
# with a modified C library (the copyright file's LGPL terms). Reads each
# program's link command from the build directory, made by CMake's
# Makefile or Ninja generator.
# relink-kit.sh BUILD_DIR OUT_DIR PROGRAM...
set -eu
build=$1 out=$2
shift 2
rm -rf "$out"
mkdir -p "$out"

# The command that links `program`, as the build runs it in BUILD_DIR.
link_command() {
  if [ -f "$build/build.ninja" ]; then
    # Ninja's last command for the program is its link, wrapped in
    # ": && … && :".
    ninja -C "$build" -t commands "$1" 2>/dev/null | tail -n 1 |
      sed -e 's/^: && //' -e 's/ && :$//'
  elif [ -f "$build/CMakeFiles/$1.dir/link.txt" ]; then
    cat "$build/CMakeFiles/$1.dir/link.txt"
  fi
}

compiler=
for program in "$@"; do
  link=$(link_command "$program")
  if [ -z "$link" ]; then
    echo "relink-kit: no link command for $program in $build" >&2
    exit 1
  fi
  mkdir -p "$out/$program"
  line='"${CXX:-c++}" ${LDFLAGS:-}'
  first=1
  for word in $link; do
    if [ $first = 1 ]; then  # The build's compiler.
      first=0
      compiler=$word
      continue
    fi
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

# The tool chain the programs were linked with: the same one relinks them
# byte for byte.
made_with=$("$compiler" --version 2>/dev/null | head -n 1 || true)
cxx_name=$(basename "$compiler")
cat > "$out/README" <<README
The tally programs are linked statically with the GNU C Library, which the
GNU Lesser General Public License (version 2.1 or later) covers. This kit
lets you link each program again, with the C library unchanged or with one
you have modified.

What it holds: one directory per program ($*), each
with that program's own object files (*.o) and the libraries of this
package (lib*.a) exactly as the build linked them, and link.sh, the
build's own link command. The C library, the C++ library and the compiler's
run-time are not in the kit: they come from the compiler link.sh runs.

How to use it:

    cd smsim
    CXX=$cxx_name sh link.sh             # ./smsim, as packaged
    LDFLAGS="-L/opt/glibc/lib -B/opt/glibc/lib" CXX=$cxx_name sh link.sh

The second form links against a modified C library installed in
/opt/glibc/lib. Copy the program made over /usr/bin/smsim to use it.

Made with: ${made_with:-$compiler}
With that compiler and its Debian C library the programs come out byte
for byte as packaged.
README
