#!/usr/bin/env bash
# Shortcut to screen, as the overlay page reports it (timings.json, "shortcutToScreen"): the real
# program in a fresh home, PrintScreen pressed N times with xdotool, each capture cancelled with
# Escape. Prints every sample, then the median and the slowest, beside the time `import -window
# root` takes to read the same screen once (a peer program's plain grab, no overlay at all).
# Run on an X server of its own: scripts/with-xvfb bench/shortcut_to_screen.sh [program] [presses]
set -euo pipefail
program=$(realpath "${1:-build/tessarune}")
presses=${2:-10}
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/runtime
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/com.dravel.tessarune" && chmod 700 "$XDG_RUNTIME_DIR"
echo '{"onboarded": true}' > "$XDG_DATA_HOME/com.dravel.tessarune/settings.json"

"$program" 2>/dev/null &
pid=$!
sleep 3
for _ in $(seq "$presses"); do
  xdotool key Print
  sleep 1.5
  xdotool key Escape
  sleep 0.7
done

python3 - "$XDG_DATA_HOME/com.dravel.tessarune/timings.json" <<'PY'
import json, statistics, sys
samples = json.load(open(sys.argv[1])).get("shortcutToScreen", [])
print("shortcut to screen (ms):", " ".join(str(s) for s in samples))
if samples:
    print(f"median {statistics.median(samples)} ms, slowest {max(samples)} ms, {len(samples)} presses")
PY
start=$(date +%s%N)
import -window root "$home/import.png"
echo "import -window root: $(( ($(date +%s%N) - start) / 1000000 )) ms"
