# Sourced by the set-up, build and run scripts: which Windows build this
# machine runs its Windows suite with.
#   PICTAVO_I386_RUNS      yes when the kernel runs i386 programs (found once
#                          per build folder, kept in build/machine.env)
#   PICTAVO_WINDOWS_SUITE  win32 where 32-bit programs run, win64 (the 64-bit
#                          test build under 64-bit Wine) where they do not,
#                          or anywhere when PICTAVO_FORCE_WIN64=1
# The 32-bit build is built and checked as files in every case: it is what
# ships.
PICTAVO_MACHINE_ENV="$ROOT/build/machine.env"

pictavo_probe_i386() {
  # Three instructions (exit 0) as an i386 ELF program: a kernel without
  # 32-bit support refuses to start it ("Exec format error").
  local dir rc=1
  dir="$(mktemp -d)"
  printf '.globl _start\n_start:\nmovl $1, %%eax\nxorl %%ebx, %%ebx\nint $0x80\n' > "$dir/probe.s"
  if as --32 "$dir/probe.s" -o "$dir/probe.o" 2>/dev/null && ld -m elf_i386 "$dir/probe.o" -o "$dir/probe" 2>/dev/null; then
    "$dir/probe" 2>/dev/null && rc=0
  else
    echo "windows-suite: cannot assemble the i386 probe (binutils missing?)" >&2
    rm -rf "$dir"
    return 2
  fi
  rm -rf "$dir"
  return $rc
}

if [[ -f "$PICTAVO_MACHINE_ENV" ]]; then
  source "$PICTAVO_MACHINE_ENV"
fi
if [[ -z "${PICTAVO_I386_RUNS:-}" ]]; then
  pictavo_probe_rc=0
  pictavo_probe_i386 || pictavo_probe_rc=$?
  case $pictavo_probe_rc in
    0) PICTAVO_I386_RUNS=yes ;;
    1) PICTAVO_I386_RUNS=no ;;
    *) return 1 ;;
  esac
  mkdir -p "$ROOT/build"
  printf 'PICTAVO_I386_RUNS=%s\n' "$PICTAVO_I386_RUNS" > "$PICTAVO_MACHINE_ENV"
fi
if [[ "$PICTAVO_I386_RUNS" == yes && "${PICTAVO_FORCE_WIN64:-0}" != 1 ]]; then
  PICTAVO_WINDOWS_SUITE=win32
else
  PICTAVO_WINDOWS_SUITE=win64
fi
export PICTAVO_I386_RUNS PICTAVO_WINDOWS_SUITE
