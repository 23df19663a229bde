#!/usr/bin/env bash
# The program's roof (desktop/src/app/) includes the subsystems, never the
# other way round: fails when a file in any other folder of desktop/src but
# the shell above the roof includes "app/...", or when two subsystems include
# each other.
set -euo pipefail
cd "$(dirname "$0")/.."
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"app/' desktop/src \
  | grep -vE '^desktop/src/(app|shell)/' || true)
if [ -n "$found" ]; then
  echo "A subsystem of desktop/src includes the roof (app/); move what it needs below it:" >&2
  echo "$found" >&2
  exit 1
fi

# No two subsystems include each other: one leans on the other's helpers only.
subsystems="cat cluster contest files log net sound svc"
pairs=$(for a in $subsystems; do
  grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' "desktop/src/$a" 2>/dev/null \
    | sed -E 's/.*"([a-z]+)\//\1/' | sort -u | sed "s/^/$a /"
done | awk '$1 != $2')
cycles=$(echo "$pairs" | awk 'NF == 2 { seen[$1" "$2] = 1 } END { for (p in seen) { split(p, x, " "); if ((x[2]" "x[1]) in seen && x[1] < x[2]) print x[1] " <-> " x[2] } }')
if [ -n "$cycles" ]; then
  echo "Subsystems of desktop/src include each other; let one lean on the other only:" >&2
  echo "$cycles" >&2
  exit 1
fi
