#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three times:
# ThreadSanitizer (all but the tests that run Qt's network stack or thread pool, whose own threads it
# cannot see into), ASan+UBSan, and the release build. Ends with ctest's summary of the
# release build.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh || exit 1

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export PLAT_NO_REALTIME=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:second_deadlock_stack=1"

presets=(tsan asan release)
status=0
for preset in "${presets[@]}"; do
  echo "=== build: $preset"
  cmake --preset "$preset" -DHLX_WERROR=ON >/dev/null || exit 1
  cmake --build --preset "$preset" -j "$jobs" || exit 1
done
for preset in "${presets[@]}"; do
  echo "=== tests: $preset"
  ctest --preset "$preset" -j "$jobs" --timeout 300 || status=1
done
exit $status
