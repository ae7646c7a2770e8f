#!/usr/bin/env bash
# Runs the opener's Windows test programs under Wine. The only place that knows about Wine.
#   wine-run.sh [--wow64] STATE_DIR setup [SCRATCH]   new throwaway prefix + Xvfb display (once per
#                                                     run); empties the tests' scratch folder SCRATCH
#   wine-run.sh [--wow64] STATE_DIR run EXE [ARGS...] runs EXE there (sets up first when needed)
#   wine-run.sh [--wow64] STATE_DIR cleanup           stops wineserver, Xvfb and stray host servers;
#                                                     removes the prefix
# Without --wow64 the prefix is 64-bit only: 32-bit programs cannot start in it. With --wow64 it
# also runs 32-bit programs (the i686 opener): wine32 under QEMU's user-mode emulator, which
# scripts/install-deps registers with binfmt_misc.
set -uo pipefail
wow64=0
if [[ ${1:-} == --wow64 ]]; then wow64=1; shift; fi
state=${1:?state dir}; cmd=${2:?setup, run or cleanup}; shift 2
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
binfmt_i386=/proc/sys/fs/binfmt_misc/qemu-i386

wine_env() {
  export WINEPREFIX="$state/prefix" WINEDEBUG=-all WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
  export DISPLAY=":$(cat "$state/display")"
  # Host servers started by the tests record their pid under this folder.
  export OPENER_WINE_STATE_DIR="$state"
  if [[ $wow64 == 1 ]]; then
    # The whole 32-bit address space for the emulated process: without the preloader, 32-bit
    # Wine under QEMU needs it for the shared user data ("failed to map the shared user data:
    # c0000018"); with the preloader it is kept as the measured recipe.
    export QEMU_RESERVED_VA=0xffff0000
    unset QEMU_CPU
  else
    # Once the i386 emulator is registered, wineboot also sets up a 32-bit side in every new
    # prefix, under emulation: slower, and it adds the VC90 runtime's side-by-side folder
    # (winsxs\x86_microsoft.vc90.crt_*), which makes the runtime count as installed where the
    # x86_64 scenarios expect it missing. A CPU model QEMU does not know makes every 32-bit
    # start fail at once, so this prefix stays 64-bit only, as on a machine without the emulator.
    export QEMU_CPU=no-32-bit-programs-in-this-prefix
  fi
}

# The 32-bit runs must never be skipped quietly: fail with what is missing.
check_wow64_host() {
  local missing=()
  [[ -x /usr/lib/wine/wine ]] || missing+=("wine32:i386 (/usr/lib/wine/wine)")
  # Without the preloader every 32-bit start costs a minute of emulated address-space probing.
  [[ -x /usr/lib/wine/wine-preloader ]] || missing+=("wine32-preloader:i386")
  [[ -x /usr/bin/qemu-i386-static ]] || missing+=("qemu-user-static")
  grep -qx enabled "$binfmt_i386" 2>/dev/null || missing+=("the i386 binfmt_misc handler ($binfmt_i386)")
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "wine-run: 32-bit programs cannot run here; missing: ${missing[*]}." >&2
    echo "wine-run: run scripts/install-deps as root (make test does)." >&2
    return 1
  fi
}

cleanup() {
  [[ -d $state ]] || return 0
  if [[ -d $state/prefix ]]; then
    # The old wineserver must be gone before its prefix is removed and made again.
    WINEPREFIX="$state/prefix" "$wineserver" -k >/dev/null 2>&1 || true
    WINEPREFIX="$state/prefix" "$wineserver" -w >/dev/null 2>&1 || true
  fi
  # Host servers started by tests record their pid here (they also exit on their own when idle).
  for f in "$state"/pids/*.pid "$state"/xvfb.pid; do
    [[ -f $f ]] || continue
    pid=$(cat "$f" 2>/dev/null)
    [[ $pid =~ ^[0-9]+$ ]] && kill "$pid" >/dev/null 2>&1
    rm -f "$f"
  done
  rm -rf "$state/prefix" "$state/display"
}

# Drops the logical DPI a test set for the processes it started (display_scale_test), so every
# test program starts at the default 96 DPI even after one was ended before it could restore it.
# Wine keeps the user's registry in user.reg; the server must be down while it is edited.
reset_display_scale() {
  local reg=$state/prefix/user.reg
  [[ -f $reg ]] || return 0
  grep -q '^"LogPixels"=' "$reg" || return 0
  awk '/^\[/ { desktop = ($0 ~ /^\[Control Panel\\\\Desktop\] /) }
       !(desktop && /^"LogPixels"=/)' "$reg" >"$reg.tmp" && mv -f "$reg.tmp" "$reg"
}

# Waits (at most 10 minutes) until no 32-bit program of this prefix runs under the emulator.
wait_for_32bit_programs() {
  local pid busy
  for _ in $(seq 600); do
    busy=0
    for pid in $(pgrep -f '^/usr/bin/qemu-i386-static '); do
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$state/prefix" && busy=1
    done
    [[ $busy == 0 ]] && return 0
    sleep 1
  done
}

setup() {
  cleanup
  if [[ $wow64 == 1 ]]; then check_wow64_host || return 1; fi
  mkdir -p "$state/pids" "$state/prefix"
  : >"$state/display"
  setsid Xvfb -displayfd 5 -nolisten tcp -screen 0 1280x1024x24 5>"$state/display" \
    </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do [[ -s $state/display ]] && break; sleep 0.1; done
  if [[ ! -s $state/display ]]; then echo "wine-run: Xvfb did not start" >&2; return 1; fi
  tr -d '\n' <"$state/display" >"$state/display.tmp" && mv "$state/display.tmp" "$state/display"
  wine_env
  setsid "$wineserver" -p </dev/null >/dev/null 2>&1
  if ! "$wine" wineboot -i </dev/null >"$state/wineboot.log" 2>&1; then
    echo "wine-run: wineboot failed, see $state/wineboot.log" >&2; return 1
  fi
  if [[ $wow64 == 1 ]]; then
    # wineboot returns while the 32-bit side still registers its components in the background.
    wait_for_32bit_programs
    if [[ ! -f $state/prefix/drive_c/windows/syswow64/kernel32.dll ]]; then
      echo "wine-run: the prefix has no 32-bit side (syswow64), see $state/wineboot.log" >&2; return 1
    fi
  fi
  echo "wine-run: prefix $WINEPREFIX ready on display $DISPLAY"
}

case "$cmd" in
  setup)
    if [[ -n ${1:-} && -d $1 ]]; then rm -rf "${1:?}"/*; fi
    setup ;;
  cleanup) cleanup ;;
  run)
    exe=${1:?exe}; shift
    if [[ ! -s $state/display || ! -d $state/prefix/drive_c ]]; then setup >/dev/null || exit 1; fi
    wine_env
    # Every test program starts in a prefix with nothing left running from an earlier one
    # (a program killed at its time-out may leave children behind that hold named objects).
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
    reset_display_scale
    setsid "$wineserver" -p </dev/null >/dev/null 2>&1
    # Start the prefix's services here, detached from the caller's output: a service started
    # by the test program would hold CTest's output pipe open.
    "$wine" wineboot </dev/null >/dev/null 2>&1
    cd "$(dirname "$exe")" && exec "$wine" "$exe" "$@"
    ;;
  *) echo "wine-run: unknown command $cmd" >&2; exit 2 ;;
esac
