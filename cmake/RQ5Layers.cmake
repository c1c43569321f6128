# Layers of the code base and the boundaries between them.
#
# Every layer is a static library built from one folder. A layer sees only the folders it may
# depend on: its include root is a directory of the build tree that holds links to exactly
# those folders, so `#include "plugin/..."` in an engine file fails to compile. A layer that
# hides what it is built on has a second, private root for its own sources: what its users
# include of it must not reach those folders.
#
#   realtime  the real-time entry point marker (headers only), seen by every layer's code
#   engine    DSP only: juce_core and FFTW
#   instances the module-wide count of live processors (a single atomic)
#   textguard the check of outside text before the framework's XML reader takes it: juce_core
#   plugin    the processor: instances + textguard + JUCE's audio and plug-in modules, with the
#             engine private to it (its users see only plugin-level types)
#   ui        the reusable dialog kit: textguard + JUCE's GUI modules
#   services  network, update check, feedback: instances + ui
#   editor    the editor window: plugin + ui + services (it hosts the update notice and the
#             feedback form); it never sees the engine, and services never sees the editor
#
# Only the plug-in formats link editor, ui and services; the renderer links plugin (and the
# engine for its own analysis and pictures).

set(RQ5_LAYER_VIEWS "${CMAKE_BINARY_DIR}/layer-views")

# rq5_layer_view(<name> <folder>...): creates (at configure time) an include root named <name>
# holding links to the given top-level source folders; its path goes to RQ5_LAYER_VIEW_<name>.
function(rq5_layer_view name)
    set(view "${RQ5_LAYER_VIEWS}/${name}")
    file(REMOVE_RECURSE "${view}")
    file(MAKE_DIRECTORY "${view}")
    foreach(folder IN LISTS ARGN)
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${view}/${folder}" SYMBOLIC)
    endforeach()
    set(RQ5_LAYER_VIEW_${name} "${view}" PARENT_SCOPE)
endfunction()

# rq5_add_layer(<target> FOLDER <folder> [GLOB_RECURSE] SEES <folder>... LINK <target>...
#               [SEES_PRIVATELY <folder>... LINK_PRIVATELY <target>...])
# SEES and LINK pass on to the layer's users; SEES_PRIVATELY and LINK_PRIVATELY reach only the
# layer's own sources (its libraries are still linked into its users).
# A layer whose folder holds no sources yet creates no target; RQ5_LAYER_EXISTS_<target> says.
function(rq5_add_layer target)
    cmake_parse_arguments(LAYER "GLOB_RECURSE" "FOLDER" "SEES;LINK;SEES_PRIVATELY;LINK_PRIVATELY" ${ARGN})
    set(folder "${PROJECT_SOURCE_DIR}/${LAYER_FOLDER}")
    if(LAYER_GLOB_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp")
    else()
        file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp")
    endif()

    if(NOT sources)
        set(RQ5_LAYER_EXISTS_${target} FALSE PARENT_SCOPE)
        return()
    endif()

    rq5_layer_view(${target} ${LAYER_FOLDER} ${LAYER_SEES})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${RQ5_LAYER_VIEW_${target}}")
    if(LAYER_SEES_PRIVATELY)
        rq5_layer_view(${target}-private ${LAYER_SEES_PRIVATELY})
        target_include_directories(${target} PRIVATE "${RQ5_LAYER_VIEW_${target}-private}")
    endif()
    target_link_libraries(${target} PUBLIC ${LAYER_LINK} PRIVATE ${LAYER_LINK_PRIVATELY} rq5_warnings)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
    set(RQ5_LAYER_EXISTS_${target} TRUE PARENT_SCOPE)
endfunction()
