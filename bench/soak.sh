#!/usr/bin/env bash
# Soak: many captures handed to the running program one after another, each copied, and what the
# program holds as they add up. Each capture is `tessarune --capture full` (a second process hands
# it over and ends); once the overlay's page has its frame on screen, Ctrl+C copies the whole
# display, and the next capture waits until the copy is logged and the overlay has gone. The
# desktop picture alternates between two busy pictures, so every copy writes a new PNG rather
# than finding the same one on the clipboard already.
# Measured after 0, a tenth, half and all of the captures: resident memory (RSS) and proportional
# memory (PSS, from /proc/<pid>/smaps_rollup) of the program and, apart, of its child processes
# (the web engine's), their open descriptors and threads; then the growth per capture from the
# start and from the tenth on (the first captures fill caches once).
# Run on an X server of its own:
#   scripts/with-xvfb bench/soak.sh [program, build/tessarune] [captures, 200]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh source-path=SCRIPTDIR
source "$here/common.sh"  # show_desktop, fresh_home, stop
program=$(realpath "${1:-build/tessarune}")
captures=${2:-200}
settle=3  # seconds of quiet before each measurement
work=$(mktemp -d /tmp/soak.XXXXXX)
pid=''
trap 'if [ -n "$pid" ]; then stop "$pid"; fi; rm -rf "$work"' EXIT

fail() {
  echo "soak: $*" >&2
  tail -n 20 "$work/log" >&2
  exit 1
}

# Waits up to $2 seconds for the command in the rest of the arguments to succeed.
wait_until() {
  local what=$1 limit=$2 end
  shift 2
  end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "$what did not happen within $limit s"
    sleep 0.02
  done
}
logged_at_least() { [ "$(grep -c -- "$1" "$work/log")" -ge "$2" ]; }
overlay_gone() { ! xdotool search --onlyvisible --name '^Tessarune capture$' >/dev/null 2>&1; }

# The program's child processes, and theirs.
children() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END { for (p in parent) { q = parent[p]; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root && p != root) print p } }'
}
# "rss_kb pss_kb fds threads" of one process.
facts() {
  local rss pss fds threads
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
  pss=$(awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null)
  fds=$(find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
  echo "${rss:-0} ${pss:-0} $fds ${threads:-0}"
}
# One line of figures: captures, then the program's facts, the number of child processes and
# the sum of their facts; each child's name and facts go to children-<captures>.
measure() {
  local kids k
  kids=$(children "$pid")
  for k in $kids; do echo "$(cat "/proc/$k/comm" 2>/dev/null || echo gone) $(facts "$k")"; done \
    >"$work/children-$1"
  echo "$1 $(facts "$pid") $(echo "$kids" | grep -c .) $(for k in $kids; do facts "$k"; done |
    awk '{ for (i = 1; i <= 4; i++) s[i] += $i } END { printf "%d %d %d %d", s[1], s[2], s[3], s[4] }')"
}

show_desktop "$work/desktop-a.png" || fail "no desktop picture"
convert "$work/desktop-a.png" -flop -modulate 100,100,60 "$work/desktop-b.png" || fail "no second picture"
xdotool mousemove 300 300

fresh_home "$work/home"
"$program" 2>"$work/log" &
pid=$!
wait_until "the overlay window" 30 xdotool search --name '^Tessarune capture$'
sleep "$settle"

checkpoints=" 0 $((captures / 10)) $((captures / 2)) $captures "
measure 0 >"$work/figures"
for i in $(seq "$captures"); do
  display -window root "$work/desktop-$([ $((i % 2)) = 1 ] && echo b || echo a).png" 2>/dev/null || true
  "$program" --capture full 2>"$work/hand-over.log" || fail "hand-over $i failed: $(cat "$work/hand-over.log")"
  wait_until "frame on screen of capture $i" 30 logged_at_least 'frame on screen after overlay shown' "$i"
  xdotool key ctrl+c
  wait_until "copy of capture $i" 30 logged_at_least 'copied [0-9]*x[0-9]* in\|is on the clipboard already' "$i"
  wait_until "overlay of capture $i gone" 30 overlay_gone
  if [[ "$checkpoints" == *" $i "* ]]; then
    sleep "$settle"
    measure "$i" >>"$work/figures"
  fi
done
kill -0 "$pid" 2>/dev/null || fail "the program ended during the soak"
written=$(grep -c 'copied [0-9]*x[0-9]* in' "$work/log")

python3 - "$work/figures" "$captures" "$written" "$work" <<'PY'
import collections, sys
rows = [list(map(int, line.split())) for line in open(sys.argv[1]) if line.strip()]
captures, written = int(sys.argv[2]), int(sys.argv[3])
print(f"soak: {captures} captures handed over and copied ({written} copies wrote a new PNG)")
head = ("captures", "RSS MB", "PSS MB", "fds", "threads", "children", "their RSS MB", "their PSS MB", "their fds", "their threads")
print(" ".join(f"{h:>13}" for h in head))
for r in rows:
    n, rss, pss, fds, thr, kids, krss, kpss, kfds, kthr = r
    print(" ".join(f"{v:>13}" for v in (n, f"{rss/1024:.1f}", f"{pss/1024:.1f}", fds, thr, kids, f"{krss/1024:.1f}", f"{kpss/1024:.1f}", kfds, kthr)))
def growth(a, b):
    span = b[0] - a[0]
    if span <= 0:
        return
    print(f"growth per capture, {a[0]} to {b[0]}: program RSS {(b[1]-a[1])/span:+.1f} KB, PSS {(b[2]-a[2])/span:+.1f} KB, "
          f"fds {(b[3]-a[3])/span:+.3f}, threads {(b[4]-a[4])/span:+.3f}; children RSS {(b[6]-a[6])/span:+.1f} KB, "
          f"PSS {(b[7]-a[7])/span:+.1f} KB, fds {(b[8]-a[8])/span:+.3f}, threads {(b[9]-a[9])/span:+.3f}")
growth(rows[0], rows[-1])
if len(rows) > 2:
    growth(rows[1], rows[-1])
def by_name(n):
    out = collections.defaultdict(lambda: [0, 0, 0])
    for line in open(f"{sys.argv[4]}/children-{n}"):
        name, rss, pss, *_ = line.split()
        out[name][0] += 1; out[name][1] += int(rss); out[name][2] += int(pss)
    return out
if len(rows) > 2:
    first, last = by_name(rows[1][0]), by_name(rows[-1][0])
    print(f"children by name, {rows[1][0]} to {rows[-1][0]} captures (count, RSS MB, PSS MB):")
    for name in sorted(last, key=lambda k: last[k][2] - first.get(k, [0, 0, 0])[2], reverse=True):
        a, b = first.get(name, [0, 0, 0]), last[name]
        print(f"  {name:<24} {a[0]} -> {b[0]}, RSS {a[1]/1024:.1f} -> {b[1]/1024:.1f}, PSS {a[2]/1024:.1f} -> {b[2]/1024:.1f}")
PY
