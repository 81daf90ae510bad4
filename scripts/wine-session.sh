# Sourced by the run scripts: one Wine prefix for this run in a temporary
# folder, booted once, with its wineserver kept alive until the run ends, and
# an Xvfb display for the windows the plug-in and the harness show.
PICTAVO_WINE_DIR="$(mktemp -d "${TMPDIR:-/tmp}/pictavo-wine.XXXXXX")"
export WINEPREFIX="$PICTAVO_WINE_DIR/prefix"
export WINEDEBUG=-all
# No debugger: a program that crashes ends at once and its test fails, where
# Wine's debugger would wait for ever and turn the crash into a hang.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
PICTAVO_XVFB_PID=""
if [[ -z "${DISPLAY:-}" ]] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 120); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      PICTAVO_XVFB_PID=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
      break
    fi
  done
fi
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true
# Xvfb runs no window manager: unmanaged windows close at once instead of
# waiting for one.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
wineserver -p 2>/dev/null || true
pictavo_wine_cleanup() {
  wineserver -k 2>/dev/null || true
  [[ -n "$PICTAVO_XVFB_PID" ]] && kill "$PICTAVO_XVFB_PID" 2>/dev/null || true
  rm -rf "$PICTAVO_WINE_DIR"
}
trap pictavo_wine_cleanup EXIT
