#!/usr/bin/env bash
# Usage: descriptor-limit.sh DOMIVO_BINARY
# Starts domivo with a soft descriptor limit of 256 and checks that, once it serves, its
# soft limit is the hard one: every browser connection takes a descriptor.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/scratch.sh"
binary=$1

hard=$(ulimit -Hn)
if [ "$hard" != unlimited ] && [ "$hard" -le 256 ]; then echo "skipped: the hard limit is only $hard"; exit 0; fi
ulimit -Sn 256

# Its first line comes through a pipe once it serves: read (blocking, with a bound) until then.
mkfifo "$work/out.fifo"
HOME="$work" XDG_DATA_HOME="$work/data" "$binary" --db "$work/home.db" --port 0 >"$work/out.fifo" 2>"$work/stderr" &
pid=$!
exec 4<"$work/out.fifo"
IFS= read -r -t 30 line <&4 || fail "domivo did not start: $(cat "$work/stderr")"
echo "$line"
soft=$(awk '/^Max open files/ { print $4 }' "/proc/$pid/limits")
expected=$hard
[ "$hard" = unlimited ] && expected=$(awk '/^Max open files/ { print $5 }' "/proc/$pid/limits")
echo "soft descriptor limit: $soft (hard: $expected)"
[ "$soft" = "$expected" ] || fail "the soft descriptor limit stayed at $soft"
kill -TERM "$pid"
wait "$pid" || fail "domivo did not stop cleanly"
pid=
