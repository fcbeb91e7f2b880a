# shellcheck shell=bash
# What the screen benchmarks share (bench/print_to_screen.sh, bench/capture_to_file.sh): the
# probe, the busy desktop, a fresh home for each program, and the run over the screen sizes.
# Sourced, not run.
bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Builds the probe into $1.
build_probe() { cc -O2 -o "$1/screen_probe" "$bench_dir/screen_probe.c" -lX11 -lXext -lXtst; }

# Draws a busy desktop at the display's size into $1 and shows it as the root window's picture:
# a plasma wallpaper (nowhere dark) with prose in a light window and text in a dark one.
show_desktop() {
  local size w h t1 t2
  size=$(xdpyinfo | awk '/dimensions:/ {print $2; exit}')
  w=${size%x*} h=${size#*x}
  t1=$(sed 's/%/%%/g' /usr/share/common-licenses/GPL-3 | head -80)
  t2=$(sed 's/%/%%/g' /usr/share/common-licenses/Apache-2.0 | head -90)
  /usr/bin/convert -size $((w / 4))x$((h / 4)) -seed 7 plasma:fractal -resize "${w}x${h}!" +level 30%,100% -depth 8 \
    \( -size $((w * 2 / 5))x$((h / 2)) xc:'#f6f6f4' -font DejaVu-Sans -pointsize $((w / 150)) \
       -fill '#222' -annotate +16+28 "$t1" \) -geometry +$((w / 12))+$((h / 8)) -composite \
    \( -size $((w / 3))x$((h * 3 / 5)) xc:'#1e1f24' -font DejaVu-Sans-Mono -pointsize $((w / 160)) \
       -fill '#9fe0a0' -annotate +16+24 "$t2" \) -geometry +$((w * 3 / 5))+$((h / 4)) -composite "$1" &&
    { display -window root "$1" 2>/dev/null || true; }  # it sets the picture, then answers 1
}

# A fresh home under $1 for one program.
fresh_home() {
  export HOME=$1 XDG_DATA_HOME=$1/data XDG_CONFIG_HOME=$1/config XDG_CACHE_HOME=$1/cache
  export XDG_RUNTIME_DIR=$1/runtime
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/com.dravel.tessarune" && chmod 700 "$XDG_RUNTIME_DIR"
  echo '{"onboarded": true}' >"$XDG_DATA_HOME/com.dravel.tessarune/settings.json"
}

# Ends a process we started: TERM, then KILL after three seconds.
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# The script's whole run, given its arguments: with --measure first, its own `measure` for one
# size on the display it was given; otherwise [program] [count] (build/tessarune, 10): the probe
# is built, and each size measured by the script again on an Xvfb of its own, its figures told by
# the Python report read from standard input. NAME names the work folder; PEER must be installed.
#   run_sizes NAME PEER "$@" <<'PY' ... PY
run_sizes() {
  local name=$1 peer=$2 report program count size
  shift 2
  if [ "${1:-}" = --measure ]; then shift; measure "$@"; exit; fi
  report=$(cat)
  program=$(realpath "${1:-build/tessarune}")
  count=${2:-10}
  work=$(mktemp -d "/tmp/$name.XXXXXX")  # global: the EXIT trap reads it
  trap 'rm -rf "$work"' EXIT
  command -v "$peer" >/dev/null || { echo "$peer is missing: apt-get install -y $peer" >&2; exit 1; }
  build_probe "$work" || exit 1
  for size in 1920x1080 3840x2160; do
    mkdir -p "$work/$size" && cp "$work/screen_probe" "$work/$size/"
    "$bench_dir/../scripts/with-xvfb" --size "$size" "$0" --measure "$program" "$count" "$work/$size" \
      >"$work/$size/figures" 2>"$work/$size/stderr"
    grep -h "screen_probe:" "$work/$size/stderr"
    python3 - "$size" "$work/$size/figures" <<<"$report"
  done
}
