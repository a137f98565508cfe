#!/usr/bin/env bash
# Fails when a file of the platform or the library includes a header of a higher layer, or when
# the library includes an operating system header (it reaches the system only through platform/).
# Order, lowest first (docs/ARCHITECTURE.md, "Layers"):
#   0 platform/win (and platform/Export.h)
#   1 platform/com, platform/ole
#   2 platform/basekit
#   3 the kits: every other platform/<kit>/ (encodekit, paintkit, drawkit, net, ...)
#   4 platform/model
#   5 platform/storekit, platform/servekit, platform/stratakit
#   6 the library: cachestore/, cooker/, cachejobs/, cartojson/, utilities/, resources/, include/tessik/
# Includes within one layer are allowed; a quoted include is written from the tree's root.
# Usage: scripts/check-layers.sh [file ...]   (no files: the whole tree)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(find platform cachestore cooker cachejobs cartojson utilities resources include \
    -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "layer check: no files" >&2; exit 1; }

# grep prints file:line:text for every include; awk judges each one. Files without any include
# are fine (grep's 1); an unreadable file (grep's 2) fails the check.
{ grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "${files[@]}" || [ $? -eq 1 ]; } | awk '
function layer(p) {
  if (p == "platform/Export.h" || p ~ /^platform\/win\//) return 0
  if (p ~ /^platform\/(com|ole)\//) return 1
  if (p ~ /^platform\/basekit\//) return 2
  if (p ~ /^platform\/model\//) return 4
  if (p ~ /^platform\/(storekit|servekit|stratakit)\//) return 5
  if (p ~ /^platform\/[^\/]+\//) return 3
  if (p ~ /^(cachestore|cooker|cachejobs|cartojson|utilities|resources|include\/tessik|tessik)\//) return 6
  return -1
}
{
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  line = rest; sub(/:.*/, "", line)
  text = substr(rest, length(line) + 2)
  own = layer(file)
  if (own < 0) next
  if (!match(text, /["<][^">]+[">]/)) next
  quoted = substr(text, RSTART, 1) == "\""
  target = substr(text, RSTART + 1, RLENGTH - 2)
  to = layer(target)
  if (to < 0) {
    if (quoted) { printf "%s:%s: include \"%s\" is not written from the tree'"'"'s root\n", file, line, target; bad = 1 }
    else if (own == 6 && target ~ /^(unistd|fcntl|dirent|dlfcn|pthread|poll|signal)\.h$|^sys\//) {
      printf "%s:%s: the library includes <%s>; it reaches the system only through platform/\n", file, line, target; bad = 1
    }
    next
  }
  if (to > own) { printf "%s:%s: includes %s (layer %d) from layer %d\n", file, line, target, to, own; bad = 1 }
}
END { exit bad }
' >&2 || {
  echo "layer check failed: a file includes only its own layer or lower ones (docs/ARCHITECTURE.md)" >&2
  exit 1
}
echo "layer check passed (${#files[@]} files)"
