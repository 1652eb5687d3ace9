#!/usr/bin/env bash
# The shell started from a folder that holds files named like the libraries it loads (here empty,
# so that loading one fails at once) runs as anywhere else: the loader never searches the current
# folder for the shell's libraries.
# Usage: libraries_in_working_folder.sh QZSH
set -u
qzsh=$1
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
for name in libqzbase0.so.0 libstdc++.so.6 libgcc_s.so.1 libc.so.6 libm.so.6 libmimalloc.so.2; do
  : > "$name"
done
printf '? 1 + 1\n' > two.prg
"$qzsh" two.prg > out 2> err
status=$?
if [ "$status" != 0 ] || [ "$(cat out)" != "2" ]; then
  echo "status $status; output: $(head -c 200 out); error output:"
  head -c 500 err
  exit 1
fi
echo "no library is taken from the working folder"
