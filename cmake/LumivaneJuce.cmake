# The project's own code builds without a warning under JUCE's recommended set.
# JUCE's own sources are not ours to change and are built without it. Every
# target that links lumivane_juce is the project's own and gets the set.
add_library(lumivane_warnings INTERFACE)
target_link_libraries(lumivane_warnings INTERFACE juce::juce_recommended_warning_flags)

if(LUMIVANE_WERROR)
    target_compile_options(lumivane_warnings INTERFACE -Werror)
endif()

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
        JUCE_JACK=0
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
# again for every file: each target of the project's own parses them once, into a
# precompiled header that every one of its files starts from. Further headers (the
# test framework's) can be added by the target.
option(LUMIVANE_PRECOMPILED_HEADERS "Precompile the framework's headers once per target" ON)

function(lumivane_precompile_headers target)
    if(LUMIVANE_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} PRIVATE <juce_audio_processors/juce_audio_processors.h> ${ARGN})
    endif()
endfunction()
