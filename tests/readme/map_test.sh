#!/usr/bin/env bash
# The README's map of the sources ("Where things are") is true to the tree:
# every source file under src/ is named there, and every file it names is
# there. Prints each name at fault and fails.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
map=$(sed -n '/^## Where things are/,/^Following one table/p' README.md)
faults=0
# Every .cpp of src/ (the catalogue's modules m01..m18 are named as a range).
while IFS= read -r file; do
  name=$(basename "$file")
  [[ $name =~ ^m[0-9][0-9]\.cpp$ ]] && continue
  if ! grep -qF "\`$name\`" <<<"$map" && ! grep -qF "\`$file\`" <<<"$map"; then
    echo "not in the README's map: $file"
    faults=$((faults + 1))
  fi
done < <(find src -name '*.cpp' | sort)
# Every file the map names: a path as it stands, a bare name somewhere in the tree.
while IFS= read -r named; do
  [[ $named == build/* ]] && continue  # made by the build
  if [[ $named == */* ]]; then
    [ -e "$named" ] || [ -e "src/$named" ] && continue
  elif [ -n "$(find src tests resources bench -name "$named" -print -quit)" ]; then
    continue
  fi
  echo "named in the README's map, not in the tree: $named"
  faults=$((faults + 1))
done < <(grep -oE '`[A-Za-z0-9_./]+\.(cpp|h|cmake)`' <<<"$map" | tr -d '`' | sort -u)
if [ "$faults" -gt 0 ]; then
  echo "$faults fault(s)"
  exit 1
fi
echo "the README's map names every source"
