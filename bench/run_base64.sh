#!/usr/bin/env bash
# Base64 of a 10 MB file: tarnix (VBScript, Tarnix.Encoding.Base64Encode)
# against base64 from coreutils, whole processes, with hyperfine. The
# outputs are compared first.
#   bash bench/run_base64.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
tarnix="$root/build/release/src/core/tarnix"
[[ -x $tarnix ]] || bash "$root/scripts/build.sh" release >/dev/null

work="$(mktemp -d /tmp/base64-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
head -c $((10 * 1024 * 1024)) /dev/urandom > "$work/in.bin"
script="$root/bench/programs/base64_file.vbs"

"$tarnix" "$script" "$work/in.bin" "$work/tarnix.txt"
base64 -w 0 "$work/in.bin" > "$work/coreutils.txt"
cmp "$work/tarnix.txt" "$work/coreutils.txt"

hyperfine --warmup 1 --runs 5 --export-markdown /tmp/bench-base64.md \
    -n tarnix "$tarnix $script $work/in.bin $work/tarnix.txt" \
    -n coreutils "base64 -w 0 $work/in.bin > $work/coreutils.txt"
