#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three times:
# ThreadSanitizer (all but the tests that run Qt's network stack or thread pool, whose own threads it
# cannot see into), ASan+UBSan, and the release build. Ends with each stage's time, the total,
# and ctest's summary of the release build.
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

# Each stage's wall time, printed as it ends and again at the end.
stage_names=()
stage_times=()
stage_results=()
clock() { date +%s; }
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
run_stage() {
  local name=$1 start end result
  shift
  echo "=== $name"
  start=$(clock)
  "$@"
  result=$?
  end=$(clock)
  stage_names+=("$name")
  stage_times+=($((end - start)))
  stage_results+=("$([ $result -eq 0 ] && echo ok || echo FAILED)")
  echo "=== $name: $(minutes $((end - start)))"
  return $result
}
summary() {
  local i total=0
  echo "=== time per stage ($jobs jobs)"
  for i in "${!stage_names[@]}"; do
    printf '  %-14s %8s  %s\n' "${stage_names[$i]}" "$(minutes "${stage_times[$i]}")" "${stage_results[$i]}"
    total=$((total + stage_times[i]))
  done
  printf '  %-14s %8s\n' total "$(minutes $total)"
}
build() {
  cmake --preset "$1" -DHLX_WERROR=ON >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

presets=(tsan asan release)
status=0
for preset in "${presets[@]}"; do
  if ! run_stage "build $preset" build "$preset"; then
    summary
    exit 1
  fi
done
for preset in "${presets[@]}"; do
  run_stage "tests $preset" ctest --preset "$preset" -j "$jobs" --timeout 300 || status=1
done
summary
exit $status
