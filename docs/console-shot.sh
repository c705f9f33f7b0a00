#!/usr/bin/env bash
# Re-makes docs/console.png: a live session of the console against the simulated phone on a
# virtual display, driven with xdotool, then a picture of the window (a long message of three
# parts, come out of order, joined in the journal; a long text in the SMS field with its
# counter); and beside it console-storages.png, console-traffic.png, console-status.png and
# console-terminal.png, the windows of the menu bar after that session (the storages with the
# parts of long messages joined, one of them incomplete; the terminal with a few commands
# typed in and a slow network scan running).
#
#   docs/console-shot.sh [BIN_DIR] [OUT.png]     (needs xvfb xdotool imagemagick)
#
# SHOT_ONLY="console storages" makes only the pictures named (console, storages, traffic,
# status, terminal); the session is the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/plain/bin}")
out=$(realpath -m "${2:-$root/docs/console.png}")
storages_out=$(dirname "$out")/console-storages.png
traffic_out=$(dirname "$out")/console-traffic.png
status_out=$(dirname "$out")/console-status.png
terminal_out=$(dirname "$out")/console-terminal.png
display=:${SHOT_DISPLAY:-99}
# Height of the window: taller than designed, so the whole session fits in the journal.
height=${SHOT_HEIGHT:-688}
# The menu bar above the designed form pushes every control down this far.
menu=${SHOT_MENU:-18}

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2> /dev/null || true; done
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.1; done

mkfifo "$work/phone.in"
"$bin/tarvo-phone" --dialing 500 --alerting 1500 --report-delay 1500 \
    < "$work/phone.in" > "$work/phone.out" 2> "$work/phone.err" &
pids+=($!)
exec 4> "$work/phone.in" # the phone's events; kept open so it never sees the end of input
phone() { printf '%s\n' "$*" >&4; }
for _ in $(seq 100); do [ -s "$work/phone.out" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/phone.out")
[ -n "$port" ] || { echo "the simulated phone did not start: $(cat "$work/phone.err")" >&2; exit 1; }

"$bin/TarvoTest" --port "$port" > "$work/console.log" 2>&1 &
pids+=($!)
win=$(timeout 20 xdotool search --sync --onlyvisible --class TarvoTest | head -n 1) ||
    { echo "the console's window did not show: $(cat "$work/console.log")" >&2; exit 1; }
xdotool windowsize "$win" 350 "$height"
xdotool windowmove "$win" 20 20
sleep 1

# Click the middle of a control, given by its place in the form as designed.
click() { xdotool mousemove --window "$win" "$1" $(($2 + menu)) click 1; sleep 0.3; }
typein() { xdotool type --delay 60 "$1"; sleep 0.3; }

click 150 114 # Журнал работы
xdotool key ctrl+a
typein /tmp/cell.log
click 280 34 # Инициализация
sleep 3
# The button, now disabled, hands the focus on to the port box: its path from the start.
xdotool key Home
click 80 184 # Номер телефона
typein 79001234567
click 187 184 # Набрать
sleep 4 # dialling 0.5 s, alerting 1.5 s, then active
phone hangup
sleep 2
click 176 328 # Текст сообщения
typein 'Проверка связи'
click 26 374 # Отчет о доставке
click 288 380 # Отправить SMS
sleep 5 # the delivery report comes 1.5 s after the message
phone sms 79161234567 'Привет! Как дела?'
sleep 4
# A long message whose parts come out of order: one entry in the journal.
phone parts 3,1,2
phone sms 79035550101 'Добрый день! Это длинное сообщение: оно не помещается в одно SMS, поэтому' \
    'телефон получает его частями, а консоль показывает их вместе, как одно сообщение.'
sleep 5
# A long text in the field: the counter says what it takes.
click 176 328 # Текст сообщения
xdotool key ctrl+End
typein ', а длинный текст уходит частями: счётчик над полем считает символы и части.'
xdotool mousemove 1000 760 # the pointer out of the picture
sleep 0.5

wanted() { [ -z "${SHOT_ONLY:-}" ] || [[ " $SHOT_ONLY " == *" $1 "* ]]; }
if wanted console; then
    import -window "$win" "$out"
    echo "saved $out ($(identify -format '%wx%h' "$out"))"
fi

# A long message with its second part missing: stored, and shown incomplete in the storages.
phone parts 1,3
phone sms 79035550101 'Вторая часть этого сообщения не придёт: в памяти телефона только первая и третья,' \
    'и окно памяти показывает его неполным, с пропуском на месте второй части.'
sleep 3

# The windows of the menu bar, opened by their shortcuts.
shot_window() { # title key file wait name [x y: a click into the window before the picture]
    xdotool windowfocus --sync "$win" key "$2"
    local other
    other=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
    xdotool windowmove "$other" 20 20
    sleep "$4"
    if [ $# -ge 7 ]; then
        xdotool mousemove --window "$other" "$6" "$7" click 1 mousemove 1000 760
        sleep 0.5
    fi
    if wanted "$5"; then
        import -window "$other" "$3"
        echo "saved $3 ($(identify -format '%wx%h' "$3"))"
    fi
}
# The incomplete message chosen: its text below the list, the missing part marked.
shot_window "Память SMS" ctrl+m "$storages_out" 4 storages 450 181
shot_window "Трафик линии" ctrl+t "$traffic_out" 2 traffic
shot_window "Телефон и сеть" ctrl+i "$status_out" 3 status

# The terminal: a few commands, one the phone refuses, and one that changes the echo, confirmed,
# so that the window offers to initialise the phone again; then a network scan, a slow one,
# pictured while it runs.
xdotool windowfocus --sync "$win" key ctrl+l
terminal=$(timeout 20 xdotool search --sync --onlyvisible --name "^Терминал AT\$" | head -n 1)
xdotool windowmove "$terminal" 20 20
sleep 1
for command in AT+CGMI AT+CSQ 'AT+COPS?' AT+CXYZ 'AT+CSQ;E1'; do
    xdotool windowfocus --sync "$terminal"
    typein "$command"
    xdotool key Return
    sleep 1
done
# The question, a window of the same title: Yes is the button before the default No.
question=
for _ in $(seq 50); do
    question=$(xdotool search --onlyvisible --name "^Терминал AT\$" | grep -vx "$terminal" | head -n 1 || true)
    [ -n "$question" ] && break
    sleep 0.2
done
[ -n "$question" ] || { echo "the terminal asked nothing" >&2; exit 1; }
xdotool windowfocus --sync "$question" key shift+Tab space
sleep 2
phone stall 60000 AT+COPS=?
xdotool windowfocus --sync "$terminal"
typein 'AT+COPS=?'
xdotool key Return
sleep 3.5
xdotool mousemove 1000 760
if wanted terminal; then
    import -window "$terminal" "$terminal_out"
    echo "saved $terminal_out ($(identify -format '%wx%h' "$terminal_out"))"
fi
phone quit
