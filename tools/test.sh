#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three times:
# ThreadSanitizer (all but the tests that run Qt's network stack or thread pool, whose own threads it
# cannot see into), ASan+UBSan, and the release build. Ends with each stage's time, the whole
# run's, and ctest's summary of the release build.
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
# The sanitizers name functions in their reports (and suppressions match them) through
# llvm-symbolizer; say where it is, unless the caller already did.
symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
if [ -n "$symbolizer" ]; then
  for tool in ASAN LSAN TSAN UBSAN; do
    var=${tool}_SYMBOLIZER_PATH
    [ -n "${!var:-}" ] || export "$var=$symbolizer"
  done
fi

# Each stage's wall time, printed as it ends and again at the end with the whole run's.
stage_names=()
stage_times=()
stage_results=()
clock() { date +%s; }
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
record() {  # name seconds exit-status
  stage_names+=("$1")
  stage_times+=("$2")
  stage_results+=("$([ "$3" -eq 0 ] && echo ok || echo FAILED)")
  echo "=== $1: $(minutes "$2")"
}
run_stage() {
  local name=$1 start result
  shift
  echo "=== $name"
  start=$(clock)
  "$@"
  result=$?
  record "$name" $(($(clock) - start)) $result
  return $result
}
run_start=$(clock)
summary() {
  local i
  echo "=== time per stage ($jobs jobs; a suite runs beside the next build)"
  for i in "${!stage_names[@]}"; do
    printf '  %-14s %8s  %s\n' "${stage_names[$i]}" "$(minutes "${stage_times[$i]}")" "${stage_results[$i]}"
  done
  printf '  %-14s %8s\n' total "$(minutes $(($(clock) - run_start)))"
}
build() {  # preset [niceness]
  cmake --preset "$1" -DHLX_WERROR=ON >/dev/null && nice -n "${2:-0}" cmake --build --preset "$1" -j "$jobs"
}
suite() {
  ctest --preset "$1" -j "$jobs" --timeout 300
}

# A suite spends much of its time waiting (on peers, time-outs, programs it starts), so it runs in
# the background while the next build compiles beside it at a lower priority, which leaves the
# suite the processor whenever it wants it. Its output goes to build/<preset>/tests.log and is
# printed when it ends.
suite_pid=
start_suite() {
  local preset=$1
  echo "=== tests $preset (in the background)"
  (
    start=$(clock)
    suite "$preset" >"build/$preset/tests.log" 2>&1
    echo "$? $(($(clock) - start))" >"build/$preset/tests.result"
  ) &
  suite_pid=$!
}
finish_suite() {
  local preset=$1 result seconds
  wait "$suite_pid"
  cat "build/$preset/tests.log"
  read -r result seconds <"build/$preset/tests.result" || { result=1 seconds=0; }
  record "tests $preset" "$seconds" "$result"
  return "$result"
}

status=0
run_stage "build tsan" build tsan || { summary; exit 1; }
start_suite tsan
run_stage "build asan" build asan 10
built=$?
finish_suite tsan || status=1
[ $built -eq 0 ] || { summary; exit 1; }
start_suite asan
run_stage "build release" build release 10
built=$?
finish_suite asan || status=1
[ $built -eq 0 ] || { summary; exit 1; }
run_stage "tests release" suite release || status=1
summary
exit $status
