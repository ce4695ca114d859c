#!/usr/bin/env bash
# Self-check of the system demo's failure report: runs the desk stage with one piece left out and
# passes when the demo exits non-zero and its report names exactly the stage that piece breaks.
#
#   check_failure.sh BIN_DIR RUN_DIR PIECE STAGE     e.g. ... iperf3-server bandwidth
# Exits 77 (skipped) where no private network namespace can be made: beamdesk announces itself by
# broadcast, which must not reach a real network.
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: check_failure.sh BIN_DIR RUN_DIR PIECE STAGE" >&2; exit 2; }
bin=$1 run=$2 piece=$3 stage=$4
if ! why=$(unshare -n true 2>&1); then
    echo "skipped: no private network namespace (${why:-unshare failed})"
    exit 77
fi
rm -rf "$run"
output=$("$(dirname "$0")/system_demo.sh" --bin "$bin" --run-dir "$run" --stages desk --without "$piece")
rc=$?
printf '%s\n' "$output"
if [ "$rc" = 0 ]; then
    echo "check: the demo exited 0 without $piece"
    exit 1
fi
if ! grep -qx "FAILED stages: $stage" <<<"$output" || ! grep -q "^  $stage FAILED: " <<<"$output"; then
    echo "check: the report does not name $stage alone as the failed stage"
    exit 1
fi
echo "check: without $piece the demo exits $rc and names $stage"
