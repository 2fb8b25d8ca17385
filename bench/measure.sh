# Timing of whole commands for bench/run and bench/mt5_timing.sh (sourced,
# with $scratch set): wall time by bash's own clock ($EPOCHREALTIME, so no
# fork or exec of a clock sits inside a measurement) and peak memory by
# /usr/bin/time. The median of each measurement's runs lands in WALL[name]
# (seconds) and RSS[name] (KiB).
#
# Measurements that are compared with each other (a command and its floor, n
# and 2n of a growth factor) are taken in turns by measure_turns: run 1 of
# each, then run 2 of each, and so on. A shared machine drifts over seconds;
# taken in turns, the drift weighs on both sides of a ratio alike instead of
# on one.

declare -A WALL RSS SAMPLES_WALL SAMPLES_RSS

# One run of a command, its figures added to `name`'s samples.
# $_measure_prep (set by measure_turns' "prep=") names a command run before
# it, untimed, and its writes synced (a file removed or put in place, say).
# (The name carries a prefix: a caller's own variable must not turn into a
# step before every run.)
run_once() {  # name, command...
  local name=$1; shift
  if [ -n "${_measure_prep:-}" ]; then "$_measure_prep"; sync; fi
  # Output goes to a real file: GNU grep stops at the first match when it
  # writes to /dev/null, which would make it a meaningless floor.
  local t0=${EPOCHREALTIME//[!0-9]/} t1
  /usr/bin/time -f "%M" -o "$scratch/time.txt" "$@" >"$scratch/stdout.txt" 2>"$scratch/stderr.txt" || {
    echo "bench: $name failed:" >&2; cat "$scratch/stderr.txt" >&2; exit 1; }
  t1=${EPOCHREALTIME//[!0-9]/}
  SAMPLES_WALL[$name]+=" $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e6 }')"
  SAMPLES_RSS[$name]+=" $(tail -n 1 "$scratch/time.txt")"
}

median_of() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

settle() {  # name: its medians into WALL and RSS
  WALL[$1]=$(median_of <<<"${SAMPLES_WALL[$1]}")
  RSS[$1]=$(median_of <<<"${SAMPLES_RSS[$1]}")
}

measure() {  # name, command...   ($repeat runs)
  local name=$1; shift
  SAMPLES_WALL[$name]=""; SAMPLES_RSS[$name]=""
  for _ in $(seq 1 "$repeat"); do run_once "$name" "$@"; done
  settle "$name"
}

# Several measurements in turns, $repeat runs each. Each name is also the
# name of the array holding its command; an entry "prep=COMMAND" before a
# name runs COMMAND before each of that measurement's runs, untimed. (The
# locals carry a prefix: a local of the same name as a command's array
# would hide it.)
measure_turns() {  # [prep=COMMAND] name [[prep=COMMAND] name]...
  local _mt_names=() _mt_preps=() _mt_prep="" _mt_i _mt_run
  for _mt_i in "$@"; do
    if [[ $_mt_i == prep=* ]]; then _mt_prep=${_mt_i#prep=}; continue; fi
    _mt_names+=("$_mt_i"); _mt_preps+=("$_mt_prep"); _mt_prep=""
  done
  for _mt_i in "${!_mt_names[@]}"; do SAMPLES_WALL[${_mt_names[$_mt_i]}]=""; SAMPLES_RSS[${_mt_names[$_mt_i]}]=""; done
  for _mt_run in $(seq 1 "$repeat"); do
    for _mt_i in "${!_mt_names[@]}"; do
      local -n _mt_command=${_mt_names[$_mt_i]}
      [ ${#_mt_command[@]} -gt 0 ] || { echo "bench: ${_mt_names[$_mt_i]}: no command" >&2; exit 1; }
      _measure_prep=${_mt_preps[$_mt_i]} run_once "${_mt_names[$_mt_i]}" "${_mt_command[@]}"
      unset -n _mt_command
    done
  done
  for _mt_i in "${!_mt_names[@]}"; do settle "${_mt_names[$_mt_i]}"; done
}
