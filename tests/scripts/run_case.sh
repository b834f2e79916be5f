#!/usr/bin/env bash
# Runs one whole-program case and compares what the program did with what the
# case expects.
#
#   run_case.sh PROGRAM CASE.kem       (or CASE.vbs, CASE.js)
#
# A case is CASE.kem (a script on its own) or NAME/NAME.kem (a script with the
# other files of its folder); .vbs and .js scripts are cases the same way and
# run under their own extension. CASE.kem need not exist: a case made only of
# expectation files runs the program on a missing script. Next to the script:
#   CASE.args      extra arguments, one per line (blank lines skipped)
#   CASE.argv      the whole argument list instead of NAME.kem and CASE.args,
#                  one per line (for switches that come before the script)
#   CASE.in        standard input (default: empty)
#   CASE.status    expected exit status (default 0)
#   CASE.out       standard output, exactly
#   CASE.out.re    standard output, line by line: each line of the file is an
#                  extended regular expression matching the whole output line
#   CASE.out.contains  each non-blank line of the file occurs in the output
#   CASE.err, CASE.err.re, CASE.err.contains   the same for standard error
# A stream without any expectation file must stay empty; an empty .contains
# file accepts anything.
#
# The case is copied to a fresh folder and run there as
#   PROGRAM NAME.kem ARGS...       (NAME.vbs, NAME.js for those cases)
# with TZ=UTC, TARNIX_INTERACTIVE=0, LC_ALL=C.UTF-8 and no TARNIX_CODEPAGE.
# In the outputs the run folder reads "@DIR@"; in arguments "@DIR@" becomes
# the run folder.

set -u

if [[ $# -ne 2 ]]; then
    echo "usage: $0 PROGRAM CASE.kem|CASE.vbs|CASE.js" >&2
    exit 2
fi

program=$1
script=$2
[[ $program == */* && $program != /* ]] && program=$PWD/$program
[[ $script != /* ]] && script=$PWD/$script

caseDir=$(dirname "$script")
extension=kem
case $script in
*.vbs) extension=vbs ;;
*.js) extension=js ;;
esac
name=$(basename "$script" ".$extension")
base=$caseDir/$name

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnix-case.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
run=$scratch/run
mkdir "$run" || exit 2
runReal=$(cd "$run" && pwd -P)

if [[ $(basename "$caseDir") == "$name" ]]; then
    cp -R "$caseDir"/. "$run"/ || exit 2
elif [[ -f $script ]]; then
    cp "$script" "$run"/ || exit 2
fi

args=()
if [[ -f $base.args ]]; then
    while IFS= read -r line || [[ -n $line ]]; do
        [[ -z $line ]] && continue
        args+=("${line//@DIR@/$run}")
    done <"$base.args"
fi

argv=("$name.$extension" "${args[@]}")
if [[ -f $base.argv ]]; then
    argv=()
    while IFS= read -r line || [[ -n $line ]]; do
        [[ -z $line ]] && continue
        argv+=("${line//@DIR@/$run}")
    done <"$base.argv"
fi

input=/dev/null
[[ -f $base.in ]] && input=$base.in

(
    cd "$run" || exit 125
    exec env -u TARNIX_CODEPAGE TZ=UTC TARNIX_INTERACTIVE=0 LC_ALL=C.UTF-8 \
        "$program" "${argv[@]}"
) <"$input" >"$scratch/stdout" 2>"$scratch/stderr"
status=$?

# The whole file, trailing line feeds included.
read_all() {
    local text
    text=$(cat "$1" && printf x)
    printf '%s' "${text%x}"
}

normalise() {
    local text
    text=$(read_all "$1" && printf x)
    text=${text%x}
    text=${text//"$runReal"/@DIR@}
    text=${text//"$run"/@DIR@}
    printf '%s' "$text" >"$2"
}

failures=0
fail() {
    echo "FAIL ($1): $2"
    failures=$((failures + 1))
}

# check STREAM-LABEL SUFFIX ACTUAL-FILE
check_stream() {
    local label=$1 suffix=$2 actual=$3 checked=0
    if [[ -f $base.$suffix ]]; then
        checked=1
        if ! diff -u --label expected --label actual "$base.$suffix" "$actual"; then
            fail "$label" "differs from $name.$suffix"
        fi
    fi
    if [[ -f $base.$suffix.re ]]; then
        checked=1
        local -a patterns lines
        mapfile -t patterns <"$base.$suffix.re"
        mapfile -t lines <"$actual"
        if [[ ${#patterns[@]} -ne ${#lines[@]} ]]; then
            fail "$label" "${#lines[@]} lines, $name.$suffix.re expects ${#patterns[@]}"
        else
            local i
            for ((i = 0; i < ${#patterns[@]}; i++)); do
                if ! [[ ${lines[i]} =~ ^(${patterns[i]})$ ]]; then
                    fail "$label" "line $((i + 1)) '${lines[i]}' does not match '${patterns[i]}'"
                fi
            done
        fi
    fi
    if [[ -f $base.$suffix.contains ]]; then
        checked=1
        local text needle
        text=$(read_all "$actual")
        while IFS= read -r needle || [[ -n $needle ]]; do
            [[ -z $needle ]] && continue
            if [[ $text != *"$needle"* ]]; then
                fail "$label" "does not contain '$needle'"
            fi
        done <"$base.$suffix.contains"
    fi
    if [[ $checked -eq 0 && -s $actual ]]; then
        fail "$label" "expected to be empty"
    fi
}

normalise "$scratch/stdout" "$scratch/stdout.seen"
normalise "$scratch/stderr" "$scratch/stderr.seen"
check_stream "standard output" out "$scratch/stdout.seen"
check_stream "standard error" err "$scratch/stderr.seen"

expectedStatus=0
if [[ -f $base.status ]]; then
    expectedStatus=$(tr -d '[:space:]' <"$base.status")
fi
if [[ $status != "$expectedStatus" ]]; then
    fail "exit status" "$status, expected $expectedStatus"
fi

if [[ $failures -ne 0 ]]; then
    echo "--- command: $program ${argv[*]}"
    echo "--- standard output:"
    cat "$scratch/stdout.seen"
    echo "--- standard error:"
    cat "$scratch/stderr.seen"
    echo "--- exit status: $status"
    exit 1
fi
echo "PASS $name"
exit 0
