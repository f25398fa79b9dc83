#!/usr/bin/env bash
# Converts the bundled samples into demo.zr7 in the project root, every kind of job from the one
# response file samples/demo.rsp, and shows what was made.
#   bash samples/demo.sh BUILD_DIR        (make demo passes its build directory)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
planox="$build/planox"
if [ ! -x "$planox" ]; then
  echo "demo: $planox is not built; run make build first" >&2
  exit 1
fi

container="$root/demo.zr7"
rm -f "$container"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The jobs run inside samples/ so the entries carry the plain sample names.
echo "== planox ../demo.zr7 @demo.rsp"
sed 's/^/   /' "$root/samples/demo.rsp"
echo
status=0
(cd "$root/samples" && KTBUSR="PLANOX demo" "$planox" ../demo.zr7 @demo.rsp >"$work/out" 2>"$work/err") || status=$?

# The console speaks Shift-JIS with CR LF line ends.
iconv -f CP932 -t UTF-8 <"$work/out" | tr -d '\r'
if [ -s "$work/err" ]; then
  iconv -f CP932 -t UTF-8 <"$work/err" | tr -d '\r' >&2
fi
if [ "$status" -ne 0 ]; then
  echo "demo: planox ended with status $status" >&2
  exit "$status"
fi
echo "== made $container ($(stat -c %s "$container") bytes)"

# The container seen through the inspector: its last picture as demo.png, and its entries.
zr7="$build/zr7"
if [ ! -x "$zr7" ]; then
  echo "demo: $zr7 is not built; run make build first" >&2
  exit 1
fi
echo
echo "== zr7 render demo.zr7 demo.png"
"$zr7" render "$container" "$root/demo.png"
echo
echo "== zr7 list demo.zr7"
"$zr7" list "$container"
