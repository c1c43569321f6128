# Compiler cache and warnings shared by every target of ours (not by JUCE's own sources).
#
# One cache per checkout (build/ccache), never shared with another working tree; ccache sees
# paths relative to the build directory, so build trees at the same depth share objects.
find_program(RQ5_CCACHE ccache)
if(RQ5_CCACHE)
    set(rq5_launcher "${CMAKE_COMMAND}" -E env "CCACHE_DIR=${PROJECT_SOURCE_DIR}/build/ccache"
                     "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1 "${RQ5_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${rq5_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${rq5_launcher})
endif()

add_library(rq5_warnings INTERFACE)
target_compile_options(rq5_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
