#!/usr/bin/env bash
# The real program under Xvfb, driven by the keyboard as a person would: the inbox of a
# fixture profile opens, a message is moved to a user folder, one is deleted and the
# deletion taken back, the program is closed; a second start shows the same folders and
# the same window layout. Pictures of both starts go to the output directory.
#   real-window-test.sh BIN_DIR SOURCE_DIR OUTPUT_DIR
set -euo pipefail
bin=$1
source=$2
out=$3
mkdir -p "$out"
home=$(mktemp -d)
xpid=
tpid=
cleanup() {
  [ -n "$tpid" ] && kill "$tpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

fail() {
  echo "real-window-test: $*" >&2
  [ -n "${DISPLAY:-}" ] && "$bin/tarvio-screengrab" "$out/failure.png" || true
  exit 1
}

count() { # FOLDER: number of messages listed by tarvio-cli
  "$bin/tarvio-cli" --home "$home" folder list "$1" --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))'
}

wait_for() { # DESCRIPTION COMMAND...: polls the command for up to 15 s
  local what=$1
  shift
  for _ in $(seq 150); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for: $what"
}

count_is() { [ "$(count "$1")" = "$2" ]; }

layout() { # the layout keys of the main window in options.ini
  grep -E '^(Place|Splitter Folder|Splitter Header|Columns|Bands main)=' "$home/Mails/options.ini" | sort
}

python3 "$source/scripts/make-fixture-profile" "$home" --count 40 >/dev/null
inbox=$(count Posteingang)
projects=$(count Datensicherung/Projekte)

# A free display number.
display=
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || fail "no free X display"
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
export DISPLAY=":$display"
unset QT_QPA_PLATFORM
wait_for "the X server" xdotool getdisplaygeometry

start_tarvio() {
  "$bin/tarvio" --home "$home" >"$out/tarvio-$1.log" 2>&1 &
  tpid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "Tarvio Benutzer" | head -1) || fail "no main window"
  xdotool windowfocus --sync "$wid" || true
  # The first idle pass shows the inbox with its first message selected.
  sleep 1
}

stop_tarvio() {
  xdotool windowfocus --sync "$wid" || true
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 150); do
    if ! kill -0 "$tpid" 2>/dev/null; then tpid=; return 0; fi
    sleep 0.1
  done
  fail "the program did not end"
}

start_tarvio first
"$bin/tarvio-screengrab" "$out/start.png"

# Move the shown message to "Projekte" through "Ordner auswählen".
xdotool key --clearmodifiers ctrl+shift+v
chooser=$(timeout 10 xdotool search --sync --onlyvisible --name "Ordner auswählen" | head -1) || fail "no folder chooser"
xdotool windowfocus --sync "$chooser" || true
xdotool type --delay 40 "Projekte"
xdotool key Return
wait_for "the move" count_is Datensicherung/Projekte $((projects + 1))
wait_for "the source row gone" count_is Posteingang $((inbox - 1))

# Delete the next message, answer the question, take it back.
xdotool windowfocus --sync "$wid" || true
xdotool key Delete
question=$(timeout 10 xdotool search --sync --onlyvisible --name "^Tarvio$" | head -1) || fail "no question"
xdotool windowfocus --sync "$question" || true
xdotool key Return
wait_for "the copy in the trash" count_is "gelöschte Mails" 1
wait_for "the deletion" count_is Posteingang $((inbox - 2))
xdotool windowfocus --sync "$wid" || true
xdotool key --clearmodifiers ctrl+alt+z
wait_for "the undo" count_is Posteingang $((inbox - 1))
"$bin/tarvio-screengrab" "$out/after-operations.png"
stop_tarvio

before=$(layout)
[ -n "$before" ] || fail "no layout stored"

start_tarvio second
"$bin/tarvio-screengrab" "$out/restart.png"
count_is Posteingang $((inbox - 1)) || fail "inbox changed after the restart"
count_is Datensicherung/Projekte $((projects + 1)) || fail "Projekte changed after the restart"
count_is "gelöschte Mails" 1 || fail "trash changed after the restart"
stop_tarvio
after=$(layout)
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2; fail "the window layout changed"; }
echo "real-window-test: passed; pictures in $out"
