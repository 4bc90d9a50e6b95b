#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it (.clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.mm')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/quor-format.$$; then
  grep 'error:' /tmp/quor-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/quor-format.$$
  echo "run: clang-format -i <file>" >&2
  exit 1
fi
rm -f /tmp/quor-format.$$
echo "format: ${#files[@]} files formatted"
