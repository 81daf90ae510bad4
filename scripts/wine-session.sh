# Sourced by the run scripts: one Wine prefix for this run in a temporary
# folder, booted once, with its wineserver kept alive until the run ends.
PICTAVO_WINE_DIR="$(mktemp -d "${TMPDIR:-/tmp}/pictavo-wine.XXXXXX")"
export WINEPREFIX="$PICTAVO_WINE_DIR/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true
wineserver -p 2>/dev/null || true
pictavo_wine_cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$PICTAVO_WINE_DIR"
}
trap pictavo_wine_cleanup EXIT
