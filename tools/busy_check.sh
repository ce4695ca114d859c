#!/usr/bin/env bash
# Runs one built preset's whole test suite with every core busy: one busy loop per core beside
# `ctest -j$(nproc)`, with the sanitizer options tools/test.sh uses. Build first (tools/test.sh
# or `cmake --build --preset <preset>`).
#   tools/busy_check.sh release|asan|tsan [runs]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
preset=${1:?usage: tools/busy_check.sh release|asan|tsan [runs]}
runs=${2:-1}
export QT_QPA_PLATFORM=offscreen PLAT_NO_REALTIME=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:second_deadlock_stack=1"
busy=()
for _ in $(seq "$(nproc)"); do (while :; do :; done) & busy+=($!); done
trap 'kill "${busy[@]}" 2>/dev/null' EXIT
status=0
for run in $(seq "$runs"); do
  echo "=== busy run $run of $runs: $preset"
  ctest --preset "$preset" -j "$(nproc)" --timeout 300 || status=1
done
exit $status
