# Shell helpers for running the Windows programs under Wine (sourced).
# Need WINE, WINESERVER and WINEPREFIX.

# Makes $WINEPREFIX ready, creating it when new, with Wine's crash debugger
# turned off. With the debugger (winedbg) a program that crashes ends with
# status 0 once the debugger has printed its report, so a crash would pass
# for success; without it the program ends with the exception's code as on
# Windows (0xC0000005, an access violation, is status 5 in the shell).
# Wine's "Unhandled page fault ..." line still goes to standard error.
wine_prefix_ready() {
  [ -f "$WINEPREFIX/system.reg" ] || "$WINE" wineboot --init >/dev/null 2>&1
  "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1
  "$WINESERVER" -w
}

# Runs "$WINE" ARGS... with standard output to OUT and standard error to ERR
# and returns its status. A run that fails without a word (a status other
# than 0, nothing on either stream) is run once more: every failure of our
# programs says what failed, and such a run has been seen, once in about 150,
# when Wine itself failed to start the program. A second silent failure
# stands. Each rerun is told on standard error.
# Usage: wine_run OUT ERR ARGS...
wine_run() {
  local out=$1 err=$2 status=0; shift 2
  "$WINE" "$@" > "$out" 2> "$err" || status=$?
  if [ "$status" != 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "wine_run: $* ended with status $status and said nothing; run again" >&2
    status=0
    "$WINE" "$@" > "$out" 2> "$err" || status=$?
  fi
  return "$status"
}
