# Compiler cache and warnings shared by every target of ours (not by JUCE's own sources).
#
# The cache lives outside the checkout, so a fresh clone on a machine that built the same code
# before starts warm: RQ5_CCACHE_DIR when set at configure time, else the user's cache folder.
# base_dir is the checkout, so ccache sees paths relative to the build directory and two clones
# in different folders share objects; the size is bounded. The sloppiness lets precompiled
# headers be cached (their time stamps are new in every clone; their contents are hashed).
find_program(RQ5_CCACHE ccache)
if(RQ5_CCACHE)
    if(DEFINED ENV{RQ5_CCACHE_DIR} AND NOT "$ENV{RQ5_CCACHE_DIR}" STREQUAL "")
        set(rq5_ccache_dir "$ENV{RQ5_CCACHE_DIR}")
    elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(rq5_ccache_dir "$ENV{XDG_CACHE_HOME}/rq5/ccache")
    else()
        set(rq5_ccache_dir "$ENV{HOME}/.cache/rq5/ccache")
    endif()
    set(RQ5_CCACHE_MAXSIZE "8G" CACHE STRING "Upper bound of the compiler cache's size")
    message(STATUS "Compiler cache: ${rq5_ccache_dir}")
    set(rq5_launcher "${CMAKE_COMMAND}" -E env
        "CCACHE_DIR=${rq5_ccache_dir}"
        "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
        CCACHE_NOHASHDIR=1
        "CCACHE_MAXSIZE=${RQ5_CCACHE_MAXSIZE}"
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        "${RQ5_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${rq5_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${rq5_launcher})
endif()

add_library(rq5_warnings INTERFACE)
target_compile_options(rq5_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
