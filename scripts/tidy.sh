#!/usr/bin/env bash
# Checks that every function in src/ keeps clang-tidy's
# readability-function-cognitive-complexity under its threshold of 25 (the
# catalogue text, src/dictionary/mNN.cpp, aside: it is data). Lists each
# function over it and fails. It runs that one check, not the others of
# .clang-tidy, on a configured folder of its own with the compile commands.
# BUILD names the folder (default build-tidy), JOBS the files checked at once
# (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build-tidy}
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
checks='-*,readability-function-cognitive-complexity'
config='{CheckOptions: [{key: readability-function-cognitive-complexity.Threshold, value: 25}]}'
find src -type f -name '*.cpp' ! -regex 'src/dictionary/m[0-9][0-9]\.cpp' | sort |
  xargs -P "${JOBS:-4}" -n 4 clang-tidy -p "$build" --quiet --checks="$checks" --config="$config" \
    --warnings-as-errors='*' 2> >(grep -v ' warnings\? \(and [0-9]* errors\? \)\?generated\.$' >&2) || {
  echo "scripts/tidy.sh: a function in src/ is over the cognitive complexity of 25 (above)" >&2
  exit 1
}
