#!/usr/bin/env bash
# Print to screen, seen from outside: at 1920x1080 and at 3840x2160, each on an Xvfb of its own
# showing a busy desktop picture, bench/screen_probe.c presses Print with XTest and watches rows
# of the screen until they show the frozen picture dimmed ("dimmed"), then until the magnifier
# card beside the pointer is drawn ("page complete": the page has its frame). The program's own
# figure, "shortcutToScreen" in timings.json (from the press it handled to the page's first
# drawing with the frame), is printed beside them. The first press after start is kept apart
# from the median of the rest. Peer: flameshot's daemon with `flameshot gui`, watched by the same
# probe until its dimmed picture appears. Floor: one MIT-SHM grab of the whole screen.
#   scripts/with-xvfb bench/print_to_screen.sh [program] [presses]
# (the outer Xvfb is not used: each size gets its own, with its own session bus).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh source-path=SCRIPTDIR
source "$here/common.sh"  # build_probe, show_desktop, fresh_home, stop, run_sizes


# One size, on the display we were given: writes name=value lines to stdout.
measure() {
  local program=$1 presses=$2 work=$3 probe=$3/screen_probe i start
  pid=''  # global: the EXIT trap reads it
  trap 'if [ -n "$pid" ]; then stop "$pid"; fi' EXIT
  show_desktop "$work/desktop.png" || return 1
  echo "floor=$("$probe" floor 50)"

  fresh_home "$work/tessarune"
  start=$(date +%s%N)
  "$program" 2>"$work/tessarune.log" & pid=$!
  for _ in $(seq 300); do xdotool search --name 'Tessarune capture' >/dev/null 2>&1 && break; sleep 0.05; done
  echo "ready=$((($(date +%s%N) - start) / 1000000))"
  sleep 3
  for i in $(seq 0 "$presses"); do echo "tessarune.$i=$("$probe" press --loupe Print)"; sleep 0.5; done
  stop "$pid"; pid=
  echo "own=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["shortcutToScreen"])' \
    "$XDG_DATA_HOME/com.dravel.tessarune/timings.json" 2>/dev/null)"

  fresh_home "$work/flameshot"
  flameshot >"$work/flameshot.log" 2>&1 & pid=$!
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.flameshot.Flameshot 2>/dev/null | grep -q true && break
    sleep 0.1
  done
  sleep 3
  for i in $(seq 0 "$presses"); do echo "flameshot.$i=$("$probe" press -- flameshot gui)"; sleep 0.5; done
}

run_sizes print-to-screen flameshot "$@" <<'PY'
import statistics, sys
size, lines = sys.argv[1], dict(l.strip().split("=", 1) for l in open(sys.argv[2]) if "=" in l)
def series(name, column):
    out = []
    for i in range(10**6):
        if f"{name}.{i}" not in lines: break
        words = lines[f"{name}.{i}"].split()
        out.append(float(words[column]) if len(words) > column else -1.0)
    return out
def show(label, samples):
    good = [s for s in samples[1:] if s >= 0]
    med = statistics.median(good) if good else float("nan")
    first = f"{samples[0]:.0f}" if samples and samples[0] >= 0 else "-"
    span = f"{min(good):.0f}-{max(good):.0f}" if good else "-"
    print(f"  {label:<42} median {med:7.1f} ms ({span}; first press {first}; {len(good)}/{len(samples) - 1} seen)")
    return med
own = [float(x) for x in lines.get("own", "[]").strip("[]").split(",") if x.strip()]
print(f"{size}: program ready {lines.get('ready', '?')} ms after start")
floor = float(lines.get("floor", "nan"))
print(f"  {'floor: one MIT-SHM grab of the screen':<42} median {floor:7.1f} ms")
dim = show("tessarune: Print to dimmed picture", series("tessarune", 0))
done = show("tessarune: Print to page complete", series("tessarune", 1))
show("tessarune: its own shortcutToScreen", own)
peer = show("flameshot gui to dimmed picture", series("flameshot", 0))
print(f"  ratios: tessarune complete / dimmed {done / dim:.2f}x, "
      f"tessarune dimmed / flameshot dimmed {dim / peer:.2f}x, tessarune dimmed / floor {dim / floor:.0f}x")
PY
