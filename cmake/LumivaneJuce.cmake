# The project's own code builds without a warning under JUCE's recommended set for
# g++. JUCE's own sources are not ours to change and are built without it. Every
# target that links lumivane_juce is the project's own and gets the set. The clang
# sanitizer build, whose code the g++ builds have compiled already, leaves it out:
# clang's set is another one.
add_library(lumivane_warnings INTERFACE)

if(NOT LUMIVANE_FUZZ_HARNESSES)
    target_link_libraries(lumivane_warnings INTERFACE juce::juce_recommended_warning_flags)
endif()

if(LUMIVANE_WERROR)
    target_compile_options(lumivane_warnings INTERFACE -Werror)
endif()

# In the Release build the test programs' own code, and the hosts and the plug-in
# that only tests load, are compiled with the options they name in
# LUMIVANE_TEST_CODE_OPTIONS (lumivane_test_code below): what they check runs in
# the libraries and binaries under test, which keep the framework's -O3. At -O3
# the tests' code took nearly twice the time to compile that it takes at -O1, and
# at -Og, which keeps what makes them quick to run, three quarters of that again.
# The options come after the framework's -O3, which every target of the project
# gets through lumivane_juce ahead of this set, and after the build type's own.
target_compile_options(lumivane_warnings INTERFACE
    $<$<CONFIG:Release>:$<TARGET_PROPERTY:LUMIVANE_TEST_CODE_OPTIONS>>)

# The JUCE modules are compiled once, into lumivane_juce, and every target of the
# project links that library. Linking the module targets privately keeps their
# sources out of the consumers; their include paths and definitions are re-exported
# so that every consumer sees the modules exactly as they were compiled.

add_library(lumivane_juce STATIC)

target_link_libraries(lumivane_juce
    PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_core
        juce::juce_data_structures
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
    INTERFACE
        lumivane_warnings)

target_compile_definitions(lumivane_juce
    PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_FLAC=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        # The Standalone's JACK device; its client is named after the product, not
        # the framework's "JUCEJack"
        JUCE_JACK=1
        JUCE_JACK_CLIENT_NAME="Lumivane"
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        # In a Debug build an assertion goes through juce::Logger, where the test
        # runner turns it into a failure; it is logged exactly as before otherwise.
        $<$<CONFIG:Debug>:JUCE_LOG_ASSERTIONS=1>
    INTERFACE
        $<TARGET_PROPERTY:lumivane_juce,COMPILE_DEFINITIONS>)

target_include_directories(lumivane_juce
    INTERFACE
        $<TARGET_PROPERTY:lumivane_juce,INCLUDE_DIRECTORIES>)

# The framework's own curl code uses a call that newer curl headers mark deprecated.
target_compile_options(lumivane_juce PRIVATE -Wno-deprecated-declarations)

# Code that goes into a plug-in binary keeps its symbols to the binary: hidden by
# default, and no symbol that g++ would make unique process-wide (the dynamic
# linker binds such a symbol to the first binary that defined it, whichever copy of
# the plug-in asks, and never unloads a binary that holds one). g++ makes only
# symbols of default visibility unique; the option keeps it so for any the
# project's code marks visible.
function(lumivane_keep_symbols_private target)
    set_target_properties(${target} PROPERTIES
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
endfunction()

set_target_properties(lumivane_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_SYSTEM_NAME MATCHES ".*BSD")
    # Debian's JUCE builds against the system zlib, libpng and libjpeg instead of
    # the copies that upstream JUCE carries, and its URL streams use libcurl.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LUMIVANE_ZLIB REQUIRED IMPORTED_TARGET zlib)
    target_link_libraries(lumivane_juce
        PUBLIC
            juce::pkgconfig_JUCE_CURL_LINUX_DEPS
            juce::pkgconfig_JUCE_IMG_LINUX_DEPS
            PkgConfig::LUMIVANE_ZLIB)
endif()

# Most of a source file's compile time went into the framework's headers, parsed
# again for every file. The project's own targets compile their files in batches,
# each batch one unit that parses the headers once (a precompiled header of the
# framework was larger than the time it saved: every file mapped hundreds of
# megabytes). Batches of 16 took a sixth less processor time to build than
# batches of 8.
option(LUMIVANE_UNITY_BUILD "Compile the project's own files in batches" ON)
set(LUMIVANE_UNITY_BATCH 16 CACHE STRING "Source files per batch")

function(lumivane_batch_sources target)
    if(LUMIVANE_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LUMIVANE_UNITY_BATCH})
        # A test fixture in a file's anonymous namespace is not a header's type, even
        # when the file is compiled as part of a batch.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()

# Lets plug-in modules leave symbols for their host to define: the framework links
# them with --no-undefined.
function(lumivane_allow_host_symbols)
    foreach(target IN LISTS ARGN)
        get_target_property(options ${target} LINK_OPTIONS)
        list(REMOVE_ITEM options "-Wl,--no-undefined")
        set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${options})
    endforeach()
endfunction()

# A test program, or a host or plug-in that only tests load: in the Release build
# its own code is compiled at -Og, or with the options given.
function(lumivane_test_code target)
    set(options ${ARGN})
    if(NOT options)
        set(options -Og)
    endif()
    set_property(TARGET ${target} PROPERTY LUMIVANE_TEST_CODE_OPTIONS ${options})
endfunction()
