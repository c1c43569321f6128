# The plug-in. Target RQ5 is the formats' shared code as juce_add_plugin makes it: JUCE's
# audio, plug-in and GUI modules, built once per configuration, and nothing of ours
# (juce_core and juce_audio_basics come prebuilt from RQ5Juce.cmake). Our code lives in the
# layer libraries (RQ5Layers.cmake, CMakeLists.txt): the VST3 and LV2 modules and the Standalone
# application link all of them, the renderer and the tests only the layers they use.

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
    # LV2 for the Linux hosts that prefer it (Ardour, Qtractor, Carla); the URI stays fixed
    # for good, since hosts store it in their projects.
    LV2URI "https://orvo.audio/plugins/rq5"
    FORMATS VST3 LV2 Standalone
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_link_libraries(RQ5
    PRIVATE
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        rq5_juce_config
        rq5_juce_audio_basics
        rq5_juce_core
        PkgConfig::RQ5_SYSTEM_CODECS
        Threads::Threads
        ${CMAKE_DL_LIBS})

# The Standalone application's window plays through the audio devices; nothing of ours uses
# them, so the configurations that build no plug-in format go without.
if(RQ5_PLUGIN_FORMATS)
    target_link_libraries(RQ5 PRIVATE juce::juce_audio_utils juce::juce_audio_devices)
endif()

# Debian's JUCE defines JucePlugin_LV2URI as the product name in its settings header, which the
# LV2 wrapper includes before JUCE's generated LV2 definitions: the plug-in would announce
# "RQ-5", which is no URI, and hosts refuse it. The command line comes first.
get_target_property(rq5_lv2_uri RQ5 JUCE_LV2URI)
target_compile_definitions(RQ5 PRIVATE "JucePlugin_LV2URI=\"${rq5_lv2_uri}\"")

# Our layers include the same JUCE headers with the same configuration as the shared code, so
# re-export its private include directories and the module definitions JUCE adds. Not the
# JucePlugin_Build_* switches: the format wrappers link the layers, and with the shared code's
# switches (every format on) each module would compile and export every wrapper.
target_include_directories(RQ5 INTERFACE $<TARGET_PROPERTY:RQ5,INCLUDE_DIRECTORIES>)
target_compile_definitions(RQ5 INTERFACE
    $<FILTER:$<TARGET_PROPERTY:RQ5,COMPILE_DEFINITIONS>,EXCLUDE,^JucePlugin_Build_>)

# The Inter typeface (Regular and Bold), built in: the renderer's pictures (and the editor's)
# draw with it whatever fonts the machine has.
juce_add_binary_data(rq5_fonts
    HEADER_NAME RQ5Fonts.h
    NAMESPACE RQ5Fonts
    SOURCES /usr/share/fonts/opentype/inter/Inter-Regular.otf /usr/share/fonts/opentype/inter/Inter-Bold.otf)
set_target_properties(rq5_fonts PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

# The wrappers link with --no-undefined; the system codecs come through the shared code.
# Sanitizer configurations keep the wrapper targets (JUCE needs a format to configure the
# shared code) but do not build them.
foreach(format_target RQ5_VST3 RQ5_LV2 RQ5_Standalone)
    target_link_libraries(${format_target} PRIVATE rq5_plugin_formats PkgConfig::RQ5_SYSTEM_CODECS PkgConfig::FFTW3F)
    if(NOT RQ5_PLUGIN_FORMATS)
        set_target_properties(${format_target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endforeach()
# The program that writes the LV2 bundle's Turtle files after the build loads the plug-in.
if(NOT RQ5_PLUGIN_FORMATS AND TARGET juce_lv2_helper)
    set_target_properties(juce_lv2_helper PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
