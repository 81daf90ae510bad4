#!/usr/bin/env bash
# Runs a Windows program under Wine. The test scripts create one prefix per run
# and export WINEPREFIX; a direct call without one gets a per-user prefix.
# A 64-bit program (PE machine x86-64) is started with the 64-bit loader
# itself, so that it runs the same whether or not 32-bit Wine is installed.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
if [[ -z "${WINEPREFIX:-}" ]]; then
  export WINEPREFIX="${TMPDIR:-/tmp}/pictavo-wine-$(id -u)"
fi
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
loader=wine
# e_lfanew at 0x3C, then "PE\0\0" and the machine field (0x8664: x86-64).
if [[ -f "$1" && -x /usr/lib/wine/wine64 ]]; then
  pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  if [[ -n "$pe" ]] && [[ "$(od -An -tx2 -j$((pe + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')" == 8664 ]]; then
    loader=/usr/lib/wine/wine64
    export WINELOADER=$loader
  fi
fi
# PICTAVO_WINE_LOCALE runs the program in that locale (and so in its ANSI
# code page); set through env so that no shell tries to load a locale that
# this system need not have installed.
if [[ -n "${PICTAVO_WINE_LOCALE:-}" ]]; then
  exec env LC_ALL="$PICTAVO_WINE_LOCALE" LANG="$PICTAVO_WINE_LOCALE" "$loader" "$@"
fi
exec "$loader" "$@"
