# The system demo's stages, sourced by system_demo.sh (which sets bin, run, seconds, without,
# damage_picture and network_note). Each stage adds its lines to the report, and its name to
# failed when it failed.
# shellcheck shell=bash disable=SC2154 # the variables above come from system_demo.sh

report=()
failed=()
logs=()
pids=() # background helpers, ended by their pid when the demo ends

progress() {
    if [ -t 1 ]; then printf '\r\033[K%s' "$*"; else printf '%s\n' "$*"; fi
}

fail_stage() { # stage reason
    failed+=("$1")
    report+=("  $1 FAILED: $2")
}

stop_helpers() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    pids=()
}
trap stop_helpers EXIT

# Waits until the command succeeds, polling every 0.1 s; false after the time-out in seconds.
wait_for() { # seconds command...
    local tries=$(($1 * 10))
    shift
    while ! "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# "left eye: 216 queued, 216 sent, 216 received whole, 216 decoded; ..." -> field by word before.
count_before() { # text word
    sed -n "s/.*[^0-9]\([0-9][0-9]*\) $2.*/\1/p" <<<"$1" | head -n 1
}

latency_of() { # summary line
    sed -n 's/.*p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms.*/p50 \1 ms, p99 \2 ms/p' <<<"$1"
}

# More pictures decoded than sent cannot be: the demo counted two different sets of frames.
decoded_over_sent() { # summary decoded-left sent-left decoded-right sent-right
    local claimed
    read -r -a claimed < <(sed -n 's/^summary: \([0-9]*\) of \([0-9]*\) frames decoded.*/\1 \2/p' <<<"$1")
    [ "${#claimed[@]}" = 2 ] && [ "${claimed[0]}" -gt "${claimed[1]}" ] && return 0
    [ -n "$2" ] && [ -n "$3" ] && [ "$2" -gt "$3" ] && return 0
    [ -n "$4" ] && [ -n "$5" ] && [ "$4" -gt "$5" ]
}

# One demo program's report: per eye sent/decoded, decode errors, latency; fails on a non-zero
# exit, a missing summary, more frames decoded than sent or any decode error.
report_video_stage() { # stage log exit-code sent-left sent-right
    local stage=$1 log=$2 rc=$3 sent_left=$4 sent_right=$5
    local left right summary errors decoded_left decoded_right
    left=$(grep -m 1 '^left eye: .*frames received' "$log")
    right=$(grep -m 1 '^right eye: .*frames received' "$log")
    summary=$(grep -m 1 '^summary:' "$log")
    errors=$(count_before "$summary" "decode errors")
    decoded_left=$(count_before "$left" decoded)
    decoded_right=$(count_before "$right" decoded)
    report+=("  $stage: left ${sent_left:-?} sent, $decoded_left decoded; right ${sent_right:-?} sent, $decoded_right decoded; ${errors:-?} decode errors; pose-to-decode $(latency_of "$summary")")
    if [ -z "$summary" ]; then
        fail_stage "$stage" "no report (exit $rc), see $log"
    elif decoded_over_sent "$summary" "$decoded_left" "$sent_left" "$decoded_right" "$sent_right"; then
        fail_stage "$stage" "more frames decoded than sent (${summary%%,*}), see $log"
    elif [ "${errors:-0}" != 0 ]; then
        fail_stage "$stage" "$errors decode errors, see $log"
    elif [ "$rc" != 0 ]; then
        fail_stage "$stage" "$(grep -m 1 '^FAILED' "$log" || echo "exit $rc"), see $log"
    fi
}

run_framecast() {
    local log=$run/framecast.log rc=0
    logs+=("framecast: $log")
    progress "framecast: Framecast.so streams both eyes over RTP for ${seconds} s..."
    local options=(--seconds "$seconds")
    [ -n "$damage_picture" ] && options+=(--damage-picture)
    "$bin/streaming_demo" "${options[@]}" >"$log" 2>&1 || rc=$?
    local left right
    left=$(grep -m 1 '^left eye: .* queued' "$log")
    right=$(grep -m 1 '^right eye: .* queued' "$log")
    report_video_stage framecast "$log" "$rc" "$(count_before "$left" sent)" "$(count_before "$right" sent)"
}

run_hlx() {
    local log=$run/hlx.log rc=0 taken
    logs+=("hlx: $log")
    progress "hlx: HLXPlugin.so with the test encoder streams both eyes for ${seconds} s..."
    "$bin/hlx_demo" --seconds "$seconds" >"$log" 2>&1 || rc=$?
    # "143 frames taken by the left eye, 144 by the right eye"
    taken=$(grep -m 1 ' frames taken by the left eye, ' "$log")
    report_video_stage hlx "$log" "$rc" "${taken%% *}" "$(count_before "$taken" "by the right eye")"
}

# --- the desk program, the headset's control side and its microphone ---------------------------

headset_address=127.0.0.2 # the simulated headset; beamdesk stays on 127.0.0.1
iperf_port=5201           # where beamdesk's bandwidth test connects

# SteamVR as beamdesk finds it: a path registry under the temporary HOME naming a runtime folder
# whose vrpathreg.sh keeps the external drivers in a file.
make_fake_steamvr() {
    local steamvr=$run/steamvr
    mkdir -p "$steamvr/bin" "$steamvr/drivers" "$steamvr/config" "$HOME/.config/openvr"
    cat >"$steamvr/bin/vrpathreg.sh" <<'SH'
#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
touch "$here/drivers.txt"
case "$1" in
show)
    printf 'Runtime path = %s\nExternal Drivers:\n' "$(dirname "$here")"
    while IFS= read -r folder; do [ -n "$folder" ] && printf '\t%s\n' "$folder"; done <"$here/drivers.txt"
    ;;
adddriver) grep -qxF -- "$2" "$here/drivers.txt" || printf '%s\n' "$2" >>"$here/drivers.txt" ;;
removedriver)
    grep -vxF -- "$2" "$here/drivers.txt" >"$here/drivers.new"
    mv "$here/drivers.new" "$here/drivers.txt"
    ;;
esac
SH
    printf '#!/bin/sh\nexit 0\n' >"$steamvr/bin/vrstartup.sh"
    chmod 755 "$steamvr/bin/vrpathreg.sh" "$steamvr/bin/vrstartup.sh"
    printf '{\n\t"config" : [ "%s" ],\n\t"external_drivers" : null,\n\t"jsonid" : "vrpathreg",\n\t"runtime" : [ "%s" ],\n\t"version" : 1\n}\n' \
        "$steamvr/config" "$steamvr" >"$HOME/.config/openvr/openvrpaths.vrpath"
}

# The program folder's files: not a first start (so the device page comes up), every log line,
# and the microphone switched on.
make_app_folder() {
    mkdir -p "$BEAMDESK_APP_DIR/driver/bin/win64"
    # The program reads its skins and translations from this folder, as from an installed one.
    ln -sfn "$bin/Skins" "$BEAMDESK_APP_DIR/Skins"
    ln -sfn "$bin/translations" "$BEAMDESK_APP_DIR/translations"
    printf '[General]\nfirststart=0\nloglevel=0\nlanguage=EN\n' >"$BEAMDESK_APP_DIR/beamdesk.ini"
    printf '[LUMO]\nMicWork=1\n' >"$BEAMDESK_APP_DIR/driver/bin/win64/HLXPlugin.ini"
}

# URLs beamdesk opens (SteamVR's start, help pages) are written down instead of opened.
make_url_catcher() {
    mkdir -p "$run/shims"
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/opened-urls.txt"\n' "$run" >"$run/shims/xdg-open"
    chmod 755 "$run/shims/xdg-open"
    PATH=$run/shims:$PATH
}

pulse_ready() { pactl info >/dev/null 2>&1; }

# A private PulseAudio daemon with the virtual microphone (a pipe source fed through the FIFO
# Micbridge writes) and the null sink its player holds open. Sets pulse_problem when it cannot.
start_pulse() {
    local p=$run/pulse
    pulse_problem=""
    mkdir -p "$p/home" "$p/runtime" "$p/state"
    chmod 700 "$p/home" "$p/runtime" "$p/state"
    export XDG_RUNTIME_DIR=$p/runtime PULSE_RUNTIME_PATH=$p/runtime PULSE_STATE_PATH=$p/state
    export PULSE_SERVER=unix:$p/native
    printf 'load-module module-native-protocol-unix socket=%s auth-anonymous=1\n' "$p/native" >"$p/daemon.pa"
    HOME=$p/home pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
        --disallow-exit -F "$p/daemon.pa" >"$run/pulseaudio.log" 2>&1 &
    pids+=($!)
    logs+=("pulseaudio: $run/pulseaudio.log")
    if ! wait_for 20 pulse_ready; then
        pulse_problem="the private PulseAudio daemon did not start, see $run/pulseaudio.log"
        return
    fi
    mkdir -p "$p/runtime/hlx-virtual-audio" && chmod 700 "$p/runtime/hlx-virtual-audio"
    pactl load-module module-pipe-source source_name=hlx_virtual_mic \
        file="$p/runtime/hlx-virtual-audio/sSonipipe" format=s16le rate=48000 channels=2 \
        "source_properties='device.description=\"麦克风 (Lumo Streaming Virtual Audio)\" device.hardware_id=Sonipipe_83ed7f0e-2028-4956-b0b4-39c76fdaef1d'" \
        >>"$run/pulseaudio.log" 2>&1 &&
        pactl load-module module-null-sink sink_name=hlx_virtual_speaker \
            "sink_properties='device.description=\"Norvane Virtual Audio\"'" >>"$run/pulseaudio.log" 2>&1 ||
        pulse_problem="the virtual microphone could not be made, see $run/pulseaudio.log"
}

# Counts the stereo frames with sound that reach the virtual source; the running total is in
# $run/mic-frames.
start_mic_counter() {
    echo 0 >"$run/mic-frames"
    parec --device=hlx_virtual_mic --raw --format=s16le --rate=48000 --channels=2 --latency-msec=20 2>>"$run/parec.log" |
        python3 -u -c '
import sys
total, out = 0, sys.argv[1]
while True:
    block = sys.stdin.buffer.read1(65536)
    if not block:
        break
    for i in range(0, len(block) - 3, 4):
        if block[i:i + 4] != b"\0\0\0\0":
            total += 1
    with open(out + ".new", "w") as f:
        f.write(str(total))
    import os
    os.replace(out + ".new", out)
' "$run/mic-frames" &
    pids+=($!)
    logs+=("parec: $run/parec.log")
}

iperf_listening() { ss -Hltn "src $headset_address:$iperf_port" | grep -q .; }

start_iperf_server() {
    logs+=("iperf3 server: $run/iperf3-server.json")
    if [ "$without" = iperf3-server ]; then
        echo "left out (--without iperf3-server)" >"$run/iperf3-server.json"
        return
    fi
    iperf3 -s -1 -B "$headset_address" -p "$iperf_port" -J --logfile "$run/iperf3-server.json" &
    pids+=($!)
    wait_for 20 iperf_listening || echo "the iperf3 server did not start listening" >>"$run/iperf3-server.json"
}

# Mbit/s the iperf3 server measured, empty when it measured nothing.
iperf_result() {
    python3 - "$run/iperf3-server.json" <<'PY' 2>/dev/null
import json, sys
end = json.load(open(sys.argv[1]))["end"]
print("%.0f" % (end["sum_received"]["bits_per_second"] / 1e6))
PY
}

desk_log_has() { grep -qs -- "$1" "$BEAMDESK_APP_DIR/Logs/beamdesk.log"; }
desk_listening() { ss -Hlun "sport = :29875" | grep -q .; }
bandwidth_test_ended() { desk_log_has IperfCB_OnFinish || desk_log_has IperfCB_OnError; }

start_xserver() {
    exec 3>"$run/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
    pids+=($!)
    exec 3>&-
    logs+=("Xvfb: $run/xvfb.log")
    wait_for 20 test -s "$run/display" || return 1
    DISPLAY=:$(cat "$run/display")
    export DISPLAY
}

run_desk() {
    progress "desk: starting PulseAudio, iperf3, Xvfb and beamdesk..."
    # A user of its own: beamdesk runs once per user (its local socket lies in TMPDIR), so a
    # beamdesk the user already runs, or another demo's, must not take this one's place.
    export HOME=$run/home TMPDIR=$run/tmp BEAMDESK_APP_DIR=$run/app QT_QPA_PLATFORM=xcb
    unset XDG_CONFIG_HOME VR_PATHREG_OVERRIDE
    mkdir -p "$HOME" "$TMPDIR"
    make_fake_steamvr
    make_app_folder
    make_url_catcher
    local mic_problem=""
    start_pulse
    [ -z "$pulse_problem" ] && start_mic_counter
    start_iperf_server

    local desk_bin=$bin
    if [ "$without" = micbridge ]; then
        # beamdesk loads Micbridge.so from its own folder: a copy of it in a folder without one.
        desk_bin=$run/bin-without-micbridge
        mkdir -p "$desk_bin"
        for f in "$bin"/*; do [ "${f##*/}" = Micbridge.so ] || ln -s "$f" "$desk_bin/"; done
        rm "$desk_bin/beamdesk" && cp "$bin/beamdesk" "$desk_bin/beamdesk"
    fi
    [ -e "$desk_bin/Micbridge.so" ] || mic_problem="Micbridge.so is missing beside beamdesk ($desk_bin)"

    if ! start_xserver; then
        fail_stage desk "Xvfb did not start, see $run/xvfb.log"
        return
    fi
    logs+=("beamdesk: $run/beamdesk.log and $BEAMDESK_APP_DIR/Logs/beamdesk.log")
    "$desk_bin/beamdesk" >"$run/beamdesk.log" 2>&1 &
    local desk_pid=$!
    pids+=("$desk_pid")

    # Its first status must find beamdesk listening: the requests follow that status only once.
    progress "desk: waiting for beamdesk to listen for the headset..."
    if ! wait_for 30 desk_listening; then
        fail_stage desk "beamdesk never bound its headset port 29875, see $run/beamdesk.log"
        return
    fi
    # The headset: a status every second to the PC, then a stream and a bandwidth-test request.
    logs+=("headset_sim control: $run/headset-control.log")
    "$bin/headset_sim" control --bind "$headset_address" --pc 127.0.0.1 --name Arda --battery 80,75,90 \
        --request 0x11 --bandwidth start --seconds 120 >"$run/headset-control.log" 2>&1 &
    local control_pid=$!
    pids+=("$control_pid")

    progress "desk: waiting for beamdesk to see the headset..."
    local connected=1
    wait_for 30 desk_log_has "Client is Connectting" || connected=0

    if [ -z "$pulse_problem" ]; then
        progress "microphone: headset_sim mic streams a tone into Micbridge..."
        logs+=("headset_sim mic: $run/headset-mic.log")
        "$bin/headset_sim" mic --to 127.0.0.1 --port 29712 --tone 440 --seconds 2 >"$run/headset-mic.log" 2>&1
    fi

    progress "desk: bandwidth test towards the headset..."
    # libiperf's default run is 10 s; the connect time-out is 3 s.
    wait_for 40 bandwidth_test_ended
    # The device page shows the headset once its status is in; the bit rate answer to the stream
    # request comes after it, so by now the page has had its update.
    progress "desk: screenshot of the device page..."
    import -display "$DISPLAY" -window root "$run/device-page.png" 2>>"$run/xvfb.log" || rm -f "$run/device-page.png"

    # The microphone frames left Micbridge long ago; whatever parec holds is flushed by now.
    local frames
    frames=$(cat "$run/mic-frames" 2>/dev/null || echo 0)

    kill "$control_pid" 2>/dev/null
    local control_rc=0
    wait "$control_pid" || control_rc=$?
    kill "$desk_pid" 2>/dev/null
    wait "$desk_pid" 2>/dev/null

    local bitrate mbps
    bitrate=$(sed -n 's/^bitrate from .* mbps=\(.*\)/\1/p' "$run/headset-control.log" | head -n 1)
    mbps=$(iperf_result)
    report+=("  desk: headset $([ "$connected" = 1 ] && echo connected || echo "never seen"); stream request answered with bit rate $([ -n "$bitrate" ] && echo "$bitrate Mbit/s" || echo none); bandwidth ${mbps:-?} Mbit/s at the headset's iperf3 server")
    report+=("  screenshot: $([ -s "$run/device-page.png" ] && echo "$run/device-page.png" || echo none)")
    if [ "$connected" = 0 ]; then
        fail_stage desk "beamdesk never saw the headset, see $BEAMDESK_APP_DIR/Logs/beamdesk.log"
    elif [ -z "$bitrate" ]; then
        fail_stage desk "no bit rate came back for the stream request, see $run/headset-control.log"
    elif [ -z "$mbps" ]; then
        fail_stage bandwidth "no result at the headset's iperf3 server, see $run/iperf3-server.json"
    elif [ ! -s "$run/device-page.png" ]; then
        fail_stage desk "no screenshot of the device page"
    fi
    [ "$control_rc" = 0 ] || fail_stage desk "headset_sim control exited $control_rc"

    report+=("  microphone: $frames stereo frames with sound received at the virtual source")
    if [ -n "$pulse_problem" ]; then
        fail_stage microphone "$pulse_problem"
    elif [ -n "$mic_problem" ]; then
        fail_stage microphone "$mic_problem"
    elif [ "$frames" = 0 ]; then
        fail_stage microphone "nothing arrived at the virtual source, see $BEAMDESK_APP_DIR/logmic.txt"
    fi
}

finish_report() {
    stop_helpers
    progress ""
    [ -t 1 ] && printf '\r\033[K'
    echo "system demo ($network_note), run folder $run"
    printf '%s\n' "${report[@]}"
    echo "logs:"
    printf '  %s\n' "${logs[@]}"
    if [ ${#failed[@]} -gt 0 ]; then
        echo "FAILED stages: ${failed[*]}"
        exit 1
    fi
    echo "all stages passed"
}
