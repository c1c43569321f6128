# Precompiled headers. Parsing JUCE's module headers (and GoogleTest's) takes most of the time
# of compiling one of our files that includes JUCE's plug-in or GUI modules: a precompiled
# header halves such a file (measured: 8.8 -> 4.7 s of CPU for an editor file). Building one
# costs about 25 s and the header weighs some 270 MB, so a few targets build one and the others
# whose flags and definitions match reuse it. The engine's files see juce_core only, which
# parses faster than its precompiled header loads; they go without.
# clang 22 (the RealtimeSanitizer build) misreads libstdc++ 12's __is_pointer inside a
# precompiled header, so clang builds go without.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(rq5_precompile_default ON)
else()
    set(rq5_precompile_default OFF)
endif()
option(RQ5_PRECOMPILED_HEADERS "Precompile the JUCE and GoogleTest headers for our targets" ${rq5_precompile_default})

# rq5_precompile(<target> <header>...): <target> builds a precompiled header of its own.
function(rq5_precompile target)
    if(RQ5_PRECOMPILED_HEADERS AND TARGET ${target})
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# rq5_precompile_reuse(<owner> <target>...): the targets load <owner>'s precompiled header.
# They must compile with the owner's flags and definitions (GCC's -Winvalid-pch warns where a
# header is refused).
function(rq5_precompile_reuse owner)
    if(NOT RQ5_PRECOMPILED_HEADERS)
        return()
    endif()
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            target_precompile_headers(${target} REUSE_FROM ${owner})
        endif()
    endforeach()
endfunction()
