#!/usr/bin/env bash
# The run command's steps without a display: it refuses plainly when there is none, and with
# the console off screen it starts the phone, hands its port to the console, and stops the
# phone when the console closes.
#   run_command_test.sh <source folder> <folder with TarvoTest and tarvo-phone>
set -u
root=$1
bin=$2
fail() { echo "FAIL: $*"; exit 1; }

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TARVO_BIN_DIR="$bin" \
      "$root/scripts/run" < /dev/null 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "without a display the exit code is $rc"
grep -q "There is no display" <<< "$out" || fail "no plain message: $out"
grep -q "xvfb-run" <<< "$out" || fail "no hint how to run it: $out"

log=$(mktemp)
QT_QPA_PLATFORM=offscreen TARVO_BIN_DIR="$bin" "$root/scripts/run" --quiet > "$log" 2>&1 < /dev/null &
run=$!
for _ in $(seq 100); do
    grep -q "^Simulated phone on " "$log" && break
    sleep 0.1
done
port=$(sed -n 's/^Simulated phone on \([^ ]*\)\. .*/\1/p' "$log")
[ -n "$port" ] || { kill $run; fail "the phone did not start: $(cat "$log")"; }

sleep 3  # the console runs for a few seconds
kill -0 $run 2> /dev/null || fail "the run command ended early: $(cat "$log")"
console=$(pgrep -P $run -f "TarvoTest --port $port")
phone=$(pgrep -P $run -f tarvo-phone)
[ -n "$console" ] || fail "no console on $port"
[ -n "$phone" ] || fail "no phone process"

kill "$console"  # the operator closes the window
for _ in $(seq 100); do
    kill -0 $run 2> /dev/null || break
    sleep 0.1
done
kill -0 $run 2> /dev/null && { kill $run; fail "the run command did not end with the console"; }
kill -0 "$phone" 2> /dev/null && fail "the phone outlived the console"
rm -f "$log"
echo "run command: passed"
