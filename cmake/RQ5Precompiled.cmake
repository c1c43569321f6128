# Precompiled headers. Parsing JUCE's module headers (and GoogleTest's) takes most of the time
# of compiling one of our files; each target below parses them once, into a header it then
# loads in every file. Each target precompiles its own (its definitions and flags differ), so
# a header is always valid where it is used.
option(RQ5_PRECOMPILED_HEADERS "Precompile the JUCE and GoogleTest headers for our targets" ON)

# rq5_precompile(<target> CORE|GUI [TESTS] [HEADERS <header>...])
#   CORE: juce_core (the engine and what sees only it); GUI: JUCE's plug-in and GUI modules;
#   TESTS adds GoogleTest.
function(rq5_precompile target level)
    if(NOT RQ5_PRECOMPILED_HEADERS OR NOT TARGET ${target})
        return()
    endif()
    cmake_parse_arguments(PCH "TESTS" "" "HEADERS" ${ARGN})
    if(level STREQUAL "CORE")
        set(headers <juce_core/juce_core.h>)
    elseif(level STREQUAL "GUI")
        set(headers <juce_audio_processors/juce_audio_processors.h>)
    else()
        message(FATAL_ERROR "rq5_precompile: level must be CORE or GUI, got '${level}'")
    endif()
    if(PCH_TESTS)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers} ${PCH_HEADERS})
endfunction()
