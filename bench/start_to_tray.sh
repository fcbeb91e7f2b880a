#!/usr/bin/env bash
# Start to tray: the time from starting the program until its tray icon registers with the
# desktop's StatusNotifier watcher (a small watcher of our own, bench/tray_watcher.c, on the
# session bus), then, with the program running, from asking for the settings window
# (`tessarune --settings`, handed to the running program) until that window is on screen and
# until its content is painted (bench/paint_probe.c reads its pixels). Beside flameshot doing
# the same: `flameshot` (its daemon's tray icon) and `flameshot config`. Medians of N starts in
# a fresh home, each program started once before the measured starts.
# Run on an X server and a session bus of their own:
#   scripts/with-xvfb bench/start_to_tray.sh [program] [starts, 5]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-build/tessarune}")
starts=${2:-5}
root=$(mktemp -d)
pid=
watcher=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$watcher" ] && kill "$watcher" 2>/dev/null; sleep 0.5; rm -rf "$root" 2>/dev/null || true' EXIT

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "start_to_tray: no session bus; run it under scripts/with-xvfb (dbus-run-session)" >&2
  exit 1
fi
# shellcheck disable=SC2046
cc -O2 -o "$root/tray_watcher" "$here/tray_watcher.c" $(pkg-config --cflags --libs gio-2.0)
cc -O2 -o "$root/paint_probe" "$here/paint_probe.c" -lX11

"$root/tray_watcher" >"$root/items" &
watcher=$!
for _ in $(seq 100); do grep -q ready "$root/items" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$root/items" || { echo "start_to_tray: the watcher did not start" >&2; exit 1; }

export HOME=$root/home XDG_DATA_HOME=$root/home/data XDG_CONFIG_HOME=$root/home/config
export XDG_CACHE_HOME=$root/home/cache XDG_RUNTIME_DIR=$root/home/runtime
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/com.dravel.tessarune" "$XDG_CONFIG_HOME/flameshot"
chmod 700 "$XDG_RUNTIME_DIR"
echo '{"onboarded": true}' >"$XDG_DATA_HOME/com.dravel.tessarune/settings.json"
printf '[General]\nshowStartupLaunchMessage=false\nshowHelp=false\ncheckForUpdates=false\nshowDesktopNotification=false\nstartupLaunch=false\n' \
  >"$XDG_CONFIG_HOME/flameshot/flameshot.ini"

now_us() { date +%s%6N; }
items() { grep -c '^item' "$root/items" || true; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# start NAME: starts the program; sets `took` to the microseconds until its tray item registers.
start() {
  local before t0
  before=$(items)
  t0=$(now_us)
  if [ "$1" = tessarune ]; then "$program" >/dev/null 2>&1 & else flameshot >/dev/null 2>&1 & fi
  pid=$!
  for _ in $(seq 2000); do [ "$(items)" -gt "$before" ] && break; sleep 0.005; done
  if [ "$(items)" -gt "$before" ]; then
    took=$(($(grep '^item' "$root/items" | tail -1 | cut -d' ' -f2) - t0))
  else
    echo "start_to_tray: $1 never registered a tray item" >&2
    took=-1
  fi
}
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  sleep 1
}
# settings NAME: with the program running, asks for its settings window; prints the
# microseconds until it is mapped and until it is painted.
settings() {
  local title t0 out
  if [ "$1" = tessarune ]; then title="Tessarune Settings"; else title="Configuration"; fi
  "$root/paint_probe" "$title" 20 >"$root/paint" &
  local probe=$!
  sleep 0.2  # the probe is looking before the window is asked for
  t0=$(now_us)
  local client=
  if [ "$1" = tessarune ]; then
    "$program" --settings >/dev/null 2>&1
  else
    flameshot config >/dev/null 2>&1 &  # the window may belong to this client
    client=$!
  fi
  wait "$probe" || true
  [ -z "$client" ] || { kill "$client" 2>/dev/null; wait "$client" 2>/dev/null || true; }
  out=$(awk -v t0="$t0" '{ printf "%d ", $2 - t0 }' "$root/paint")
  echo "${out:-"-1 -1"}"
}

declare -A result
took=0
measure() {
  local name=$1 tray=() mapped=() painted=()
  start "$name"  # the first start writes every cache
  sleep 4
  stop
  for _ in $(seq "$starts"); do
    start "$name"
    tray+=("$took")
    sleep 4
    read -r m p <<<"$(settings "$name")"
    mapped+=("$m")
    painted+=("$p")
    stop
  done
  result[$name.tray]=$(printf '%s\n' "${tray[@]}" | median)
  result[$name.mapped]=$(printf '%s\n' "${mapped[@]}" | median)
  result[$name.painted]=$(printf '%s\n' "${painted[@]}" | median)
  echo "$name: tray ${tray[*]}; settings mapped ${mapped[*]}; painted ${painted[*]} (µs)" >&2
}

measure tessarune
if command -v flameshot >/dev/null 2>&1; then measure flameshot; fi

row() {
  local t=${result[tessarune.$2]} f=${result[flameshot.$2]:-}
  awk -v l="$1" -v t="$t" -v f="$f" 'BEGIN {
    printf "%-36s %10.1f %10s %8s\n", l, t / 1000, (f == "" ? "-" : sprintf("%.1f", f / 1000)),
      (f > 0 ? sprintf("%.2f", t / f) : "-") }'
}
printf '%-36s %10s %10s %8s\n' "median of $starts (ms)" tessarune flameshot ratio
row "start to tray icon" tray
row "settings asked to window mapped" mapped
row "settings asked to window painted" painted
# What every start pays before the program's first line: the libraries the dynamic loader maps
# (a later start that only hands its arguments over pays it too).
libraries() { ldd "$1" 2>/dev/null | grep -c '=>' || true; }
flameshot_libraries=-
if command -v flameshot >/dev/null 2>&1; then flameshot_libraries=$(libraries "$(command -v flameshot)"); fi
printf '%-36s %10s %10s\n' "libraries mapped at start" "$(libraries "$program")" "$flameshot_libraries"
