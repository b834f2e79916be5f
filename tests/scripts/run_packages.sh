#!/usr/bin/env bash
# Whole-program checks of packages through the real executable:
#   run_packages.sh PROGRAM
# packs tests/scripts/packaging/app into a package and a stand-alone
# executable, runs that executable from a clean folder, lists and extracts
# the package, and loads packages from a script with Tarnix.LoadLibrary.
set -u
program=$1
[[ $program != /* ]] && program=$PWD/$program
fixtures=$(cd "$(dirname "$0")/packaging" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnix-packages.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}
# expect LABEL EXPECTED ACTUAL
expect() {
    if [[ $2 != "$3" ]]; then
        fail "$1"
        echo "--- expected:"; echo "$2"; echo "--- actual:"; echo "$3"
    fi
}
export TARNIX_INTERACTIVE=0 LC_ALL=C.UTF-8 TZ=UTC
unset TARNIX_CODEPAGE

# 1. Pack, and make a stand-alone executable.
cd "$scratch" || exit 2
"$program" pack "$fixtures/app" -o app.pkg --exe app >pack.out 2>&1 || fail "pack: $(cat pack.out)"
expect "pack report" "6 entries, main script \\main.kem" "$(cat pack.out)"
[[ -x app ]] || fail "the executable is not executable"

# 2. The executable runs its main script from a clean folder, whatever the
#    current directory, and hands every argument to it.
mkdir clean && cp app clean/ || exit 2
out=$(cd / && "$scratch/clean/app" first second 2>&1)
status=$?
expect "stand-alone status" 0 "$status"
expect "stand-alone output" "hello from the stand-alone package
arguments: 3 first
message: packaged text
by url: packaged text
classic: True True 15 packaged text False
stream: packaged text" "$out"
# Tokens that would be commands or switches of tarnix are the script's.
out=$("$scratch/clean/app" pack --version 2>&1)
expect "stand-alone keeps its arguments" "arguments: 3 pack" "$(echo "$out" | sed -n 2p)"

# 3. Listing and extracting: lower-case names, the main script first.
list=$("$program" unpack app.pkg -l) || fail "unpack -l"
expect "first listed" "\\main.kem" "$(echo "$list" | head -1 | awk '{print $NF}')"
expect "names" "\\data\\ \\data\\empty.txt \\data\\message.txt \\lib\\ \\lib\\util.kem \\main.kem" \
    "$(echo "$list" | awk '{print $NF}' | sort | tr '\n' ' ' | sed 's/ $//')"
expect "executable lists the same" "$list" "$("$program" unpack clean/app -l)"
"$program" unpack app.pkg -o out || fail "unpack -o"
for pair in "Main.kem main.kem" "Lib/Util.kem lib/util.kem" "Data/Message.txt data/message.txt" \
    "Data/Empty.txt data/empty.txt"; do
    set -- $pair
    cmp -s "$fixtures/app/$1" "out/$2" || fail "extracted $2 differs"
done

# 4. Tarnix.LoadLibrary: a package mounted under a folder runs its main.kem;
#    damaged and missing packages are refused with 80040154.
mkdir host && cp "$fixtures/host.kem" host/ || exit 2
"$program" pack "$fixtures/plugin" -o host/plugin.pkg >/dev/null || fail "pack plugin"
"$program" pack "$fixtures/bad_main" -o host/bad_main.pkg >/dev/null || fail "pack bad_main"
head -c 200 app.pkg >host/damaged.pkg && tail -c 12 app.pkg >>host/damaged.pkg
out=$(cd host && "$program" host.kem 2>&1)
expect "LoadLibrary output" "plugin main ran
contents: loaded
load: 0
helper from the plugin package
damaged: 80040154 True
missing: 80040154
bad main: 80044005 \\bad\\main.kem[1]: Expected expression" "$out"

# 5. Usage and refusals of the commands; nothing half-written is left.
"$program" pack >/dev/null 2>&1
expect "pack without folder" 2 "$?"
"$program" unpack missing.pkg -l >/dev/null 2>&1
expect "unpack of a missing file" 1 "$?"
"$program" unpack host/damaged.pkg -o damaged_out >/dev/null 2>&1
expect "unpack of a damaged package" 1 "$?"
[[ -e damaged_out ]] && fail "a damaged package left a folder"
mkdir empty_folder
"$program" pack empty_folder -o none.pkg >/dev/null 2>&1
expect "pack without a main script" 1 "$?"
[[ -e none.pkg ]] && fail "a refused pack left a file"
ls "$scratch" | grep -q XXXXXX && fail "a temporary file was left"

# 6. A stand-alone executable whose package is damaged says so and stops.
cp app broken && printf '\0\0\0\0\0\0\0\0' | dd of=broken bs=1 seek=$(($(stat -c %s broken) - 24)) conv=notrunc 2>/dev/null
out=$(./broken 2>&1)
expect "damaged executable status" 1 "$?"
[[ $out == *"cannot be used"* ]] || fail "damaged executable message: $out"

if [[ $failures -ne 0 ]]; then
    exit 1
fi
echo "PASS packages"
