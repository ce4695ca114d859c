#!/usr/bin/env bash
# The whole system on one machine, with the headset simulator as the headset:
#   framecast   the encoder plug-in's demo (both eyes over RTP, decoded, poses checked)
#   hlx         the streaming plug-in's demo with the test encoder
#   desk        beamdesk under a private X server with a fake SteamVR tree; the simulated headset
#               connects, asks to stream (0x11) and for a bandwidth test (0x03) against a real
#               iperf3 server on its side; the device page is shot to a PNG file
#   microphone  the simulated headset's microphone through Micbridge (loaded by beamdesk) into
#               the virtual source of a private PulseAudio daemon, counted there with parec
# Each stage's programs write into log files in the run folder; the terminal gets one progress
# line and the report. Exits 1 naming the stages that failed.
#
#   system_demo.sh --bin DIR [--run-dir DIR] [--seconds S] [--stages LIST]
#                  [--without iperf3-server|micbridge] [--damage-picture]
#
# --stages takes a comma-separated subset (default framecast,hlx,desk,microphone); microphone
# needs desk. --without leaves out one piece, and --damage-picture damages one packet of the
# framecast stage's left eye, to show that the report names the stage that breaks.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=""
run=""
seconds=3
stages="framecast,hlx,desk,microphone"
without=""
damage_picture=""
# Set by the run of this script inside the namespace it made.
network_note=${SYSTEM_DEMO_NETWORK:-}

usage() {
    echo "usage: system_demo.sh --bin DIR [--run-dir DIR] [--seconds S] [--stages LIST]" \
        "[--without iperf3-server|micbridge] [--damage-picture]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
    --bin) bin=${2:-} && shift ;;
    --run-dir) run=${2:-} && shift ;;
    --seconds) seconds=${2:-} && shift ;;
    --stages) stages=${2:-} && shift ;;
    --without) without=${2:-} && shift ;;
    --damage-picture) damage_picture=--damage-picture ;;
    *) usage ;;
    esac
    shift
done
if [ -z "$bin" ] || [ ! -d "$bin" ]; then usage; fi
case "$without" in "" | iperf3-server | micbridge) ;; *) usage ;; esac
case "$seconds" in '' | *[!0-9.]*) usage ;; esac
bin=$(cd "$bin" && pwd)
if [ -z "$run" ]; then
    run=$(mktemp -d /tmp/hlx-demo.XXXXXX) || exit 1
fi
mkdir -p "$run" && run=$(cd "$run" && pwd)

# A network of its own: beamdesk announces itself by broadcast and every stage binds the product's
# fixed ports, neither of which may reach or clash with the machine's real network.
if [ -z "$network_note" ]; then
    args=(--bin "$bin" --run-dir "$run" --seconds "$seconds" --stages "$stages")
    [ -n "$without" ] && args+=(--without "$without")
    [ -n "$damage_picture" ] && args+=("$damage_picture")
    if why=$(unshare -n true 2>&1); then
        SYSTEM_DEMO_NETWORK="private network namespace" exec unshare -n bash "$0" "${args[@]}"
    fi
    # Without root, a user namespace grants the right to make one.
    if unshare -r -n true 2>/dev/null; then
        SYSTEM_DEMO_NETWORK="private network namespace" exec unshare -r -n bash "$0" "${args[@]}"
    fi
    network_note="host loopback: no private network namespace (${why:-unshare failed})"
fi
if [ "$network_note" = "private network namespace" ]; then
    ip link set lo up || exit 1
fi

# shellcheck source=tools/system_demo/stages.sh
. "$here/stages.sh"

want() { case ",$stages," in *",$1,"*) return 0 ;; esac; return 1; }

want framecast && run_framecast
want hlx && run_hlx
if want desk || want microphone; then run_desk; fi
finish_report
