#!/usr/bin/env bash
# The desktop window's figures, in bench/run's table format, on a private
# Xvfb display:
#
#   window_start   from starting the program until its window is mapped,
#                  median of $WINDOW_STARTS start-ups (default 7)
#   cli_csv_p1     tallyfold-cli csv over the P1 reports, start to exit (the
#                  floor here)
#   window_csv_p1  the same export from the window: the P1 paths pasted into
#                  the report box through the clipboard, an output name, then
#                  Return; timed from the key press until the success popup
#                  is written (the popup log hook), so without the start-up.
#                  Each run in a fresh window; its CSV file must equal
#                  tallyfold-cli's. The two exports take turns, $REPEAT
#                  times each (default 5), the first of each pair
#                  alternating, and the medians are shown.
#
# Nothing polls while a clock runs: the map events come from xev watching
# the root window, the export's end is the popup log's time stamp, and the
# clocks are bash's own ($EPOCHREALTIME), so the measured program has the
# processor to itself.
#
# Inputs: the P1 folder made by bench/run ($BENCH_DIR/p1, default
# /tmp/tallyfold-bench/p1; $P1_DIR overrides). Builds in Release
# (build-release/) like bench/run, which calls this script at its end.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --on-private-display ]; then
  for tool in xvfb-run xdotool xclip xev xprop stdbuf; do
    command -v "$tool" >/dev/null || { echo "window_timing: $tool missing (scripts/setup installs it)" >&2; exit 1; }
  done
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --on-private-display
fi

BUILD_DIR=build-release BUILD_TYPE=Release bash scripts/build tallyfold tallyfold-cli >/dev/null
app=$PWD/build-release/app/tallyfold
cli=$PWD/build-release/cli/tallyfold-cli
scratch=${BENCH_DIR:-/tmp/tallyfold-bench}
p1=${P1_DIR:-$scratch/p1}
repeat=${REPEAT:-5}
starts=${WINDOW_STARTS:-7}
mapfile -t P1 < <(find "$p1" -maxdepth 1 -type f -name '*.htm*' | sort)
[ ${#P1[@]} -gt 0 ] || { echo "window_timing: no reports in $p1 (bench/run makes them)" >&2; exit 1; }

work=$(mktemp -d /tmp/tallyfold-window-timing-XXXXXX)
win_pid="" clip_pid="" xev_pid=""
cleanup() {
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
  if [ -n "$win_pid" ]; then kill "$win_pid" 2>/dev/null; wait "$win_pid" 2>/dev/null; fi || true
  [ -n "$xev_pid" ] && kill "$xev_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
die() { echo "window_timing: $*" >&2; exit 1; }

# The program opens the written file: a stand-in opener that does nothing.
mkdir -p "$work/fakebin" "$work/out"
printf '#!/bin/sh\n' > "$work/fakebin/xdg-open"
chmod +x "$work/fakebin/xdg-open"

# The clock is read without a subshell: a fork per reading costs milliseconds
# on a busy virtual machine, and the start-up clock is read once per event.
now_us() { local t=$EPOCHREALTIME; printf -v "$1" '%s' "${t//[!0-9]/}"; }
seconds() { awk -v n="$1" 'BEGIN {printf "%.3f", n / 1e6}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }
# Processor time of all threads of a process so far, in microseconds.
cpu_us() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {printf "%d", s / 1000}'; }

# Structure events of the root window, one per few lines, as they happen.
mkfifo "$work/xev"
stdbuf -oL xev -root -event substructure > "$work/xev" 2>/dev/null &
xev_pid=$!
exec {xev_fd}< "$work/xev"
sleep 0.5  # xev selects its events

# Reads events until a window is mapped, at most $1 seconds; sets $mapped_us.
wait_map() {
  local now end line
  now_us now; end=$(( now + $1 * 1000000 ))
  while IFS= read -r -t "$1" -u "$xev_fd" line; do
    if [[ $line == MapNotify* ]]; then now_us mapped_us; return 0; fi
    now_us now; (( now < end )) || return 1
  done
  return 1
}
drain_events() { while IFS= read -r -t 0.05 -u "$xev_fd" _; do :; done; }
# Like wait_map, but a job's progress window, mapped while the export runs,
# doesn't count: xev names the mapped window on the line after the event's.
wait_map_but_progress() {
  local line window
  while wait_map "$1"; do
    IFS= read -r -t 1 -u "$xev_fd" line || return 1
    window=${line##*window }; window=${window%%,*}
    xprop -id "$window" WM_CLASS 2>/dev/null | grep -q TallyfoldProgress || return 0
  done
  return 1
}

# Starts a fresh window (popups logged into a fresh folder); sets $win_pid,
# $win_wid and $start_us, the microseconds until the window was mapped.
start_window() {
  rm -rf "$work/popups"; mkdir -p "$work/popups"
  drain_events
  local t0; now_us t0
  (cd "$work" && PATH="$work/fakebin:$PATH" TALLYFOLD_POPUP_LOG_DIR="$work/popups" exec "$app") &
  win_pid=$!
  wait_map 10 || die "the window was not mapped"
  start_us=$(( mapped_us - t0 ))
  win_wid=$(xdotool search --onlyvisible --name '^Tallyfold - CSV' | head -1)
  [ -n "$win_wid" ] || die "the mapped window is not the program's"
}
stop_window() {
  kill "$win_pid" 2>/dev/null || true
  wait "$win_pid" 2>/dev/null || true
  win_pid=""
}
keys() { timeout 5 xdotool windowfocus --sync "$win_wid"; xdotool key --delay 20 "$@"; }

# --- start-up -------------------------------------------------------------------
start_s=() start_kb=()
for _ in $(seq 1 "$starts"); do
  start_window
  start_s+=("$(seconds "$start_us")")
  start_kb+=("$(peak_kb "$win_pid")")
  stop_window
done

# --- the P1 export ----------------------------------------------------------------
printf '%s\n' "${P1[@]}" > "$work/paths.txt"
cli_s=() cli_kb=() win_s=() win_kb=() cli_cpu=() win_cpu=() rows=""

cli_export() {
  rm -f "$work/out/cli.csv"
  local t0 t1 m u s
  now_us t0
  /usr/bin/time -f "%M %U %S" -o "$work/time.txt" "$cli" csv -o "$work/out/cli.csv" "${P1[@]}" >/dev/null 2>"$work/cli.txt" ||
    die "tallyfold-cli failed: $(cat "$work/cli.txt")"
  now_us t1
  cli_s+=("$(seconds $(( t1 - t0 )))")
  read -r m u s < "$work/time.txt"
  cli_kb+=("$m")
  cli_cpu+=("$(awk -v u="$u" -v s="$s" 'BEGIN {printf "%.3f", u + s}')")
  rows=$(sed -n 's/^\([0-9]*\) rows -> .*/\1/p' "$work/cli.txt")
}

window_export() {
  rm -f "$work/out/window.csv"
  # The report box has the focus at start.
  start_window
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
  xclip -quiet -selection clipboard -i "$work/paths.txt" 2>/dev/null &
  clip_pid=$!
  until timeout 2 xclip -o -selection clipboard 2>/dev/null | cmp -s - "$work/paths.txt"; do sleep 0.05; done
  keys ctrl+v ctrl+Tab Tab
  timeout 10 xdotool windowfocus --sync "$win_wid"
  xdotool type --delay 5 -- "$work/out/window.csv"
  # The Return key comes from an xdotool that is already running and reads
  # its commands from a pipe, so its own start-up stays off the clock.
  rm -f "$work/keys"; mkfifo "$work/keys"
  xdotool - < "$work/keys" &
  local key_pid=$! c0 t0 t1 log
  exec {key_fd}> "$work/keys"
  echo "windowfocus --sync $win_wid" >&"$key_fd"
  sleep 0.5  # the pasted list and the typed name are handled before the clock starts
  drain_events
  c0=$(cpu_us "$win_pid")
  now_us t0
  echo "key Return" >&"$key_fd"
  wait_map_but_progress 600 || die "no popup after the export"
  exec {key_fd}>&-
  wait "$key_pid" || true
  log=$work/popups/popup-001.txt
  for _ in $(seq 1 100); do [ -s "$log" ] && break; sleep 0.01; done
  [ -s "$log" ] || die "the popup was not logged"
  t1=$(stat -c %.6Y "$log"); t1=${t1//[!0-9]/}
  [ "$(head -n 1 "$log")" = "結果" ] || die "the export failed: $(cat "$log")"
  win_kb+=("$(peak_kb "$win_pid")")
  win_cpu+=("$(seconds $(( $(cpu_us "$win_pid") - c0 )))")
  win_s+=("$(seconds $(( t1 - t0 )))")
  stop_window
}

# The two take turns, and which goes first alternates, so that neither is
# always the one that writes right after the other.
for round in $(seq 1 "$repeat"); do
  if (( round % 2 )); then cli_export; window_export; else window_export; cli_export; fi
  grep -qF "： $(printf '%s' "$rows" | rev | sed 's/\([0-9]\{3\}\)/\1,/g; s/,$//' | rev) 行" "$work/popups/popup-001.txt" ||
    die "row count differs from tallyfold-cli's ($rows): $(cat "$work/popups/popup-001.txt")"
  cmp -s "$work/out/window.csv" "$work/out/cli.csv" || die "the window's CSV file differs from tallyfold-cli's"
done

# --- table ------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
row() {  # name, wall s, peak kB, floor name, floor wall, floor kB, note
  local rw="-" rm="-"
  if [ "$4" != "-" ]; then rw=$(ratio "$2" "$5"); rm=$(ratio "$3" "$6"); fi
  printf '| %-18s | %8.3f | %8.1f | %-12s | %6s | %6s | %s |\n' "$1" "$2" "$(awk -v k="$3" 'BEGIN{print k/1024}')" "$4" "$rw" "$rm" "$7"
}
ws=$(median "${start_s[@]}") wk=$(median "${start_kb[@]}")
cs=$(median "${cli_s[@]}") ck=$(median "${cli_kb[@]}")
xs=$(median "${win_s[@]}") xk=$(median "${win_kb[@]}")
echo
echo "Window: P1 ${#P1[@]} files, $(du -cm "${P1[@]}" | tail -n 1 | cut -f1) MB, $rows rows;" \
     "start-up median of $starts, exports median of $repeat"
echo "start-ups: ${start_s[*]} s; exports: window ${win_s[*]} s, tallyfold-cli ${cli_s[*]} s"
echo "processor time of the exports (medians): window $(median "${win_cpu[@]}") s, tallyfold-cli $(median "${cli_cpu[@]}") s"
echo
echo "| measurement        | wall s   | peak MB  | floor        | time x | mem x  | target |"
echo "|--------------------|----------|----------|--------------|--------|--------|--------|"
row window_start "$ws" "$wk" - - - "mapped < 0.5 s"
row cli_csv_p1 "$cs" "$ck" - - - "floor"
row window_csv_p1 "$xs" "$xk" cli_csv_p1 "$cs" "$ck" "time <= 1x tallyfold-cli (Return to popup)"
