#!/usr/bin/env bash
# Checks of the scripts themselves (part of make test, a few seconds): what each part of
# install-deps installs, that the app's part never touches the emulator, the variables' old names,
# and the benchmark table's reading of the benchmarks' lines.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, counts a failure
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- install-deps: the parts
"$here/install-deps" app --list >"$work/app"
"$here/install-deps" opener --list >"$work/opener"
"$here/install-deps" all --list >"$work/all"
check "the app's part holds no Windows tool chain, Wine, emulator or foreign architecture" \
  bash -c "! grep -E 'wine|mingw|qemu|osslsigncode|:' '$work/app'"
check "the app's part holds Qt and the build tools" bash -c "grep -qx qt6-base-dev '$work/app' && grep -qx cmake '$work/app'"
check "the opener's part holds the 32-bit Wine and the emulator, not Qt" \
  bash -c "grep -qx wine32:i386 '$work/opener' && grep -qx qemu-user-static '$work/opener' && ! grep -qx qt6-base-dev '$work/opener'"
check "everything is the two parts together, each package once" \
  bash -c "diff <(sort -u '$work/app' '$work/opener') <(sort '$work/all') >/dev/null && [[ \$(sort '$work/all' | uniq -d | wc -l) -eq 0 ]]"
check "an unknown part is refused" bash -c "! '$here/install-deps' windows --list 2>/dev/null"

# The app's part, with every package present, must not go near binfmt_misc: a folder that does not
# exist would make a registration fail (the mount cannot succeed there).
if "$here/install-deps" all --list | xargs dpkg-query -W -f='${Status}\n' 2>/dev/null | grep -qv 'install ok installed'; then
  echo "skip the app's part and the emulator (packages missing: run scripts/install-deps first)"
else
  check "the app's part registers no emulator" env BINFMT_MISC_DIR="$work/no-binfmt-here" "$here/install-deps" app
  check "... and leaves the folder it was pointed at alone" test ! -e "$work/no-binfmt-here"
fi

# --- the variables every script reads, and their old names
jobs_of() { env -i PATH="$PATH" "$@" bash -c "source '$here/lib/common.sh'; echo \"\$JOBS \$APP_BUILD_DIR \$OPENER_BUILD_DIR\""; }
root=$(cd "$here/.." && pwd)
check "defaults" test "$(jobs_of)" = "2 $root/build/host $root/build/opener-x64"
check "old names still work" \
  test "$(jobs_of OPENER_BUILD_JOBS=5 BUILD_DIR=build/a OPENER_DEMO_BUILD=/tmp/o)" = "5 $root/build/a /tmp/o"
check "the new names win" \
  test "$(jobs_of JOBS=3 OPENER_BUILD_JOBS=5 APP_BUILD_DIR=/x BUILD_DIR=/y)" = "3 /x $root/build/opener-x64"

# --- the benchmark table
cat >"$work/bench.log" <<'LINES'
ratio decode/parse     : 1.21 (goal <= 1.5)
ratio growth/body         : 2.61 (goal <= 2.5)
pinch 1x to 3.00x           : longest UI-thread stall 12.3 ms (goal < 50)
find: longest UI-thread stall: 61.0 ms (goal < 50)
opener 300.1 MiB/s, curl 310.2 MiB/s, ratio opener/curl = 0.97 (goal >= 0.8)
QuonOpener.exe (i686): 95000 bytes = 92 KiB (goal: under 100 KiB with its signature)
join bench: minimal WinINet program (process start, the same three requests) 1.100 s, ratio 1.12 (goal <= 1.15)
a figure nobody named : 7 (goal <= 4)
LINES
python3 "$here/lib/bench_table.py" b="$work/bench.log" >"$work/table"
row() { grep -F -- "$1" "$work/table" | grep -qE -- "$2"; }
check "a ratio met" row "parse + decode" "bare JSON parse +1.21 +- +<= 1.5 +yes"
check "a ratio not met" row "heap for the rows" "answer body +2.61 +- +<= 2.5 +NO"
check "a measured figure" row "pinch, longest stall" "- +- +12.3 +< 50 +yes"
check "a measured figure not met" row "find, longest stall" "- +- +61 +< 50 +NO"
check "a ratio whose goal is a floor" row "download throughput" "curl +0.97 +- +>= 0.8 +yes"
check "an 'under' goal" row "signed deliverable" "92 +< 100 +yes"
check "the WinINet floor" row "minimal WinINet program" "1.12 +- +<= 1.15 +yes"
check "a goal line no rule knows still gets a row" row "a figure nobody named" "7 +<= 4 +NO"
check "unmet goals do not fail the run" bash -c "python3 '$here/lib/bench_table.py' b='$work/bench.log' >/dev/null"
printf 'BENCH FAILED: x\n' >"$work/failed.log"
check "a benchmark that did not finish fails the run" \
  bash -c "! python3 '$here/lib/bench_table.py' x='$work/failed.log' >/dev/null"

if [[ $failures -gt 0 ]]; then echo "scripts_test: $failures failed"; exit 1; fi
echo "scripts_test: all passed"
