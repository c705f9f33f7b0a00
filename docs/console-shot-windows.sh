#!/usr/bin/env bash
# Re-makes docs/console-windows.png: the picture of TarvoTest.exe under Wine that the session
# test of the Windows console takes at its end (initialised, a call dialled and hung up, a
# Russian SMS sent with its delivery report, an incoming SMS and a ring in the journal), on the
# virtual display of the Windows tests.
#
#   docs/console-shot-windows.sh [BUILD_DIR] [OUT.png]
#
# BUILD_DIR is a Windows build with its tests (build/windows, as scripts/test windows makes it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/windows}")
out=$(realpath -m "${2:-$root/docs/console-windows.png}")
picture=$build/bin/console-windows.png
rm -f "$picture"
ctest --test-dir "$build" -R 'windows\.ConsoleTest\.ASessionInTheJournalInTheFormsWords' \
    --output-on-failure
[ -s "$picture" ] || { echo "the session made no picture" >&2; exit 1; }
cp "$picture" "$out"
echo "$out"
