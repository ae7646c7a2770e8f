#!/usr/bin/env bash
# Ends the opener twenty times each way while its request runners still work: "Yes" in the
# leave window during a download, a "U" quit request during a download, and a "U" quit request
# during the launch exchange. Every run must end within a few seconds with its exit code and
# leave no crash dump (the scenarios check both). Not part of `make test`: about 20 minutes.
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
"$wine_run" "$state" run "$build/e2e_join_test.exe" --gtest_repeat="$runs" \
  --gtest_filter='Join.LeaveConfirmedDuringDownloadEndsWithZero:Join.ExitByQuitRequest*'
