#!/usr/bin/env bash
# Installs what is missing on Debian 12, then configures the build folder unless
# LUMIVANE_SETUP_CONFIGURE is 0. Sourced by run.sh, test.sh, fuzz.sh and
# chord_cost.sh.
#
# LUMIVANE_SETUP_FOR=run (set by run.sh) installs only what building and playing the
# plug-in need, and a build folder configured for the first time leaves the tests
# and benchmarks out; otherwise (test) it installs the test tools too and
# configures with the tests. LUMIVANE_WERROR=ON (set by CI) makes any warning in
# the project's own code fail the build. LUMIVANE_EXTRA_PACKAGES names packages a
# script needs beyond these (scripts/chord_cost.sh).
set -euo pipefail

LUMIVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LUMIVANE_BUILD=${LUMIVANE_BUILD:-$LUMIVANE_ROOT/build}
LUMIVANE_SETUP_FOR=${LUMIVANE_SETUP_FOR:-test}

# Building the plug-in formats and the headless host, and the demo's input.
packages=(
    cmake ninja-build g++ pkg-config
    # JUCE, with its Linux libraries' development files
    juce-modules-source lv2-dev
    # JACK's headers for the Standalone's JACK device; the framework opens the
    # library itself at run time, so the program also starts without it
    libjack-jackd2-dev
    # The editor's typeface, embedded in the plug-in (resources/)
    fonts-dejavu-core
    # scripts/make-demo-input.py writes the demo's MIDI file with mido
    python3-mido
)

if [ "$LUMIVANE_SETUP_FOR" != run ]; then
    packages+=(
        libgtest-dev libgmock-dev libbenchmark-dev
        # lilv's tools and development files: the bundle check and the LV2 host of
        # the unload test (tests/plugin, tests/hosting); XTest's, with which that host
        # clicks and types in the editor
        lilv-utils liblilv-dev libxtst-dev
        xvfb xauth
        # Ardour 7: the plug-in tried in a real DAW (tests/hosting)
        ardour
        # jalv on a JACK server with the dummy driver shows the LV2 editor; xdotool and
        # xwininfo find the windows of the programs the hosting tests start
        jalv jackd2 xdotool x11-utils
        clang libclang-rt-dev
        # LLVM's linker, with which the sanitizer builds link in a quarter of the time
        lld
        # callgrind counts what the message thread runs under the chain's locks (bench/)
        valgrind
    )
fi
# shellcheck disable=SC2206 # a list of package names, split on spaces
packages+=(${LUMIVANE_EXTRA_PACKAGES:-})

echo "Debian packages needed: ${packages[*]}"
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
    # A folder the test command configured keeps its tests when run.sh builds in it.
    tests=()
    if [ "$LUMIVANE_SETUP_FOR" != run ]; then
        tests=(-DLUMIVANE_BUILD_TESTS=ON)
    elif [ ! -f "$LUMIVANE_BUILD/CMakeCache.txt" ]; then
        tests=(-DLUMIVANE_BUILD_TESTS=OFF)
    fi
    cmake -S "$LUMIVANE_ROOT" -B "$LUMIVANE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DLUMIVANE_WERROR="${LUMIVANE_WERROR:-OFF}" "${tests[@]}"
fi
