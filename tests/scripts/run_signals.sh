#!/usr/bin/env bash
# Whole-program checks of the orderly stop on SIGTERM, SIGHUP and SIGINT:
#   run_signals.sh PROGRAM
# The script's OnScriptEnd runs, a program it waits for ends, one started
# without waiting keeps running, the exit status is 128 + the signal, and the
# grace time bounds a stop whose OnScriptEnd never returns.
set -u
program=$1
[[ $program != /* ]] && program=$PWD/$program
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnix-signals.XXXXXX") || exit 2
leftovers=()
cleanup() {
    local pid
    for pid in "${leftovers[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
expect() {
    if [[ $2 != "$3" ]]; then
        echo "FAIL: $1"
        echo "--- expected: $2"
        echo "--- actual:   $3"
        failures=$((failures + 1))
    fi
}
export TARNIX_INTERACTIVE=0 LC_ALL=C.UTF-8 TZ=UTC
unset TARNIX_CODEPAGE TARNIX_STOP_GRACE
cd "$scratch" || exit 2

# wait_for_file NAME: up to 20 s for the script to write NAME.
wait_for_file() {
    local i
    for ((i = 0; i < 200; i++)); do
        [[ -s $1 ]] && return 0
        sleep 0.1
    done
    return 1
}

# A process that is gone, or a zombie waiting for its parent: ended.
has_ended() {
    local state
    kill -0 "$1" 2>/dev/null || return 0
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
    [[ $state == Z || -z $state ]]
}

# run_stopped LABEL SIGNAL SCRIPT READY [ENV...]: runs SCRIPT in the
# background, waits for the file READY, sends SIGNAL and sets $status. A
# watchdog ends a run that does not stop (status 137).
run_stopped() {
    local label=$1 signal=$2 script=$3 ready=$4
    shift 4
    rm -f ready.txt ended.txt child.pid
    env "$@" "$program" "$script" >out.txt 2>err.txt &
    local pid=$!
    (
        for ((i = 0; i < 300; i++)); do
            sleep 0.1
            kill -0 "$pid" 2>/dev/null || exit 0
        done
        kill -KILL "$pid"
    ) >/dev/null 2>&1 &
    local watchdog=$!
    if ! wait_for_file "$ready"; then
        expect "$label: the script started" "$ready" "(none)"
    fi
    kill "-$signal" "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    wait "$watchdog"
}

# Background jobs of a shell without job control ignore SIGINT; with it they
# keep the default, as a program started from a terminal does.
set -m

# 1. SIGTERM while the script waits for a program it started: the program
#    ends, the loop stops, OnScriptEnd runs, status 143.
cat > waits.kem <<'SCRIPT'
Sub OnScriptEnd()
    Set f = CreateObject("Tarnix.File")
    f.Create "\ended.txt"
    f.WriteLine "OnScriptEnd ran"
    f.Close
End Sub
Do
    Shell.Execute "/bin/sh -c ""echo $$ > child.pid; exec sleep 60""", &H10
Loop
SCRIPT
# The program writes child.pid: the signal comes while the script waits.
run_stopped "SIGTERM" TERM waits.kem child.pid
expect "SIGTERM: status" 143 "$status"
expect "SIGTERM: OnScriptEnd" "OnScriptEnd ran" "$(tr -d '\r' < ended.txt 2>/dev/null)"
if [[ -s child.pid ]]; then
    child=$(cat child.pid)
    leftovers+=("$child")
    has_ended "$child" || expect "SIGTERM: the waited program ended" "ended" "still running"
else
    expect "SIGTERM: the program started" "child.pid" "(none)"
fi
expect "SIGTERM: no report" "" "$(cat err.txt)"

# 2. SIGHUP and SIGINT stop a busy JScript loop the same way.
cat > busy.kem <<'SCRIPT'
#language JScript
function OnScriptEnd() {
    var f = new ActiveXObject("Tarnix.File");
    f.Create("\\ended.txt");
    f.WriteLine("OnScriptEnd ran");
    f.Close();
}
var r = new ActiveXObject("Tarnix.File");
r.Create("\\ready.txt");
r.WriteLine("ready");
r.Close();
var n = 0;
for (;;) n++;
SCRIPT
for signal in HUP:129 INT:130 TERM:143; do
    run_stopped "SIG${signal%:*}" "${signal%:*}" busy.kem ready.txt
    expect "SIG${signal%:*}: status" "${signal#*:}" "$status"
    expect "SIG${signal%:*}: OnScriptEnd" "OnScriptEnd ran" "$(tr -d '\r' < ended.txt 2>/dev/null)"
done

# 3. A program started without waiting keeps running after the stop.
cat > detached.kem <<'SCRIPT'
Shell.Execute "/bin/sh -c ""echo $$ > child.pid; exec sleep 60"""
Do While Not CreateObject("Scripting.FileSystemObject").FileExists("child.pid") : Loop
Set f = CreateObject("Tarnix.File")
f.Create "\ready.txt"
f.WriteLine "ready"
f.Close
Do : Loop
SCRIPT
run_stopped "detached" TERM detached.kem ready.txt
expect "detached: status" 143 "$status"
if [[ -s child.pid ]]; then
    child=$(cat child.pid)
    leftovers+=("$child")
    has_ended "$child" && expect "detached: the program keeps running" "running" "ended"
else
    expect "detached: the program started" "child.pid" "(none)"
fi

# 4. An OnScriptEnd that never returns: the grace time ends the process with
#    the signal's status all the same (the outer timeout would give 137).
cat > endless.kem <<'SCRIPT'
Sub OnScriptEnd()
    Set f = CreateObject("Tarnix.File")
    f.Create "\ended.txt"
    f.WriteLine "OnScriptEnd ran"
    f.Close
    Do : Loop
End Sub
Set f = CreateObject("Tarnix.File")
f.Create "\ready.txt"
f.WriteLine "ready"
f.Close
Do : Loop
SCRIPT
run_stopped "grace" TERM endless.kem ready.txt TARNIX_STOP_GRACE=1
expect "grace: status" 143 "$status"
expect "grace: OnScriptEnd started" "OnScriptEnd ran" "$(tr -d '\r' < ended.txt 2>/dev/null)"

if [[ $failures -eq 0 ]]; then
    echo "signal checks passed"
    exit 0
fi
echo "$failures signal checks failed"
exit 1
