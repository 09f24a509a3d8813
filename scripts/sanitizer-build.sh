#!/usr/bin/env bash
# Configures the sanitizer build, build-asan, in which scripts/asan.sh builds and
# runs the tests and scripts/fuzz.sh builds and runs the libFuzzer harnesses: Debug,
# with AddressSanitizer and UndefinedBehaviorSanitizer, compiled with clang, which
# alone has libFuzzer, the plug-in formats included. Sourced, with root set to the
# checkout; sets sanitizer_build.
#
# The Release build is the g++ build of everything, whose warnings fail it in CI
# (LUMIVANE_WERROR=ON); this one leaves warnings to it.
sanitizer_build=${LUMIVANE_ASAN_BUILD:-$root/build-asan}

# A folder an earlier version configured with g++ starts over: its cache cannot
# change compilers.
if [ -f "$sanitizer_build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$sanitizer_build/CMakeCache.txt"; then
    rm -rf "$sanitizer_build/CMakeCache.txt" "$sanitizer_build/CMakeFiles"
fi

# The formats are asked for by name: a folder an earlier version configured has
# them off in its cache.
cmake -S "$root" -B "$sanitizer_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIVANE_ASAN=ON -DLUMIVANE_BUILD_PLUGIN=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMIVANE_WERROR=OFF > /dev/null
