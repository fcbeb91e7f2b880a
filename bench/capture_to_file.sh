#!/usr/bin/env bash
# Full screen to a PNG file, the whole way, at 1920x1080 and at 3840x2160, each on an Xvfb of
# its own showing the busy desktop picture of bench/print_to_screen.sh. Tessarune: the running
# program is handed `tessarune --capture full` (the overlay opens with the whole display
# chosen); as soon as it logs its frame on screen, the probe presses Ctrl+S, and the time runs
# until the PNG is renamed into the save folder (~/Pictures/Tessarune). The first run after
# start is kept apart from the median of the rest. Peer: `scrot -o FILE`, the whole process.
#   scripts/with-xvfb bench/capture_to_file.sh [program] [runs]
# (the outer Xvfb is not used: each size gets its own, with its own session bus).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh source-path=SCRIPTDIR
source "$here/common.sh"  # build_probe, show_desktop, fresh_home, stop, run_sizes

# One size, on the display we were given: writes name=value lines to stdout.
measure() {
  local program=$1 runs=$2 work=$3 i start folder
  pid=''  # global: the EXIT trap reads it
  trap 'if [ -n "$pid" ]; then stop "$pid"; fi' EXIT
  show_desktop "$work/desktop.png" || return 1
  xdotool mousemove 300 300  # away from the toast's corner, so it closes by itself

  fresh_home "$work/tessarune"
  folder=$HOME/Pictures/Tessarune
  mkdir -p "$folder"
  "$program" 2>"$work/tessarune.log" & pid=$!
  for _ in $(seq 300); do xdotool search --name 'Tessarune capture' >/dev/null 2>&1 && break; sleep 0.05; done
  sleep 3
  for i in $(seq 0 "$runs"); do
    echo "tessarune.$i=$("$work/screen_probe" save "$work/tessarune.log" "$folder" -- "$program" --capture full)"
    # The toast after a save would put the next capture off: it comes, and goes, first.
    for _ in $(seq 50); do xdotool search --onlyvisible --name '^Tessarune$' >/dev/null 2>&1 && break; sleep 0.1; done
    for _ in $(seq 150); do xdotool search --onlyvisible --name '^Tessarune$' >/dev/null 2>&1 || break; sleep 0.1; done
    sleep 0.5
  done
  stop "$pid"; pid=

  for i in $(seq 0 "$runs"); do
    start=$(date +%s%N)
    timeout 30 scrot -o "$work/scrot.png"
    echo "scrot.$i=$((($(date +%s%N) - start) / 1000000)) $(stat -c %s "$work/scrot.png")"
  done
}

run_sizes capture-to-file scrot "$@" <<'PY'
import statistics, sys
size, lines = sys.argv[1], dict(l.strip().split("=", 1) for l in open(sys.argv[2]) if "=" in l)
def rows(name):
    out = []
    while f"{name}.{len(out)}" in lines:
        out.append([float(w) for w in lines[f"{name}.{len(out)}"].split()])
    return out
def median(rows, column):
    values = [r[column] for r in rows[1:] if len(r) > column]
    return statistics.median(values) if values else float("nan")
def first(rows, column):
    return f"{rows[0][column]:.0f}" if rows and len(rows[0]) > column else "-"
ours, peer = rows("tessarune"), rows("scrot")
seen = sum(1 for r in ours[1:] if len(r) == 3)
print(f"{size}: medians of {len(ours) - 1} runs ({seen} saved), first run after start apart")
print(f"  tessarune --capture full, Ctrl+S: to PNG saved {median(ours, 1):7.1f} ms (first {first(ours, 1)} ms)"
      f"; to frame on screen {median(ours, 0):.1f} ms (first {first(ours, 0)} ms)"
      f", Ctrl+S to PNG {median([[r[1] - r[0]] if len(r) == 3 else [] for r in ours], 0):.1f} ms; file {median(ours, 2) / 1e6:.2f} MB")
print(f"  scrot -o FILE:                    whole process {median(peer, 0):7.1f} ms (first {first(peer, 0)} ms)"
      f"; file {median(peer, 1) / 1e6:.2f} MB")
print(f"  ratios: tessarune / scrot time {median(ours, 1) / median(peer, 0):.2f}x, "
      f"file size {median(ours, 2) / median(peer, 1):.2f}x")
PY
