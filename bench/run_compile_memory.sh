#!/usr/bin/env bash
# Peak memory and time of loading a long generated script: N lines of
# "x = 1" (default 1,000,000), run by tarnix, CPython and PHP side by side
# with /usr/bin/time -v.
#   bash bench/run_compile_memory.sh [lines]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lines="${1:-1000000}"
tarnix="$root/build/release/src/core/tarnix"
[[ -x $tarnix ]] || bash "$root/scripts/build.sh" release >/dev/null
python="$(python3 -c 'import sys; print(sys.executable)')"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

repeat() { awk -v n="$lines" -v line="$1" 'BEGIN { for (i = 0; i < n; i++) print line }'; }
{ repeat 'x = 1'; echo 'Shell.Console.WriteLine x'; } >"$dir/long.vbs"
{ repeat 'x = 1'; echo 'print(x)'; } >"$dir/long.py"
{ echo '<?php'; repeat '$x = 1;'; echo 'echo $x, "\n";'; } >"$dir/long.php"

measure() {
    local name="$1"; shift
    /usr/bin/time -f "%e %U %M" -o "$dir/time" "$@" >/dev/null
    read -r wall user rss <"$dir/time"
    printf '%-8s %8s s wall %8s s user %8d KB peak RSS\n' "$name" "$wall" "$user" "$rss"
}
echo "== $lines lines of x = 1"
measure vbscript "$tarnix" "$dir/long.vbs"
measure python3 "$python" -S "$dir/long.py"
command -v php >/dev/null && measure php php "$dir/long.php"
