# The fuzzing build: every target, JUCE included, is compiled with libFuzzer's
# coverage and with AddressSanitizer and UndefinedBehaviorSanitizer, so a fault in
# any decoder stops the run where it happens. Only the model library and the
# harnesses are built: no plug-in formats, tools, tests or benchmarks.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzzing build needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()

set(LUMIVANE_BUILD_PLUGIN OFF)
set(LUMIVANE_BUILD_TESTS OFF)

# Undefined behaviour ends the run like a crash instead of being reported and
# passed over.
set(LUMIVANE_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)

# Line tables are all a report's stack needs.
add_compile_options(${LUMIVANE_SANITIZERS} -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -gline-tables-only)
add_link_options(${LUMIVANE_SANITIZERS})
