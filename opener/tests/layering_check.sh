#!/usr/bin/env bash
# Fails when a unit of the opener includes one of a layer above it (or of a sibling layer).
# Layers, lowest first: platform; ui and steps (siblings); flow; main. A unit may include its
# own layer and the layers below; resources/ and the generated settings headers go anywhere.
# Usage: layering_check.sh <opener source folder>
set -euo pipefail
src=${1:?opener source folder}

rank() {
  case $1 in
    platform) echo 1 ;;
    ui|steps) echo 2 ;;
    flow) echo 3 ;;
    main) echo 4 ;;
    *) echo 0 ;;
  esac
}

failures=0
for layer in platform ui steps flow main; do
  own=$(rank "$layer")
  [ -d "$src/$layer" ] || { echo "missing layer folder: $layer"; failures=$((failures + 1)); continue; }
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$hit")
    [ "$target" = "$layer" ] && continue
    other=$(rank "$target")
    [ "$other" -eq 0 ] && continue  # resources/ and other non-layer folders
    if [ "$other" -ge "$own" ]; then
      echo "${file#"$src"/}: $layer includes $target (${hit#*#include })"
      failures=$((failures + 1))
    fi
  done < <(grep -H -E '^[[:space:]]*#[[:space:]]*include "[^/"]+/' "$src/$layer"/*.h "$src/$layer"/*.cpp || true)
done

if [ "$failures" -ne 0 ]; then
  echo "$failures include(s) against the layer order"
  exit 1
fi
echo "layer order kept"
