#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vorel needs.
# Runs as root on Debian 12; safe to run again.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  qt6-base-dev qt6-base-private-dev qt6-qpa-plugins libgl-dev fonts-wqy-microhei \
  libboost-regex-dev libboost-dev libsystemd-dev systemd libcurl4-openssl-dev libssl-dev openssl curl \
  libcpp-httplib-dev \
  libglib2.0-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-tools glib-networking \
  libtag1-dev libcue-dev libsqlite3-dev sqlite3 libopencc-dev libvips-dev libjemalloc-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils \
  clang libclang-rt-14-dev \
  sox lame flac wrk nginx-light \
  xvfb xauth xdotool imagemagick \
  dbus playerctl desktop-file-utils appstream lintian

# Node and npm from Debian (unless a Node with npm is there already), and the third-party
# Subsonic client that the API's tests drive (tests/subsonic-client: the npm package
# subsonic-api at the version its package-lock.json pins).
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  $SUDO apt-get install -y -q --no-install-recommends nodejs npm
fi
(cd "$(dirname "$0")/../tests/subsonic-client" && npm ci --no-audit --no-fund)
