#!/usr/bin/env bash
# Checks that the C++ sources of src/, tests/ and bench/ keep .clang-format,
# but the files .clang-format-ignore names; lists each place that does not and
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
patterns=()
while IFS= read -r line; do
  [[ -z $line || $line == \#* ]] || patterns+=("$line")
done <.clang-format-ignore
files=()
while IFS= read -r f; do
  for p in "${patterns[@]}"; do
    # shellcheck disable=SC2053 # the pattern matches as a pattern
    [[ $f == $p ]] && continue 2
  done
  files+=("$f")
done < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
clang-format --dry-run -Werror "${files[@]}"
