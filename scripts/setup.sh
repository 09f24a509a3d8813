#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (only what is missing),
# then configures the build folder unless LUMIVANE_SETUP_CONFIGURE is 0. Sourced by
# run.sh, test.sh and fuzz.sh (which needs clang and its sanitizer runtimes).
# LUMIVANE_WERROR=ON (set by CI) makes any warning in the project's own code fail
# the build. LUMIVANE_EXTRA_PACKAGES names packages a script needs beyond these
# (scripts/chord_cost.sh).
set -euo pipefail

LUMIVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LUMIVANE_BUILD=${LUMIVANE_BUILD:-$LUMIVANE_ROOT/build}

packages=(
    cmake ninja-build g++ pkg-config
    juce-modules-source lv2-dev lilv-utils
    # lilv's development files: the LV2 host of the unload test (tests/hosting)
    liblilv-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth python3-mido
    # The editor's typeface, embedded in the plug-in (resources/)
    fonts-dejavu-core
    # Ardour 7: the plug-in tried in a real DAW (tests/hosting)
    ardour
    # jalv on a JACK server with the dummy driver shows the LV2 editor; xdotool and
    # xwininfo find the windows of the programs the hosting tests start
    jalv jackd2 xdotool x11-utils
    clang libclang-rt-dev
    # callgrind counts what the message thread runs under the chain's locks (bench/)
    valgrind
)
# shellcheck disable=SC2206 # a list of package names, split on spaces
packages+=(${LUMIVANE_EXTRA_PACKAGES:-})

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "${LUMIVANE_SETUP_CONFIGURE:-1}" != 0 ]; then
    cmake -S "$LUMIVANE_ROOT" -B "$LUMIVANE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DLUMIVANE_WERROR="${LUMIVANE_WERROR:-OFF}"
fi
