#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds host_program.cpp against the installed
# header and library only, with the flags the installed pkg-config file gives, runs it and
# compares its output.
# Usage: run_host_program.sh CMAKE BUILD_DIR CXX "FLAGS" LIBDIR INCLUDEDIR SOURCE EXPECTED
set -eu
cmake=$1 build=$2 cxx=$3 flags=$4 libdir=$5 includedir=$6 source=$7 expected=$8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# pkg-config works against the installed tree only: a pkg-config file in the build tree would name
# folders that exist once installed.
while IFS= read -r pc; do
  for variable in libdir includedir; do
    folder=$(PKG_CONFIG_LIBDIR=$(dirname "$pc") PKG_CONFIG_PATH= pkg-config --variable=$variable qzbase0)
    if [ ! -d "$folder" ]; then
      echo "$pc: its $variable $folder does not exist"
      exit 1
    fi
  done
done < <(find "$build" -name qzbase0.pc)
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"
# Only the installed tree's pkg-config file is found, none of the machine's.
export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_PATH=
cflags=$(pkg-config --cflags qzbase0) && libs=$(pkg-config --libs qzbase0) &&
  installed_libdir=$(pkg-config --variable=libdir qzbase0) || exit 1
if [ "$(cd "$installed_libdir" && pwd -P)" != "$(cd "$prefix/$libdir" && pwd -P)" ] ||
   [ "$(cd "$(pkg-config --variable=includedir qzbase0)" && pwd -P)" != "$(cd "$prefix/$includedir" && pwd -P)" ]; then
  echo "pkg-config names other folders than the installed tree's: $cflags $libs"
  exit 1
fi
# shellcheck disable=SC2086
"$cxx" -std=c++20 $flags $cflags "$source" -o "$work/host" $libs -Wl,-rpath,"$installed_libdir"
# Only the installed library: the build tree's copy must not be what runs.
if ldd "$work/host" | grep -q "$build"; then
  echo "the host program found the build tree's library"
  exit 1
fi
"$work/host" > "$work/stdout"
diff -u --label expected --label actual "$expected" "$work/stdout"
