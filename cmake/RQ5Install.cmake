# cmake --install: the plug-in bundles where Linux hosts look for them, rq5 and the Standalone
# application on the PATH prefix, the licence and notices with the documentation.
#   system install:  <prefix>/lib/vst3/RQ-5.vst3, <prefix>/lib/lv2/RQ-5.lv2, <prefix>/bin/rq5
#   user install:    -DRQ5_USER_INSTALL=ON puts the bundles in ~/.vst3 and ~/.lv2 (prefix
#                    usually ~/.local)
# cpack -G DEB (in the release build tree, after building everything) packs the system install
# under /usr as a Debian package.
include(GNUInstallDirs)
option(RQ5_USER_INSTALL "Install the plug-in bundles into ~/.vst3 and ~/.lv2 instead of <prefix>/lib" OFF)

if(RQ5_USER_INSTALL)
    set(RQ5_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where the VST3 bundle is installed")
    set(RQ5_LV2_INSTALL_DIR "$ENV{HOME}/.lv2" CACHE PATH "Where the LV2 bundle is installed")
else()
    # Debian's hosts search /usr/lib/vst3 and /usr/lib/lv2, not the multiarch library folder.
    set(RQ5_VST3_INSTALL_DIR "lib/vst3" CACHE PATH "Where the VST3 bundle is installed")
    set(RQ5_LV2_INSTALL_DIR "lib/lv2" CACHE PATH "Where the LV2 bundle is installed")
endif()

install(TARGETS rq5 RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# Named after the package, as Debian keeps a package's documents.
install(FILES LICENSE THIRD_PARTY_NOTICES.md DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/rq5")

if(RQ5_PLUGIN_FORMATS)
    get_target_property(rq5_vst3_bundle RQ5_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
    install(DIRECTORY "${rq5_vst3_bundle}" DESTINATION "${RQ5_VST3_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
    get_target_property(rq5_lv2_bundle RQ5_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
    install(DIRECTORY "${rq5_lv2_bundle}" DESTINATION "${RQ5_LV2_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
    install(TARGETS RQ5_Standalone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

# The manual page is rq5's own --help and --version text, where help2man is installed (not in
# the sanitizer configurations, whose rq5 would run under the sanitizers at build time).
find_program(RQ5_HELP2MAN help2man)
if(RQ5_HELP2MAN AND RQ5_PLUGIN_FORMATS)
    set(rq5_man_page "${CMAKE_CURRENT_BINARY_DIR}/rq5.1")
    add_custom_command(OUTPUT "${rq5_man_page}"
        COMMAND "${RQ5_HELP2MAN}" --no-info --section=1 --name "restore audio files with the RQ-5 plug-in"
                --output "${rq5_man_page}" $<TARGET_FILE:rq5>
        DEPENDS rq5
        VERBATIM)
    add_custom_target(rq5_man_page ALL DEPENDS "${rq5_man_page}")
    install(FILES "${rq5_man_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

set(CPACK_PACKAGE_NAME "rq5")
set(CPACK_PACKAGE_VENDOR "Orvo Audio")
set(CPACK_PACKAGE_CONTACT "Orvo Audio <support@orvo.audio>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Audio restoration plug-in (VST3, LV2, standalone) and renderer")
set(CPACK_PACKAGE_DESCRIPTION
    "RQ-5 removes noise learned from a noise-only passage, mains hum and resonances from\
 recordings. The package holds the VST3 and LV2 plug-ins, the standalone application RQ-5\
 and rq5, which renders files and whole folders through the plug-in from the shell.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvo.audio")
# The dependencies are the Debian packages of the shared libraries the binaries actually link,
# as dpkg-shlibdeps finds them (libfftw3-single3, libcurl4, libfreetype6, ...), and those JUCE
# loads itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X11 libraries at run time (dlopen), which dpkg-shlibdeps cannot see; the
# editors and the Standalone window need them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2")
include(CPack)
