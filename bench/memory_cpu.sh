#!/usr/bin/env bash
# What the program costs while it waits in the tray and around a capture, beside flameshot's
# daemon doing the same: memory (PSS of the program and all its child processes, the web
# engine's included) idle and after N captures, the CPU time one capture takes across those
# processes, and, idle, the program's thread count, its CPU time and its wake-ups (context
# switches of every thread) over a wait. PSS shares library pages among every process that maps
# them, other programs' included, so the private memory is printed beside it. The PSS of each
# kind of process (the program, its web and network processes, the sandbox's) follows the table.
# A capture is PrintScreen pressed with xdotool (`flameshot gui` for the peer), a pause, then
# Escape. Each program runs in a fresh home, started once before the measured start so that
# nothing is a first start.
# Run on an X server of its own:
#   scripts/with-xvfb bench/memory_cpu.sh [program] [idle seconds, 60] [captures, 20]
set -euo pipefail
program=$(realpath "${1:-build/tessarune}")
idle_seconds=${2:-60}
captures=${3:-20}
settle=15  # seconds after a start before anything is measured (start-up work has ended)
tick_ms=$((1000 / $(getconf CLK_TCK)))
root=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$root"' EXIT

fresh_home() {
  local home=$root/$1
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
  export XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/com.dravel.tessarune" "$XDG_CONFIG_HOME/flameshot"
  chmod 700 "$XDG_RUNTIME_DIR"
  echo '{"onboarded": true}' >"$XDG_DATA_HOME/com.dravel.tessarune/settings.json"
  printf '[General]\nshowStartupLaunchMessage=false\nshowHelp=false\ncheckForUpdates=false\nshowDesktopNotification=false\nstartupLaunch=false\n' \
    >"$XDG_CONFIG_HOME/flameshot/flameshot.ini"
}

# The process and every process below it.
tree() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END { for (p in parent) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root) print p } }'
}
sum() { awk '{ s += $1 } END { print s + 0 }'; }
pss_mb() {
  for p in $(tree "$1"); do awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || true; done |
    sum | awk '{ printf "%.1f", $1 / 1024 }'
}
uss_mb() {  # private pages only: unlike PSS, not lowered by other programs mapping the same libraries
  for p in $(tree "$1"); do
    awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s + 0 }' "/proc/$p/smaps_rollup" 2>/dev/null || true
  done | sum | awk '{ printf "%.1f", $1 / 1024 }'
}
pss_parts() {  # "name MB" for each kind of process of the tree, by its command name
  for p in $(tree "$1"); do
    awk -v name="$(cat "/proc/$p/comm" 2>/dev/null)" '/^Pss:/ { print name, $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || true
  done | awk '{ s[$1] += $2 } END { for (n in s) printf "%s %.1f\n", n, s[n] / 1024 }' | sort
}
cpu_ms() {  # user + system time of the live processes of the tree
  for p in $(tree "$1"); do sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | awk '{ print $12 + $13 }' || true; done |
    sum | awk -v t="$tick_ms" '{ print $1 * t }'
}
switches() {  # "thread switches" for every thread of the tree
  for p in $(tree "$1"); do
    for t in /proc/"$p"/task/*; do
      awk -v t="${t##*/}" '/ctxt_switches/ { s += $2 } END { print t, s + 0 }' "$t/status" 2>/dev/null || true
    done
  done
}
wakeups_per_s() {  # from two `switches` lists: the threads alive at both times, per second
  awk -v s="$3" 'NR == FNR { before[$1] = $2; next } ($1 in before) { d += $2 - before[$1] }
    END { printf "%.1f", d / s }' "$1" "$2"
}
threads() { awk '/^Threads:/ { print $2 }' "/proc/$1/status"; }
tree_threads() { for p in $(tree "$1"); do threads "$p" 2>/dev/null || true; done | sum; }

# capture_once NAME: one capture with the program's own trigger, cancelled after $2 seconds.
capture_once() {
  local wait=$2
  if [ "$1" = tessarune ]; then
    xdotool key Print
    sleep "$wait"
    xdotool key Escape
  else
    # The client only hands the request to the daemon; its own time is added to the figure.
    (flameshot gui >/dev/null 2>&1; times >"$root/client_times") &
    local client=$!
    sleep "$wait"
    xdotool key Escape
    wait "$client" || true
  fi
}
client_ms() {  # the CPU time of the last flameshot client, from the shell's `times`
  [ -f "$root/client_times" ] || { echo 0; return; }
  tail -1 "$root/client_times" | awk '{
    t = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); t += a[1] * 60000 + a[2] * 1000 } printf "%d", t }'
}

start() {
  if [ "$1" = tessarune ]; then
    "$program" >/dev/null 2>&1 &
  else
    flameshot >/dev/null 2>&1 &
  fi
  pid=$!
}
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  sleep 1
}

declare -A result
measure() {
  local name=$1
  fresh_home "$name"
  start "$name"  # the first start, then a capture so that every cache is written once
  sleep "$settle"
  capture_once "$name" 1.5
  sleep 1
  stop

  start "$name"
  sleep "$settle"
  result[$name.pss_idle]=$(pss_mb "$pid")
  result[$name.uss_idle]=$(uss_mb "$pid")
  pss_parts "$pid" >"$root/$name.parts_idle"
  result[$name.threads]=$(threads "$pid")
  result[$name.tree_threads]=$(tree_threads "$pid")
  local cpu0
  cpu0=$(cpu_ms "$pid")
  switches "$pid" >"$root/switches0"
  sleep "$idle_seconds"
  result[$name.idle_cpu]=$(($(cpu_ms "$pid") - cpu0))
  switches "$pid" >"$root/switches1"
  result[$name.wakeups]=$(wakeups_per_s "$root/switches0" "$root/switches1" "$idle_seconds")

  rm -f "$root/client_times"
  cpu0=$(cpu_ms "$pid")
  capture_once "$name" 2.5
  sleep 1
  result[$name.capture_cpu]=$(($(cpu_ms "$pid") - cpu0 + $(client_ms)))

  for _ in $(seq "$captures"); do
    capture_once "$name" 1.5
    sleep 0.5
  done
  sleep 3
  result[$name.pss_after]=$(pss_mb "$pid")
  result[$name.uss_after]=$(uss_mb "$pid")
  pss_parts "$pid" >"$root/$name.parts_after"
  stop
}

measure tessarune
if command -v flameshot >/dev/null 2>&1; then measure flameshot; fi

row() {  # label key unit
  local t=${result[tessarune.$2]} f=${result[flameshot.$2]:-}
  if [ -n "$f" ]; then
    printf '%-40s %10s %10s %8s\n' "$1 ($3)" "$t" "$f" "$(awk -v a="$t" -v b="$f" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
  else
    printf '%-40s %10s %10s %8s\n' "$1 ($3)" "$t" "-" "-"
  fi
}
printf '%-40s %10s %10s %8s\n' "" tessarune flameshot ratio
row "PSS idle" pss_idle MB
row "PSS after $captures captures" pss_after MB
row "private (USS) idle" uss_idle MB
row "private (USS) after $captures captures" uss_after MB
row "CPU of one capture" capture_cpu ms
row "threads idle, main process" threads count
row "threads idle, all processes" tree_threads count
row "CPU idle over ${idle_seconds} s" idle_cpu ms
row "wake-ups idle, all processes" wakeups "/s"
for name in tessarune flameshot; do
  [ -f "$root/$name.parts_idle" ] || continue
  printf '\n%s, PSS of each kind of process (MB): idle, after %s captures\n' "$name" "$captures"
  join -a 1 -a 2 -e - -o 0,1.2,2.2 "$root/$name.parts_idle" "$root/$name.parts_after" |
    awk '{ printf "  %-24s %10s %10s\n", $1, $2, $3 }'
done
