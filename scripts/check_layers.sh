#!/usr/bin/env bash
# The folders of desktop/src include downwards only:
#   shell/ -> app/ -> the subsystems (every other folder) -> cmd/ -> sys/
# and all of them vx-core ("vx/..."). A file includes its own folder's files
# and those of the folders below its own; a subsystem may include another
# subsystem's helpers, as long as no chain of such includes comes back to the
# subsystem it started from. Fails on an include upwards, between the folders
# of one level but the subsystems', or on a loop of subsystems, and says
# which lines break the rule.
#
# Checks the tree given as $1 (default: this checkout's desktop/src).
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-desktop/src}
if [ ! -d "$root" ]; then
  echo "check_layers: $root is not a folder" >&2
  exit 1
fi
root=${root%/}

folders=$(find "$root" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort | tr '\n' ' ')
# grep answers 1 when no file includes anything: that is no fault.
includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$root" || true)

report=$(printf '%s\n' "$includes" | awk -v root="$root/" -v folders="$folders" '
  BEGIN {
    n = split(folders, f, " ")
    for (i = 1; i <= n; i++) { known[f[i]] = 1; rank[f[i]] = 2 }
    rank["shell"] = 4; rank["app"] = 3; rank["cmd"] = 1; rank["sys"] = 0
    name[4] = "shell/"; name[3] = "app/"; name[2] = "a subsystem"; name[1] = "cmd/"; name[0] = "sys/"
  }
  NF == 0 { next }
  {
    # path:line:text, the path under the root
    path = $0; sub(/:.*/, "", path)
    rest = substr($0, length(path) + 2); line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    rel = substr(path, length(root) + 1)
    if (index(rel, "/") == 0) next               # a file at the root belongs to no folder
    from = rel; sub(/\/.*/, "", from)
    target = text; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    if (index(target, "/") == 0) next            # a file of its own folder
    to = target; sub(/\/.*/, "", to)
    if (!(to in known) || to == from) next       # vx-core, generated files, its own folder
    where = rel ":" line ": #include \"" target "\""
    if (rank[to] > rank[from] || (rank[to] == rank[from] && rank[from] != 2)) {
      up = up "  " where "  (" (rank[from] == 2 ? from "/ is a subsystem" : from "/") \
           " may not include " (rank[to] == 2 ? "the subsystem " to "/" : to "/") ")\n"
    } else if (rank[to] == 2 && rank[from] == 2) {
      if (!((from SUBSEP to) in edge)) { edge[from, to] = where; out[from] = out[from] " " to }
    }
  }
  # The path of subsystems from a to b (a itself when a == b is not asked), or "".
  function path_to(a, b,    queue, head, tail, seen, prev, x, k, m, nx, p) {
    head = 1; tail = 1; queue[1] = a; seen[a] = 1
    while (head <= tail) {
      x = queue[head++]
      m = split(out[x], nx, " ")
      for (k = 1; k <= m; k++) {
        if (nx[k] in seen) continue
        seen[nx[k]] = 1; prev[nx[k]] = x; queue[++tail] = nx[k]
        if (nx[k] == b) {
          p = b
          while (p != a) { p = prev[p]; chain[++len] = p }
          return 1
        }
      }
    }
    return 0
  }
  END {
    if (up != "") printf "Includes that do not go downwards (shell/ -> app/ -> subsystems -> cmd/ -> sys/):\n%s", up
    # One loop for each pair a -> b that b leads back from, told once.
    for (e in edge) {
      split(e, ab, SUBSEP); a = ab[1]; b = ab[2]
      if (a == b) continue
      delete chain; len = 0
      if (!path_to(b, a)) continue
      # chain holds the subsystems from a back to b; the loop reads a -> b -> ... -> a
      loop[1] = a; loop[2] = b; m = 2
      for (k = len - 1; k >= 1; k--) loop[++m] = chain[k]
      loop[++m] = a
      # the same loop from another start is the same fault
      lo = 1
      for (k = 2; k < m; k++) if (loop[k] < loop[lo]) lo = k
      key = ""
      for (k = 0; k < m - 1; k++) key = key loop[(lo - 1 + k) % (m - 1) + 1] " -> "
      key = key loop[lo]
      if (key in told) continue
      told[key] = 1
      lines = ""
      for (k = 0; k < m - 1; k++) {
        x = loop[(lo - 1 + k) % (m - 1) + 1]; y = loop[(lo + k) % (m - 1) + 1]
        lines = lines "    " edge[x, y] "\n"
      }
      loops = loops "  " key "\n" lines
    }
    if (loops != "") printf "Subsystems that include each other round a loop; let one lean on the others only:\n%s", loops
  }')

if [ -n "$report" ]; then
  echo "$report" >&2
  exit 1
fi
