#!/usr/bin/env bash
# Builds the Debian package build/vorel_VERSION_ARCH.deb: configures build/ (extra
# arguments go to cmake's configure step), builds the programs, the sample library and
# the compressed pages, and runs cpack (dependencies from dpkg-shlibdeps).
# Install it with: apt install ./build/vorel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j2 --target vorel vorel-engine vorel-catalog vorel_sample_music vorel_dist_files
(cd build && cpack -G DEB >/dev/null)
ls build/vorel_*.deb
