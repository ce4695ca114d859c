#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent and non-interactive; returns at once when everything is present.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  clang clang-format clang-tidy libclang-rt-14-dev
  # llvm-symbolizer, through which the sanitizers name functions (and suppressions match them);
  # ccache, so that a second build on the same machine is fast
  llvm ccache
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev
  libiperf-dev libcjson-dev
  libavcodec-dev libavutil-dev libswscale-dev libavformat-dev
  libx264-dev libx265-dev libpci-dev pci.ids
  libpulse-dev libxcb1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # test peers and the demo
  ffmpeg tshark iperf3 openssl sox libsox-fmt-all xvfb xauth imagemagick pulseaudio pulseaudio-utils iproute2 python3
  fonts-wqy-microhei procps psmisc libxcb1 libx11-6 libxtst6
  gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
# tshark asks whether non-root users may capture; answer no without a prompt.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
