#!/usr/bin/env bash
# Runs the opener's Windows test programs under wine64. The only place that knows about Wine.
#   wine-run.sh STATE_DIR setup [SCRATCH]   new throwaway prefix + Xvfb display (once per run);
#                                           empties the tests' scratch folder SCRATCH when given
#   wine-run.sh STATE_DIR run EXE [ARGS...] runs EXE there (sets up first when needed)
#   wine-run.sh STATE_DIR cleanup           stops wineserver, Xvfb and stray host servers; removes the prefix
set -uo pipefail
state=${1:?state dir}; cmd=${2:?setup, run or cleanup}; shift 2
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

wine_env() {
  export WINEPREFIX="$state/prefix" WINEDEBUG=-all WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
  export DISPLAY=":$(cat "$state/display")"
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

setup() {
  cleanup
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
    setsid "$wineserver" -p </dev/null >/dev/null 2>&1
    # Start the prefix's services here, detached from the caller's output: a service started
    # by the test program would hold CTest's output pipe open.
    "$wine" wineboot </dev/null >/dev/null 2>&1
    cd "$(dirname "$exe")" && exec "$wine" "$exe" "$@"
    ;;
  *) echo "wine-run: unknown command $cmd" >&2; exit 2 ;;
esac
