# The plug-in: one shared-code library (target RQ5) holding JUCE and all of our processor,
# engine and editor code, built once per configuration. The VST3 module, the Standalone
# application, the renderer and the tests all link this one library.

juce_add_plugin(RQ5
    PRODUCT_NAME "RQ-5"
    PLUGIN_NAME "RQ-5"
    DESCRIPTION "Audio restoration: noise, hum and resonance removal"
    COMPANY_NAME "Orvo Audio"
    COMPANY_WEBSITE "https://orvo.audio"
    BUNDLE_ID "audio.orvo.rq5"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Orvo
    PLUGIN_CODE RQ05
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Restoration
    FORMATS VST3 Standalone
    COPY_PLUGIN_AFTER_BUILD FALSE)

# The Inter typeface (Regular and Bold), built into the module: the editor's and the
# renderer's pictures draw with it whatever fonts the machine has.
juce_add_binary_data(rq5_fonts
    HEADER_NAME RQ5Fonts.h
    NAMESPACE RQ5Fonts
    SOURCES /usr/share/fonts/opentype/inter/Inter-Regular.otf /usr/share/fonts/opentype/inter/Inter-Bold.otf)
set_target_properties(rq5_fonts PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

file(GLOB RQ5_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/plugin/*.cpp"
    "${PROJECT_SOURCE_DIR}/engine/*.cpp"
    "${PROJECT_SOURCE_DIR}/engine/hum/*.cpp"
    "${PROJECT_SOURCE_DIR}/engine/legacy/*.cpp"
    "${PROJECT_SOURCE_DIR}/editor/*.cpp"
    "${PROJECT_SOURCE_DIR}/ui/*.cpp"
    "${PROJECT_SOURCE_DIR}/services/*.cpp")
target_sources(RQ5 PRIVATE ${RQ5_SOURCES})
target_include_directories(RQ5 PUBLIC "${PROJECT_SOURCE_DIR}")

target_compile_definitions(RQ5 PUBLIC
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

# We never enable floating-point exceptions, so the compiler may evaluate both sides of a select;
# without this GCC keeps every clamp in the per-bin loops as a branch and does not vectorise them.
target_compile_options(RQ5 PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-fno-trapping-math>)

target_link_libraries(RQ5
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_gui_extra
        rq5_warnings
    PUBLIC
        rq5_fonts
        juce::juce_recommended_config_flags
        PkgConfig::FFTW3F
        PkgConfig::RQ5_SYSTEM_CODECS
        Threads::Threads
        ${CMAKE_DL_LIBS})

# Executables of ours (renderer, tests, benchmarks) include the same JUCE headers with the
# same configuration as the shared code, so re-export its private include directories and
# the module definitions JUCE adds.
target_include_directories(RQ5 INTERFACE $<TARGET_PROPERTY:RQ5,INCLUDE_DIRECTORIES>)
target_compile_definitions(RQ5 INTERFACE $<TARGET_PROPERTY:RQ5,COMPILE_DEFINITIONS>)

# The wrappers link with --no-undefined; the system codecs come through the shared code.
# Sanitizer configurations keep the wrapper targets (JUCE needs a format to configure the
# shared code) but do not build them.
foreach(format_target RQ5_VST3 RQ5_Standalone)
    target_link_libraries(${format_target} PRIVATE PkgConfig::RQ5_SYSTEM_CODECS PkgConfig::FFTW3F)
    if(NOT RQ5_PLUGIN_FORMATS)
        set_target_properties(${format_target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endforeach()
