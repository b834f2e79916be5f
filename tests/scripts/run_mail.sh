#!/usr/bin/env bash
# Mail through a real SMTP server: run_mail.sh PROGRAM
# Starts Debian's exim4 with a private configuration on a free loopback
# port (deliveries into maildirs under a scratch folder), sends with
# Tarnix.Smtp, a classic VBScript CDO.Message and a JScript one, then checks
# the delivered bytes: dot-stuffed lines arrive unstuffed, the UTF-8 subject
# and the attachment decode to what was sent, Bcc is delivered but not shown.
set -u
program=$1
[[ $program != /* ]] && program=$PWD/$program
cases=$(cd "$(dirname "$0")/mail" && pwd)
exim=$(command -v exim4 || command -v exim || true)
if [[ -z $exim ]]; then
    echo "SKIP: exim4 is not installed (scripts/setup.sh installs exim4-daemon-light)"
    exit 77
fi
if [[ $(id -u) -ne 0 ]]; then
    # Debian's exim switches to its own user to deliver, which needs root.
    echo "SKIP: the exim4 test server must be started as root"
    exit 77
fi
if ! command -v python3 >/dev/null; then
    echo "SKIP: python3 is needed to decode the delivered MIME"
    exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnix-mail.XXXXXX") || exit 2
exim_pid=""
cleanup() {
    [[ -n $exim_pid ]] && kill "$exim_pid" 2>/dev/null && wait "$exim_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}
export TARNIX_INTERACTIVE=0 LC_ALL=C.UTF-8 TZ=UTC
unset TARNIX_CODEPAGE

mkdir -p "$scratch/spool" "$scratch/log" "$scratch/mail"
# The mailboxes, as a lookup: exim takes directory names only from its own data.
for who in bob carol dave erin frank grace heidi ivan mallory; do echo "$who: $who"; done >"$scratch/users"
chmod 755 "$scratch"
exim_user=$(id -nu Debian-exim 2>/dev/null || echo mail)
chown -R "$exim_user" "$scratch/spool" "$scratch/log" "$scratch/mail"

# The server's certificate, for 127.0.0.1, made here; clients trust it
# through TARNIX_TLS_CA_FILE.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$scratch/key.pem" -out "$scratch/cert.pem" >/dev/null 2>&1 || {
    echo "FAIL: openssl could not make the test certificate"
    exit 1
}
chown "$exim_user" "$scratch/key.pem" "$scratch/cert.pem"

# Free ports: the daemon is started on candidates until they are taken
# (PORT plain with STARTTLS, PORT+1 with TLS from the start).
start_exim() {
    local port=$1 tls_port=$(($1 + 1))
    cat >"$scratch/exim.conf" <<CONF
primary_hostname = tarnix.test
exim_user = $exim_user
exim_group = $(id -gn "$exim_user")
spool_directory = $scratch/spool
log_file_path = $scratch/log/%slog
pid_file_path = $scratch/exim.pid
local_interfaces = <; 127.0.0.1
acl_smtp_rcpt = accept_all
host_lookup =
rfc1413_hosts =
keep_environment =
tls_advertise_hosts = *
tls_certificate = $scratch/cert.pem
tls_privatekey = $scratch/key.pem
tls_on_connect_ports = $tls_port
message_size_limit = 20M

begin acl
accept_all:
  accept

begin routers
all:
  driver = accept
  local_parts = lsearch;$scratch/users
  transport = maildir

begin transports
maildir:
  driver = appendfile
  directory = $scratch/mail/\${local_part_data}
  maildir_format = true
  user = $exim_user
  delivery_date_add = false
  envelope_to_add = false
  return_path_add = false

begin retry
* * F,1m,1m
CONF
    "$exim" -C "$scratch/exim.conf" -bdf -oX "$port:$tls_port" &
    exim_pid=$!
    for _ in $(seq 50); do
        grep -q "listening for SMTP" "$scratch/log/mainlog" 2>/dev/null && return 0
        kill -0 "$exim_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$exim_pid" 2>/dev/null
    wait "$exim_pid" 2>/dev/null
    exim_pid=""
    rm -f "$scratch/log/mainlog"
    return 1
}
port=""
for _ in 1 2 3 4 5 6 7 8; do
    candidate=$((20000 + RANDOM % 40000))
    if start_exim "$candidate"; then port=$candidate; break; fi
done
if [[ -z $port ]]; then
    cat "$scratch/log/"* 2>/dev/null
    echo "FAIL: exim4 did not start"
    exit 1
fi

# The attachment: bytes of every value, with line breaks and NULs.
attachment=$scratch/report.bin
python3 -c "import sys; sys.stdout.buffer.write(bytes(range(256)) * 41 + b'\r\n.\r\nend')" >"$attachment"

cd "$scratch" || exit 2
run() {  # run LABEL EXPECTED-LAST-LINE program-args...
    local label=$1 expected=$2
    shift 2
    local out
    out=$(timeout 60 "$program" "$@" 2>&1)
    local status=$?
    [[ $status -eq 0 ]] || fail "$label exit status $status: $out"
    [[ $(tail -n 1 <<<"$out") == "$expected" ]] || fail "$label output: $out"
    echo "$out"
}
smtp_out=$(run "Tarnix.Smtp" "smtp done" "$cases/smtp_client.kem" "$port")
echo "$smtp_out"
grep -qx "refused: Line break in an SMTP command or an unknown AUTH method" <<<"$smtp_out" ||
    fail "a line break in rcptTo is refused"
cdo_out=$(run "CDO VBScript" "cdo done" "$cases/cdo_classic.vbs" "$port" "$attachment")
echo "$cdo_out"
grep -qx "application/octet-stream" <<<"$cdo_out" || fail "attachment content type"
grep -qx "8004020A The SMTP server name is required, and was not found in the configuration source." \
    <<<"$cdo_out" || fail "missing smtpserver error"
grep -qx "80070057" <<<"$cdo_out" || fail "a line break in the subject is refused"
run "CDO JScript" "js done" "$cases/cdo_jscript.js" "$port"

# TLS: trusted through the test's certificate, and refused without it.
tls_out=$(TARNIX_TLS_CA_FILE=$scratch/cert.pem run "TLS" "tls done" \
    "$cases/smtp_tls.kem" "$port" "$((port + 1))" trusted)
echo "$tls_out"
for line in "starttls 0 True" "sslconnect 0 True" "over starttls sent 0" \
    "over implicit tls sent 0" "cdo tls sent"; do
    grep -qx "$line" <<<"$tls_out" || fail "TLS: $line"
done
untrusted_out=$(run "TLS untrusted" "tls done" "$cases/smtp_tls.kem" "$port" "$((port + 1))" untrusted)
echo "$untrusted_out"
for line in "starttls -1 False" "sslconnect -1 False"; do
    grep -qx "$line" <<<"$untrusted_out" || fail "untrusted TLS: $line"
done

# Deliveries: one file per recipient maildir, bounded wait.
for who in bob carol dave erin frank grace heidi ivan; do
    for _ in $(seq 100); do
        ls "$scratch/mail/$who/new/"* >/dev/null 2>&1 && break
        sleep 0.1
    done
    ls "$scratch/mail/$who/new/"* >/dev/null 2>&1 || fail "nothing delivered to $who"
done
ls "$scratch/mail/mallory" >/dev/null 2>&1 && fail "the injected Bcc was delivered"

python3 - "$scratch/mail" "$attachment" <<'PY' || failures=$((failures + 1))
import email, email.policy, glob, sys
root, attachment = sys.argv[1], sys.argv[2]
def one(who):
    files = glob.glob(f"{root}/{who}/new/*")
    assert len(files) == 1, (who, files)
    return open(files[0], "rb").read()
problems = []
def check(label, ok):
    if not ok:
        problems.append(label)

raw = one("bob")
body = raw.split(b"\n\n", 1)[1]
check("bob: dot line arrives unstuffed", b"\n.dot line\n" in body)
check("bob: split line joined", b"\nsplit line\n" in body)
check("bob: second dot line", body.endswith(b"\n.second dot\n"))
check("bob: no doubled dots", b".." not in body)

raw = one("carol")
check("carol: message equals dave's", raw.split(b"\n\n", 1)[1] == one("dave").split(b"\n\n", 1)[1])
check("carol: Bcc not in headers", b"erin" not in raw)
check("carol: erin got the same body", raw.split(b"\n\n", 1)[1] == one("erin").split(b"\n\n", 1)[1])
msg = email.message_from_bytes(raw, policy=email.policy.default)
check("subject decodes", str(msg["subject"]) == "Grüße aus Köln – ünïcödé")
check("from display name", msg["from"].addresses[0].display_name == "Zoë Sender")
check("to has two", len(msg["to"].addresses) == 2)
check("x-mailer header", str(msg["x-mailer"]) == "classic page")
check("top is mixed", msg.get_content_type() == "multipart/mixed")
parts = list(msg.iter_parts())
check("alternative inside", parts[0].get_content_type() == "multipart/alternative")
text, html = list(parts[0].iter_parts())
check("text body", text.get_content() == "Hallo Carol,\n.a dot line\nGrüße\n")
check("html body", "<b>Carol</b>" in html.get_content())
check("attachment name", parts[1].get_filename() == "report.bin")
check("attachment bytes", parts[1].get_payload(decode=True) == open(attachment, "rb").read())
for line in raw.split(b"\n"):
    check("line length", len(line) <= 998)

raw = one("frank")
msg = email.message_from_bytes(raw, policy=email.policy.default)
check("jscript subject", str(msg["subject"]) == "from JScript")
check("jscript body", msg.get_content().strip() == "JScript body")
for who in ("grace", "heidi"):
    raw = one(who)
    check(who + ": dot line unstuffed over TLS", raw.endswith(b"\n.secret line\n"))
    check(who + ": received under TLS", b"X=TLS" in raw or b"with esmtps" in raw or b"with smtps" in raw)
msg = email.message_from_bytes(one("ivan"), policy=email.policy.default)
check("ivan: CDO over STARTTLS", msg.get_content().strip() == "secure body")
for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY

if [[ $failures -ne 0 ]]; then
    echo "--- exim log"
    cat "$scratch/log/"* 2>/dev/null
    exit 1
fi
echo "mail: all checks passed"
