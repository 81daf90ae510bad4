#!/usr/bin/env bash
# Runs a Windows program under Wine. The test scripts create one prefix per run
# and export WINEPREFIX; a direct call without one gets a per-user prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [[ -z "${WINEPREFIX:-}" ]]; then
  export WINEPREFIX="${TMPDIR:-/tmp}/pictavo-wine-$(id -u)"
fi
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
exec wine "$@"
