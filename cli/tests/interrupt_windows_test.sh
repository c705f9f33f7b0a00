#!/usr/bin/env bash
# tarvo.exe under Wine takes Ctrl-C as on Linux: Wine hands the process's SIGINT to the
# console's control handlers, as a console's Ctrl-C reaches them on Windows. A watch ends at
# once with status 130, having said so, and the traffic log holds the dialogue up to the end.
#   interrupt_windows_test.sh WINE TARVO-EXE   (under tests/windows/run-with-phone)
set -uo pipefail
wine=$1 tool=$2
log=$(mktemp)
out=$(mktemp)
trap 'rm -f "$log" "$out"' EXIT

"$wine" "$tool" --port "$TARVO_TEST_PORT" --log "$log" watch --for 60 > "$out" 2>&1 &
wine=$!
# Interrupted only once it watches: the context is open.
for ((i = 0; i < 100; i++)); do
    grep -q "Ctrl-C ends" "$out" && break
    sleep 0.1
done
grep -q "Ctrl-C ends" "$out" || { echo "tarvo did not start watching"; cat "$out"; exit 1; }
kill -INT "$wine"
for ((i = 0; i < 50; i++)); do
    kill -0 "$wine" 2> /dev/null || break
    sleep 0.1
done
if kill -0 "$wine" 2> /dev/null; then
    kill -9 "$wine"
    echo "tarvo did not end within 5 s of Ctrl-C"
    exit 1
fi
wait "$wine"
status=$?
cat "$out"
[ "$status" -eq 130 ] || { echo "exit status $status, not 130"; exit 1; }
grep -q "interrupted" "$out" || { echo "no word of the interruption"; exit 1; }
grep -q "AT+CPMS=?" "$log" || { echo "the traffic log lacks the dialogue"; exit 1; }
echo "interrupted with status 130"
