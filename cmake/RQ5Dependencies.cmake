# Debian's JUCE 7 package strips the bundled third-party codecs; the system libraries stand in.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
# juce_core needs only these (its web streams use curl); the engine links nothing more.
pkg_check_modules(RQ5_CORE_LIBS REQUIRED IMPORTED_TARGET zlib libcurl)
pkg_check_modules(RQ5_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg flac libcurl freetype2 fontconfig)

if(RQ5_TESTS)
    find_package(GTest REQUIRED)
endif()
if(RQ5_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
