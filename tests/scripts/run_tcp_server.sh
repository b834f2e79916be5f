#!/usr/bin/env bash
# Whole-program checks of the TCP server that need more than a case folder:
#   run_tcp_server.sh PROGRAM
# TLS with a certificate made here (EnableSSL, kept-alive TLS connections,
# a key that doesn't match), and 2,000 idle connections held while the
# service still answers. Everything runs on loopback and ends within its
# time-out. Exit 77 (skipped) only when the descriptor limit is too low.
set -u
program=$1
[[ $program != /* ]] && program=$PWD/$program
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnix-tcp.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
failures=0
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

cat > echo.wsc <<'SCRIPT'
<?xml version="1.0"?>
<component>
<public></public>
<script language="VBScript"><![CDATA[
Function OnAccept(socket, contents)
  Dim line : line = socket.ReadLine
  If line = "quit" Then Exit Function
  socket.WriteLine "echo " & line
  OnAccept = 1
End Function
]]></script>
</component>
SCRIPT

# --- TLS -----------------------------------------------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj /CN=localhost >/dev/null 2>&1 || { echo "FAIL: openssl could not make a certificate"; exit 1; }
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.pem -out othercert.pem -days 2 \
    -subj /CN=other >/dev/null 2>&1

cat > tls.kem <<'SCRIPT'
Sub Show(label, value) : Shell.Console.WriteLine label & ": " & value : End Sub
Set server = CreateObject("Tarnix.TcpServer")
Show "mismatched pair", server.EnableSSL("other.pem", "cert.pem")
Show "missing file", server.EnableSSL("none.pem", "cert.pem")
Show "Create", server.Create("127.0.0.1", 0, "echo.wsc")
Show "EnableSSL", server.EnableSSL("key.pem", "cert.pem")
server.SSLSessionTimeout = 120
Show "session time-out", server.SSLSessionTimeout
server.Start
Set s = CreateObject("Tarnix.Socket")
s.Timeout = 10000
s.VerifyPeer = False
Show "connect", s.Connect("127.0.0.1", server.LocalPort)
Show "handshake", s.SSLConnect
s.WriteLine "secret"
Show "first", s.ReadLine
Tarnix.Sleep 300
Show "idle workers", server.idleWorkers = server.Workers
s.WriteLine "again"
Show "after idling", s.ReadLine
s.Write "one" & vbCrLf & "two" & vbCrLf
Show "pipelined", s.ReadLine & " / " & s.ReadLine
s.Close
' A plain client is dropped by the failed handshake and reaches no script.
Set p = CreateObject("Tarnix.Socket")
p.Timeout = 10000
p.Connect "127.0.0.1", server.LocalPort
p.WriteLine "plain"
For i = 1 To 2500
  If p.Eof Then Exit For
  Tarnix.Sleep 2
Next
Show "plain client dropped", p.Eof
server.Close
SCRIPT
out=$(timeout 60 "$program" tls.kem 2>&1)
expect "TLS echo" "mismatched pair: -1
missing file: -1
Create: 0
EnableSSL: 0
session time-out: 120
connect: 0
handshake: 0
first: echo secret
idle workers: True
after idling: echo again
pipelined: echo one / echo two
plain client dropped: True" "$out"

# --- 2,000 idle connections ----------------------------------------------------------
need=4400
hard=$(ulimit -Hn)
if [[ $hard != unlimited && $hard -lt $need ]]; then
    echo "SKIP: 2,000 idle connections need $need descriptors; the hard limit is $hard"
    [[ $failures -eq 0 ]] && exit 77
    exit 1
fi
ulimit -n "$need" 2>/dev/null || ulimit -n "$hard"

cat > idle.kem <<'SCRIPT'
Sub Show(label, value) : Shell.Console.WriteLine label & ": " & value : End Sub
Set server = CreateObject("Tarnix.TcpServer")
server.Create "127.0.0.1", 0, "echo.wsc"
server.Start
port = server.LocalPort
Dim idle(1999)
connected = 0
For i = 0 To 1999
  Set idle(i) = CreateObject("Tarnix.Socket")
  idle(i).Timeout = 10000
  If idle(i).Connect("127.0.0.1", port) = 0 Then connected = connected + 1
Next
Show "connected", connected
For i = 1 To 5000
  If server.Connections >= 2000 Then Exit For
  Tarnix.Sleep 2
Next
Show "held by the server", server.Connections >= 2000
Show "workers at most a few", server.Workers <= 4
Set s = CreateObject("Tarnix.Socket")
s.Timeout = 10000
s.Connect "127.0.0.1", port
s.WriteLine "still here"
Show "answer", s.ReadLine
' Half of the idle ones speak now: every one is answered.
answered = 0
For i = 0 To 1999 Step 2
  idle(i).WriteLine "n" & i
Next
For i = 0 To 1999 Step 2
  If idle(i).ReadLine = "echo n" & i Then answered = answered + 1
Next
Show "idle ones answered", answered
server.Close
Show "closed", server.Connections
SCRIPT
out=$(timeout 120 "$program" idle.kem 2>&1)
expect "2,000 idle connections" "connected: 2000
held by the server: True
workers at most a few: True
answer: echo still here
idle ones answered: 1000
closed: 0" "$out"

[[ $failures -eq 0 ]] && echo "PASS tcp_server (TLS, idle connections)"
exit $((failures > 0))
