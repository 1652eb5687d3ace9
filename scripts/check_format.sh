#!/usr/bin/env bash
# Fails when clang-format (the configuration in .clang-format) would change any C++ file of the
# tree, and names the files. Usage: scripts/check_format.sh [SOURCE_DIR]; to format instead:
# git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
if ! command -v clang-format >/dev/null; then
  echo "check_format.sh: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find runtime shell tests bench fuzz -name '*.cpp' -o -name '*.h')
bad=$(printf '%s\n' $files | xargs -P "$(nproc)" -n 20 clang-format --dry-run 2>&1 | grep -o '^[^:]*:[0-9]*:[0-9]*: warning' | cut -d: -f1 | sort -u || true)
if [ -n "$bad" ]; then
  echo "Not in the house style (clang-format -i FILE formats it):"
  printf '  %s\n' $bad
  exit 1
fi
echo "every C++ file is in the house style"
