# JUCE, built once per configuration.
#
# JUCE's CMake modules are interface libraries that compile their sources into every target
# linking them. The engine must build and be tested with juce_core alone, so juce_core and
# juce_audio_basics are compiled here into static libraries of their own and their sources are
# taken off the interface targets; the plug-in's shared code (RQ5Plugin.cmake) then compiles
# only the remaining modules, and links these two.

# Settings that change JUCE's types must be the same in every translation unit.
add_library(rq5_juce_config INTERFACE)
target_compile_definitions(rq5_juce_config INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
# Builds with assertions (Debug: the ASan configuration) send a failed jassert to the current
# logger instead of straight to stderr, so that tests can count them (AssertionCounter).
target_compile_definitions(rq5_juce_config INTERFACE $<$<CONFIG:Debug>:JUCE_LOG_ASSERTIONS=1>)
# JUCE's recommended flags put -O0 on Debug builds after every flag of ours; the ASan build is a
# Debug build (assertions on) that scripts/build.sh optimises at -O1, so it goes without them; so
# does the fuzzing build.
if(NOT RQ5_SANITIZER MATCHES "^(address|fuzzer)$")
    target_link_libraries(rq5_juce_config INTERFACE juce::juce_recommended_config_flags)
endif()
# We never enable floating-point exceptions, so the compiler may evaluate both sides of a select;
# without this GCC keeps every clamp in the per-bin loops as a branch and does not vectorise them.
target_compile_options(rq5_juce_config INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang>:-fno-trapping-math>)

# rq5_prebuild_juce_module(<module> <library> [<prebuilt dependency>...])
function(rq5_prebuild_juce_module module library)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    add_library(${library} STATIC ${module_sources})
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
    # The VST3 host of the host-level tests is a program of its own with its own JUCE build.
    set_property(GLOBAL APPEND PROPERTY RQ5_PREBUILT_JUCE_SOURCES ${module_sources})
    target_link_libraries(${library} PUBLIC juce::${module} rq5_juce_config ${ARGN})
    set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
endfunction()

rq5_prebuild_juce_module(juce_core rq5_juce_core PkgConfig::RQ5_CORE_LIBS Threads::Threads ${CMAKE_DL_LIBS})
rq5_prebuild_juce_module(juce_audio_basics rq5_juce_audio_basics rq5_juce_core)
# A WAV header may claim hundreds of channels; the framework's AudioChannelSet then numbers its
# discrete channels past the range of its enum, which the enum check reports. Not our code to
# change (like the FLAC reader's shifts, RQ5Sanitizers.cmake).
if(RQ5_SANITIZER MATCHES "^(address|fuzzer)$")
    target_compile_options(rq5_juce_audio_basics PRIVATE -fno-sanitize=enum)
endif()
