#!/usr/bin/env bash
# The main job: installs what is missing, builds the release build and runs the
# loopback streaming demos, the encoder plug-in's and then the streaming plug-in's (or, while
# they do not exist, reports what was built).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
bin=build/release/bin
if [ -x "$bin/streaming_demo" ]; then
  export PLAT_NO_REALTIME=${PLAT_NO_REALTIME:-1}
  status=0
  "$bin/streaming_demo" "$@" || status=$?
  if [ -x "$bin/hlx_demo" ]; then
    "$bin/hlx_demo" || status=$?
  fi
  exit "$status"
fi
echo "built:"
ls -1 "$bin" | grep -Ev '_tests?$|^plat_test' || true
