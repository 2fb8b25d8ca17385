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
