# cmake --install: the VST3 bundle where Linux hosts look for it, rq5 on the PATH prefix.
#   system install:  <prefix>/lib/vst3/RQ-5.vst3 and <prefix>/bin/rq5
#   user install:    -DRQ5_USER_INSTALL=ON puts the bundle in ~/.vst3 (prefix usually ~/.local)
include(GNUInstallDirs)
option(RQ5_USER_INSTALL "Install the VST3 bundle into ~/.vst3 instead of <prefix>/lib/vst3" OFF)

if(RQ5_USER_INSTALL)
    set(RQ5_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where the VST3 bundle is installed")
else()
    set(RQ5_VST3_INSTALL_DIR "lib/vst3" CACHE PATH "Where the VST3 bundle is installed")
endif()

install(TARGETS rq5 RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

if(RQ5_PLUGIN_FORMATS)
    get_target_property(rq5_vst3_bundle RQ5_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
    install(DIRECTORY "${rq5_vst3_bundle}" DESTINATION "${RQ5_VST3_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
    install(TARGETS RQ5_Standalone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
