#!/usr/bin/env bash
# The main job: installs what is missing, builds the release build and runs the
# loopback streaming demo (or, while it does not exist, reports what was built).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
bin=build/release/bin
if [ -x "$bin/streaming_demo" ]; then
  export PLAT_NO_REALTIME=${PLAT_NO_REALTIME:-1}
  exec "$bin/streaming_demo" "$@"
fi
echo "built:"
ls -1 "$bin" | grep -Ev '_tests?$|^plat_test' || true
