# Sourced by the scripts in scripts/: the repository root and the variables every script reads,
# named one way for both programs.
#
#   JOBS              parallel build jobs (default 2)
#   APP_BUILD_DIR     the app's build tree (default build/host)
#   OPENER_BUILD_DIR  the opener's x86_64 test build tree (default build/opener-x64); the
#                     deliverable's tree is always build/opener-i686
#
# Older names still work while branches that use them are open: OPENER_BUILD_JOBS for JOBS,
# BUILD_DIR for APP_BUILD_DIR, OPENER_DEMO_BUILD for OPENER_BUILD_DIR. The new name wins.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
JOBS=${JOBS:-${OPENER_BUILD_JOBS:-2}}
APP_BUILD_DIR=${APP_BUILD_DIR:-${BUILD_DIR:-$root/build/host}}
OPENER_BUILD_DIR=${OPENER_BUILD_DIR:-${OPENER_DEMO_BUILD:-$root/build/opener-x64}}
case $APP_BUILD_DIR in /*) ;; *) APP_BUILD_DIR=$root/$APP_BUILD_DIR ;; esac
case $OPENER_BUILD_DIR in /*) ;; *) OPENER_BUILD_DIR=$root/$OPENER_BUILD_DIR ;; esac

# Configures the app's build tree once (Ninja, RelWithDebInfo);
# later builds re-run CMake by themselves when a list file changed.
configure_app() {
  local build=${1:-$APP_BUILD_DIR}
  shift || true
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "$@" >/dev/null
  fi
}
