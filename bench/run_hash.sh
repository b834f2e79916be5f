#!/usr/bin/env bash
# SHA-256 of 100 MB: a VBScript reading a file in 1 MB pieces into the Hash
# object, against sha256sum on the same file (hyperfine, whole processes),
# then the in-process figures of bench/hash_bench.
#   bash bench/run_hash.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if ! command -v hyperfine >/dev/null; then
    sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo apt-get update && $sudo apt-get install -y hyperfine
fi

bash "$root/scripts/build.sh" release >/dev/null
tarnix="$root/build/release/src/core/tarnix"
folder="$(mktemp -d /tmp/run_hash.XXXXXX)"
trap 'rm -rf "$folder"' EXIT
file="$folder/data.bin"
head -c 104857600 /dev/urandom >"$file"

# Both must print the same digest before their times mean anything.
ours="$("$tarnix" "$root/bench/programs/sha256_file.vbs" "$file")"
theirs="$(sha256sum "$file" | cut -d' ' -f1)"
if [[ "$ours" != "$theirs" ]]; then
    echo "digests differ: $ours / $theirs" >&2
    exit 1
fi

hyperfine --warmup 1 --runs 10 --export-markdown /tmp/bench-sha256.md \
    -n tarnix "$tarnix $root/bench/programs/sha256_file.vbs $file" \
    -n sha256sum "sha256sum $file"
"$root/build/release/bench/hash_bench"
