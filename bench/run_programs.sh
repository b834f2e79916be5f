#!/usr/bin/env bash
# Times the whole-program benchmarks side by side: tarnix running VBScript
# and JScript, CPython 3 and PHP 8, with hyperfine. "hello" measures start-up.
#   bash bench/run_programs.sh [program...]     (default: all programs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v php >/dev/null || missing+=(php-cli)
if ((${#missing[@]})); then
    sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo apt-get update && $sudo apt-get install -y "${missing[@]}"
fi

bash "$root/scripts/build.sh" release >/dev/null
tarnix="$root/build/release/src/core/tarnix"
# The interpreter itself, not a version-manager shim that would add its own start-up.
python="$(python3 -c 'import sys; print(sys.executable)')"
programs=("$@")
((${#programs[@]})) || programs=(hello fib loop concat sort calls dict)

cd "$root/bench/programs"
for p in "${programs[@]}"; do
    echo "== $p: $("$python" "$p.py")"
    hyperfine --warmup 1 --runs 5 --export-markdown "/tmp/bench-$p.md" \
        -n vbscript "$tarnix $p.vbs" \
        -n jscript "$tarnix $p.js" \
        -n python3 "$python $p.py" \
        -n php "php $p.php"
done
