# Shell helpers shared by the window's end-to-end scripts (sourced).

# Polls a command (every 50 ms) until it succeeds; fails after $1 seconds.
wait_for() {
  local limit=$1; shift
  local end=$(( $(date +%s%N) + limit * 1000000000 ))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.05
  done
}
