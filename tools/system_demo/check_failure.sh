#!/usr/bin/env bash
# Self-check of the system demo's failure report: runs the demo with one fault injected and passes
# when the demo exits non-zero and its report names exactly the stage the fault breaks.
#
#   check_failure.sh BIN_DIR RUN_DIR STAGE DEMO_OPTION...
#   e.g. check_failure.sh build/release/bin /tmp/run bandwidth --stages desk --without iperf3-server
# Exits 77 (skipped) where no private network namespace can be made: beamdesk announces itself by
# broadcast and the stages bind the product's fixed ports, neither of which may reach the host.
set -uo pipefail
[ $# -ge 4 ] || { echo "usage: check_failure.sh BIN_DIR RUN_DIR STAGE DEMO_OPTION..." >&2; exit 2; }
bin=$1 run=$2 stage=$3
shift 3
if ! why=$(unshare -n true 2>&1) && ! unshare -r -n true 2>/dev/null; then
    echo "skipped: no private network namespace (${why:-unshare failed})"
    exit 77
fi
rm -rf "$run"
output=$("$(dirname "$0")/system_demo.sh" --bin "$bin" --run-dir "$run" "$@")
rc=$?
printf '%s\n' "$output"
if [ "$rc" = 0 ]; then
    echo "check: the demo exited 0 with $*"
    exit 1
fi
if ! grep -qx "FAILED stages: $stage" <<<"$output" || ! grep -q "^  $stage FAILED: " <<<"$output"; then
    echo "check: the report does not name $stage alone as the failed stage"
    exit 1
fi
echo "check: with $* the demo exits $rc and names $stage"
