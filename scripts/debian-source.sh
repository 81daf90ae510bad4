# Sourced by the scripts that cross-build a library for the Windows builds
# from Debian's source package: the architecture check and the unpacking.

# Ends the script with a usage error unless ARCH is one the Windows builds use.
require_mingw_arch() { # SCRIPT ARCH
  case "$2" in
    i686 | x86_64) ;;
    *) echo "$1: unknown architecture $2" >&2; exit 2 ;;
  esac
}

# Unpacks Debian's source package PACKAGE into DIR/src. apt-get source needs
# deb-src entries: they mirror the Debian deb entries this machine already
# uses, so that no archive address is written down here.
unpack_debian_source() { # PACKAGE DIR
  local list=/etc/apt/sources.list.d/pictavo-deb-src.sources
  if [[ ! -f $list ]]; then
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$list"
    elif [[ -f /etc/apt/sources.list ]]; then
      grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' \
        >/etc/apt/sources.list.d/pictavo-deb-src.list
      touch "$list"
    fi
    apt-get update || true
  fi
  (cd "$2" && apt-get source --download-only "$1" >/dev/null && dpkg-source --no-check -x "$1"_*.dsc src >/dev/null)
}
