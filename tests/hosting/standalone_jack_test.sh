#!/usr/bin/env bash
# The Standalone program on JACK, under this X server, and the JACK server stops
# (a dummy server of this test's own name, started and ended here). The program
# says the device stopped, then takes another device type in its Audio/MIDI
# Settings (ALSA) and ends with exit status 0 when stopped from its terminal,
# keeping ALSA in its settings. (It used to end with a segmentation fault as the
# framework's JACK device was closed through the server that had gone.)
#
#   standalone_jack_test.sh LUMIVANE_STANDALONE
set -euo pipefail

program=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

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
        kill -0 "$pid" 2> /dev/null || fail "the program ended ($*)"
        sleep 0.1
    done
    return 1
}

# A server of this test's own, its device "system" listed before the program
# looks for it. One that starts beside other programs' JACK clients of this user
# now and then never lists its ports: it is ended and another started.
system_listed() { grep -q '^system:playback_1$' <<< "$(jack_lsp -s "$server" 2> /dev/null)"; }
for attempt in 1 2 3; do
    server=lumivane-standalone-$$-$attempt
    export JACK_DEFAULT_SERVER=$server
    jackd -n "$server" -d dummy -r 48000 -p 256 > "$home/jackd.log" 2>&1 &
    jackd_pid=$!
    for _ in $(seq 300); do system_listed && break; sleep 0.1; done
    system_listed && break
    kill -TERM "$jackd_pid"
    wait "$jackd_pid" || true
    rm -f /dev/shm/jack_sem.*_"$server"_*
    jackd_pid=""
done
[ -n "$jackd_pid" ] || { cat "$home/jackd.log" >&2; exit 1; }

# The framework's standalone holder opens the audio device its settings name.
mkdir -p "$home/.config"
cat > "$home/.config/Lumivane.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
XML

HOME=$home LUMIVANE_UPDATE_HOST=none "$program" > "$home/output.log" 2>&1 &
pid=$!

window=""
for _ in $(seq 30); do
    kill -0 "$pid" 2> /dev/null || break
    window=$(timeout 1 xdotool search --all --sync --onlyvisible --pid "$pid" --name '^Lumivane$' | head -n 1) && break
done
[ -n "$window" ] || fail "no Lumivane window appeared"

client_on_server() { grep -q '^Lumivane:' <<< "$(jack_lsp -s "$server" 2> /dev/null)"; }
wait_for 30 client_on_server || fail "the program's client never reached the JACK server"

kill -TERM "$jackd_pid"
wait "$jackd_pid" || true
jackd_pid=""

# It says so.
alert_shown() { xdotool search --all --onlyvisible --pid "$pid" --name '^Audio device stopped$'; }
wait_for 30 alert_shown || fail "the program did not say that the device stopped"
alert=$(alert_shown | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$alert")"
xdotool mousemove --window "$alert" $((WIDTH / 2)) $((HEIGHT - 38)) click 1
alert_gone() { ! alert_shown; }
wait_for 10 alert_gone || fail "the notice did not close"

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
echo "the program said the JACK device stopped, took ALSA and ended with status 0"
