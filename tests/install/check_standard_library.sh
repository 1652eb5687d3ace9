#!/usr/bin/env bash
# The shell uses no C++ standard library of its own: it leaves no symbol of one undefined and
# defines none. Where the library carries a hidden copy (STATIC ON), neither file needs the shared
# standard library, so a process running the shell maps one copy, and the library exports none of
# its copy's symbols (operator new and delete are the library's allocator).
# Usage: check_standard_library.sh QZSH LIBRARY STATIC
set -u
qzsh=$1 library=$2 static=$3
status=0
fail() {
  echo "$1"
  status=1
}
undefined=$(nm -D --undefined-only "$qzsh" | grep -E 'GLIBCXX|CXXABI')
[ -z "$undefined" ] || fail "qzsh needs the standard library's symbols: $undefined"
defined=$(nm -C --defined-only "$qzsh" | grep -E ' (std::|__cxxabiv1::|__cxa_|__gxx_)')
[ -z "$defined" ] || fail "qzsh carries pieces of a standard library: $(echo "$defined" | head -5)"
if [ "$static" = ON ]; then
  for file in "$qzsh" "$library"; do
    if readelf -d "$file" | grep -q 'NEEDED.*libstdc++'; then
      fail "$(basename "$file") needs the shared standard library"
    fi
  done
  exported=$(nm -D -C --defined-only "$library" | cut -d' ' -f3- | grep -v '^operator \(new\|delete\)' |
    grep -E '^(std::|__cxxabiv1::|__cxa_|__gxx_|typeinfo for std::|vtable for std::)')
  [ -z "$exported" ] || fail "the library exports its standard library's symbols: $(echo "$exported" | head -5)"
fi
[ "$status" = 0 ] && echo "the shell uses no standard library of its own (library's copy: $static)"
exit "$status"
