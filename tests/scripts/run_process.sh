#!/usr/bin/env bash
# Whole-program checks of how the process meets its surroundings:
#   run_process.sh PROGRAM
# standard descriptors closed at start, and exit codes whose low byte is 0.
set -u
program=$1
[[ $program != /* ]] && program=$PWD/$program
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnix-process.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
failures=0
# expect LABEL EXPECTED ACTUAL
expect() {
    if [[ $2 != "$3" ]]; then
        echo "FAIL: $1"
        echo "--- expected:"; echo "$2"; echo "--- actual:"; echo "$3"
        failures=$((failures + 1))
    fi
}
export TARNIX_INTERACTIVE=0 LC_ALL=C.UTF-8 TZ=UTC
unset TARNIX_CODEPAGE
cd "$scratch" || exit 2

# A script that reads a line, writes it, and opens a file of its own: with a
# descriptor closed at start the file must not land on it.
cat > echo.kem <<'SCRIPT'
Set f = CreateObject("Tarnix.File")
f.Create "\made.txt"
f.WriteLine "file line"
f.Close
On Error Resume Next
l = Shell.Console.ReadLine
readError = Hex(Err.Number)
On Error GoTo 0
Shell.Console.WriteLine "read [" & l & "] " & readError
SCRIPT

# 1. Standard input closed: reading ends at once (no wait on another file),
#    output still reaches standard output.
out=$(timeout 20 "$program" echo.kem <&- 2>&1)
expect "stdin closed: status" 0 "$?"
expect "stdin closed: output" "read [] 80070026" "$out"
expect "stdin closed: the script's file" "file line" "$(tr -d '\r' < made.txt)"

# 2. Standard output closed: the write fails with a handle error reported on
#    standard error, and nothing is written into the script's file.
rm -f made.txt
err=$(echo "input" | timeout 20 "$program" echo.kem 2>&1 >&-)
expect "stdout closed: status" 1 "$?"
[[ $err == *"The handle is invalid."* ]] || expect "stdout closed: report" "...The handle is invalid..." "$err"
expect "stdout closed: the script's file" "file line" "$(tr -d '\r' < made.txt)"

# 3. Standard error closed: the run still works.
rm -f made.txt
out=$(echo "input" | timeout 20 "$program" echo.kem 2>&-)
expect "stderr closed: status" 0 "$?"
expect "stderr closed: output" "read [input] 0" "$out"

# 4. Exit codes: a non-zero code never reads as success.
for code in 0 3 255 256 512 257; do
    printf 'Shell.Halt %s\n' "$code" > halt.kem
    "$program" halt.kem
    status=$?
    want=$((code & 255))
    [[ $code -ne 0 && $want -eq 0 ]] && want=1
    expect "Shell.Halt $code" "$want" "$status"
    printf 'WScript.Quit %s\n' "$code" > quit.vbs
    "$program" quit.vbs
    expect "WScript.Quit $code" "$want" "$?"
done

if [[ $failures -eq 0 ]]; then
    echo "process checks passed"
    exit 0
fi
echo "$failures process checks failed"
exit 1
