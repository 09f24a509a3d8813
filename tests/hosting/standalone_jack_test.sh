#!/usr/bin/env bash
# The Standalone program on JACK, under this X server, from a HOME of its own with
# no settings, on a dummy server of this test's own name, started and ended here.
# It joins the server as it starts, as the client "Lumivane" with its two audio
# outputs connected to the server's playback ports, as `jack_lsp -c` lists them.
# The server stops: the program says the device stopped; the server starts again
# under the same name: the program joins it again, connected as before. The
# server stops once more, and the program takes another device type in its
# Audio/MIDI Settings (ALSA) and ends with exit status 0 when stopped from its
# terminal, keeping ALSA in its settings. (It used to end with a segmentation
# fault as the framework's JACK device was closed through the server that had
# gone.)
#
#   standalone_jack_test.sh LUMIVANE_STANDALONE
set -euo pipefail

program=$1

for tool in jackd jack_lsp xdotool; do
    command -v "$tool" > /dev/null || { echo "skipped: no $tool"; exit 77; }
done

home=$(mktemp -d)
server=""
pid="" jackd_pid=""
cleanup()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null; then
        kill -KILL "$pid" 2> /dev/null || true
    fi
    # Ended as a user ends it: a server killed outright keeps its place in JACK's
    # list of servers, which holds eight.
    if [ -n "$jackd_pid" ] && kill -0 "$jackd_pid" 2> /dev/null; then
        kill -TERM "$jackd_pid" 2> /dev/null || true
        wait "$jackd_pid" 2> /dev/null || true
    fi
    # What clients of the server left (the program's dead client is never closed).
    [ -z "$server" ] || rm -f /dev/shm/jack_sem.*_"$server"_*
    rm -rf "$home"
}
trap cleanup EXIT

fail()
{
    echo "$*" >&2
    cat "$home/output.log" >&2 2> /dev/null || true
    exit 1
}

# Waits until the command succeeds, for at most the seconds given.
wait_for()
{
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" > /dev/null 2>&1 && return 0
        [ -z "$pid" ] || kill -0 "$pid" 2> /dev/null || fail "the program ended ($*)"
        sleep 0.1
    done
    return 1
}

# A server of this test's own, its device "system" listed before the program
# looks for it. One that starts beside other programs' JACK clients of this user
# now and then never lists its ports: it is ended and another started, under a
# name of its own before the program runs, under the same name once it runs.
system_listed() { grep -q '^system:playback_1$' <<< "$(jack_lsp -s "$server" 2> /dev/null)"; }
stop_server()
{
    kill -TERM "$jackd_pid"
    wait "$jackd_pid" || true
    jackd_pid=""
    rm -f /dev/shm/jack_sem.*_"$server"_*
}
start_server()
{
    for attempt in 1 2 3; do
        [ -n "$pid" ] || server=lumivane-standalone-$$-$attempt
        jackd -n "$server" -d dummy -r 48000 -p 256 > "$home/jackd.log" 2>&1 &
        jackd_pid=$!
        wait_for 30 system_listed && return 0
        stop_server
    done
    cat "$home/jackd.log" >&2
    fail "the JACK server did not start"
}
start_server
export JACK_DEFAULT_SERVER=$server

# No settings: the program takes the devices it finds.
HOME=$home LUMIVANE_UPDATE_HOST=none "$program" > "$home/output.log" 2>&1 &
pid=$!

window=""
for _ in $(seq 30); do
    kill -0 "$pid" 2> /dev/null || break
    window=$(timeout 1 xdotool search --all --sync --onlyvisible --pid "$pid" --name '^Lumivane$' | head -n 1) && break
done
[ -n "$window" ] || fail "no Lumivane window appeared"

# The program's ports and what each is connected to, as "PORT -> PORT" lines.
connections()
{
    jack_lsp -c -s "$server" 2> /dev/null |
        awk '/^[^ \t]/ { port = $0 } /^[ \t]/ { sub(/^[ \t]+/, ""); print port " -> " $0 }' | grep '^Lumivane:'
}
joined() { diff <(connections) <(printf 'Lumivane:out_1 -> system:playback_1\nLumivane:out_2 -> system:playback_2\n'); }
expect_joined()
{
    wait_for 30 joined || {
        jack_lsp -c -s "$server" >&2 || true
        fail "the program did not join the JACK server $1 with its outputs connected"
    }
    echo "the server $1:"
    jack_lsp -c -s "$server"
}
expect_joined "as the program started"

# The server stops, and the program says so.
alert_shown() { xdotool search --all --onlyvisible --pid "$pid" --name '^Audio device stopped$'; }
alert_gone() { ! alert_shown; }
server_stops()
{
    stop_server
    wait_for 30 alert_shown || fail "the program did not say that the device stopped"
    local alert
    alert=$(alert_shown | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$alert")"
    xdotool mousemove --window "$alert" $((WIDTH / 2)) $((HEIGHT - 38)) click 1
    wait_for 10 alert_gone || fail "the notice did not close"
}
server_stops

# Started again under its name, the program on the device it had: it joins again.
start_server
expect_joined "started again"
server_stops

# Options, then "Audio/MIDI Settings...", the first item of its menu: the button
# sits at the left of the program's own title bar.
visible_windows() { xdotool search --all --onlyvisible --pid "$pid" --name '.*' 2> /dev/null | sort; }
new_window() { comm -13 <(echo "$1") <(visible_windows) | head -n 1; }
window_shown() { visible_windows | grep -q -x "$1"; }
menu_opened() { [ -n "$(new_window "$1")" ]; }

# Opens a menu with a click, then clicks its item until the menu has closed: the
# framework's menus take no click in their first quarter of a second.
choose_from_menu()
{
    local on=$1 x=$2 y=$3 item_x=$4 item_y=$5 before menu
    before=$(visible_windows)
    xdotool mousemove --window "$on" "$x" "$y" click 1
    wait_for 10 menu_opened "$before" || fail "a menu did not open"
    menu=$(new_window "$before")
    for _ in $(seq 30); do
        xdotool mousemove --window "$on" "$item_x" "$item_y" click 1
        wait_for 1 eval '! window_shown "$menu"' && return 0
    done
    fail "a menu's item was not taken"
}

choose_from_menu "$window" 37 14 128 24
settings_shown() { xdotool search --all --onlyvisible --pid "$pid" --name '^Audio/MIDI Settings$'; }
wait_for 10 settings_shown || fail "the Audio/MIDI Settings did not open"
settings=$(settings_shown | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$settings")"
echo "settings window $settings: ${WIDTH} x ${HEIGHT}"

# The device type's list, then ALSA, the item above JACK.
choose_from_menu "$settings" 325 28 213 52

# The program is ended as from its terminal (Ctrl+C), its settings still open: it
# saves the device it is on and ends with status 0.
kill -INT "$pid"

status=0
timeout 20 tail --pid="$pid" -f /dev/null || fail "the program did not end"
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"

grep -q 'deviceType="ALSA"' "$home/.config/Lumivane.settings" || {
    cat "$home/.config/Lumivane.settings" >&2
    fail "the program did not take ALSA"
}
echo "the program joined the JACK server as it started and again when it started again, said the device stopped, took ALSA and ended with status 0"
