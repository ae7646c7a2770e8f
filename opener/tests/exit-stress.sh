#!/usr/bin/env bash
# Ends the opener twenty times each way while its request runners wait on a server that
# stalls: a "U" quit request while the launch exchange waits for its answer, a "U" quit request
# while a download has stopped mid-body, and "Yes" in the leave window during that download.
# Every run must end with its exit code, without a forced stop of a request runner and without
# a crash dump (the scenarios check all three); the time of each run, from the request to the
# process's end as seen from outside, is printed. Not part of `make test` (which makes three
# runs each way): about 5 minutes.
# Usage: opener/tests/exit-stress.sh [BUILD_DIR]   (default build/opener-x64, built by
#        scripts/test-opener; the Wine prefix is set up here and removed afterwards)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/opener-x64}" && pwd)
runs=${OPENER_EXIT_RUNS:-20}
wine_run="$root/opener/tests/wine-run.sh"
state="$build/wine-run"
scratch="$build/test-run"

(cd "$build" && ctest -R opener_signing_setup >/dev/null)
"$wine_run" "$state" setup "$scratch" >/dev/null
trap '"$wine_run" "$state" cleanup' EXIT
OPENER_EXIT_RUNS=$runs "$wine_run" "$state" run "$build/e2e_join_test.exe" \
  --gtest_filter='Join.ExitByQuitRequestWhile*:Join.LeaveConfirmedWhileADownloadStalls'
