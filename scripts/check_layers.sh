#!/usr/bin/env bash
# The program's roof (desktop/src/app/) includes the subsystems, never the
# other way round: fails when a file in any other folder of desktop/src but
# the shell above the roof includes "app/...".
set -euo pipefail
cd "$(dirname "$0")/.."
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"app/' desktop/src \
  | grep -vE '^desktop/src/(app|shell)/' || true)
if [ -n "$found" ]; then
  echo "A subsystem of desktop/src includes the roof (app/); move what it needs below it:" >&2
  echo "$found" >&2
  exit 1
fi
