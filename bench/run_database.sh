#!/usr/bin/env bash
# 100k rows inserted in one transaction and 20 pages of 50 rows read back:
# through Tarnix.Database, through ADODB, and with the sqlite3 command-line
# tool running the same statements (hyperfine, whole processes, each on a
# fresh database file). All three must report the same count and sum first.
#   bash bench/run_database.sh [ROWS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rows="${1:-100000}"

for tool in hyperfine sqlite3; do
    if ! command -v "$tool" >/dev/null; then
        sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
        $sudo apt-get update && $sudo apt-get install -y "$tool"
    fi
done

bash "$root/scripts/build.sh" release >/dev/null
tarnix="$root/build/release/src/core/tarnix"
folder="$(mktemp -d /tmp/run_database.XXXXXX)"
trap 'rm -rf "$folder"' EXIT

# The statements the sqlite3 tool runs: the same inserts and page reads.
sql="$folder/work.sql"
{
    echo "create table items(id integer primary key, name text, price real);"
    echo "begin;"
    awk -v n="$rows" 'BEGIN { for (i = 1; i <= n; i++) printf "insert into items(id, name, price) values(%d, '"'"'item %d'"'"', %d.5);\n", i, i, i % 1000 }'
    echo "commit;"
    for page in $(seq 0 19); do
        echo "select id, name, price from items order by id limit 50 offset $((page * (rows / 20)));"
    done
} >"$sql"

check() {
    rm -f "$folder/check.db"
    "$@" "$folder/check.db" "$rows"
}
ours_db="$(check "$tarnix" "$root/bench/programs/db_tarnix_database.vbs")"
ours_ado="$(check "$tarnix" "$root/bench/programs/db_adodb.vbs")"
rm -f "$folder/check.db"
theirs_sum="$(sqlite3 "$folder/check.db" <"$sql" | awk -F'|' '{ s += $1 } END { print s }')"
theirs="rows $rows sum $theirs_sum"
if [[ "$ours_db" != "$theirs" || "$ours_ado" != "$theirs" ]]; then
    echo "results differ: [$ours_db] [$ours_ado] [$theirs]" >&2
    exit 1
fi

hyperfine --warmup 1 --runs 5 --export-markdown /tmp/bench-database.md \
    --prepare "rm -f $folder/bench.db $folder/bench.db-journal" \
    -n Tarnix.Database "$tarnix $root/bench/programs/db_tarnix_database.vbs $folder/bench.db $rows" \
    -n ADODB "$tarnix $root/bench/programs/db_adodb.vbs $folder/bench.db $rows" \
    -n sqlite3 "sqlite3 $folder/bench.db < $sql"
