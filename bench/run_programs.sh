#!/usr/bin/env bash
# Times the whole-program benchmarks side by side: tarnix running VBScript
# and JScript, CPython 3 (with -S, so that its site start-up does not count)
# and PHP 8, with hyperfine. "hello" measures start-up. A program missing in
# one language (cells.js: its appends are quadratic in that engine) is left
# out of its row.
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
((${#programs[@]})) || programs=(hello fib loop concat cells sort calls dict)

cd "$root/bench/programs"
for p in "${programs[@]}"; do
    echo "== $p: $("$python" -S "$p.py")"
    cmds=()
    [[ -f $p.vbs ]] && cmds+=(-n vbscript "$tarnix $p.vbs")
    [[ -f $p.js ]] && cmds+=(-n jscript "$tarnix $p.js")
    cmds+=(-n python3 "$python -S $p.py")
    [[ -f $p.php ]] && cmds+=(-n php "php $p.php")
    hyperfine --warmup 1 --runs 5 --export-markdown "/tmp/bench-$p.md" "${cmds[@]}"
done
