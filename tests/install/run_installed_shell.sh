#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree elsewhere and runs its
# qzsh there with no LD_LIBRARY_PATH: the shell must load the installed library through its own
# run path, and --version, the system report and VERSION(4) must all give the version of the
# installed pkg-config file, which is the project version.
# Usage: run_installed_shell.sh CMAKE BUILD_DIR BINDIR LIBDIR PROJECT_VERSION
set -eu
cmake=$1 build=$2 bindir=$3 libdir=$4 project_version=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/first" > "$work/install.log"
mkdir "$work/elsewhere"
mv "$work/first" "$work/elsewhere/moved"
prefix=$work/elsewhere/moved
qzsh=$prefix/$bindir/qzsh
unset LD_LIBRARY_PATH

fail() {
  echo "$1"
  exit 1
}

export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_PATH=
pc_version=$(pkg-config --modversion qzbase0) || fail "pkg-config does not find the installed qzbase0.pc"
[ "$pc_version" = "$project_version" ] || fail "qzbase0.pc says $pc_version, the project $project_version"

# The library comes from the moved tree, not from the build tree or the system.
library=$(ldd "$qzsh" | awk '$1 == "libqzbase0.so.0" { print $3 }')
[ "$(cd "$(dirname "$library")" && pwd -P)" = "$(cd "$prefix/$libdir" && pwd -P)" ] ||
  fail "the installed qzsh loads libqzbase0.so.0 from '$library', not from $prefix/$libdir"

# Its run path names the installed library folder alone: no build folder, and no empty entry, which
# the loader would read as the current folder.
runpath=$(readelf -d "$qzsh" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
case "$runpath" in
  *:* | '') fail "the installed qzsh's run path is '$runpath', not one folder" ;;
  '$ORIGIN/'*) [ "$(cd "$prefix/$bindir/${runpath#\$ORIGIN/}" && pwd -P)" = "$(cd "$prefix/$libdir" && pwd -P)" ] ||
    fail "the installed qzsh's run path '$runpath' is not its library folder" ;;
esac

# TCLAP's version text: an empty line, the name the shell was called by and the version, an
# empty line.
"$qzsh" --version > "$work/version.txt" 2>&1 || { cat "$work/version.txt"; fail "qzsh --version failed"; }
printf '\n%s  version: %s (x86_64)\n\n' "$qzsh" "$pc_version" > "$work/version.expected"
diff -u --label expected --label actual "$work/version.expected" "$work/version.txt"

"$qzsh" --sysinfo > "$work/sysinfo.txt" 2>&1 || { cat "$work/sysinfo.txt"; fail "qzsh --sysinfo failed"; }
grep -qx "VERSION: $pc_version" "$work/sysinfo.txt" || { cat "$work/sysinfo.txt"; fail "the system report names another version"; }

cd "$work"
cat > program.prg <<'PRG'
LOCAL n
n = 6 * 7
? "sum", n, VERSION(4)
PRG
"$qzsh" program.prg > "$work/program.txt" 2>&1 || { cat "$work/program.txt"; fail "the installed qzsh could not run a program"; }
printf 'sum 42 %s\n' "$pc_version" > "$work/program.expected"
diff -u --label expected --label actual "$work/program.expected" "$work/program.txt"
