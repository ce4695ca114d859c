#!/usr/bin/env bash
# The main job: installs what is missing, builds what the system demo needs (release build) and
# runs it (tools/system_demo/system_demo.sh; its options pass through). The install and build
# output go to logs in the demo's run folder: the terminal shows one progress line and the report.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

run=$(mktemp -d /tmp/hlx-demo.XXXXXX) || exit 1
progress() {
    if [ -t 1 ]; then printf '\r\033[K%s' "$*"; else printf '%s\n' "$*"; fi
}
failed() { # what log
    progress ""
    echo "FAILED: $1, see $2"
    tail -n 20 "$2"
    exit 1
}

progress "installing missing Debian packages (log: $run/install.log)..."
tools/install-deps.sh >"$run/install.log" 2>&1 || failed "installing the Debian packages" "$run/install.log"

# Only the programs and modules the demo runs: the plug-ins come with the two demos.
progress "building the demo's programs (log: $run/build.log)..."
{ cmake --preset release -DHLX_BUILD_DESK=ON &&
    cmake --build --preset release -j "$(nproc)" --target streaming_demo hlx_demo headset_sim beamdesk Micbridge; } \
    >"$run/build.log" 2>&1 || failed "the build" "$run/build.log"

export PLAT_NO_REALTIME=${PLAT_NO_REALTIME:-1}
exec tools/system_demo/system_demo.sh --bin build/release/bin --run-dir "$run" "$@"
