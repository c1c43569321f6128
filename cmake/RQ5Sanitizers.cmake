# Sanitizer configurations. Each lives in its own build directory (see scripts/build.sh).
#
# address:  ASan + UBSan over everything, JUCE included.
# thread:   ThreadSanitizer over everything: the engines' worker threads and the audio
#           thread that posts to and collects from them.
# realtime: RealtimeSanitizer (clang 22). Functions marked RQ5_NONBLOCKING abort the
#           process if they allocate, lock or block. Debian's JUCE 7 headers only
#           compile under clang 22 with delayed template parsing.
# fuzzer:   libFuzzer (clang 22) with ASan + UBSan. Everything is instrumented for coverage
#           (fuzzer-no-link); only the fuzz targets link libFuzzer's driver (tests/fuzz).
if(RQ5_SANITIZER STREQUAL "address")
    # shift-base: JUCE's FLAC reader shifts negative samples left, which C++20 defines and
    # every compiler does as expected; it is not our code to change.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=shift-base -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(RQ5_SANITIZER STREQUAL "fuzzer")
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 20)
        message(FATAL_ERROR "RQ5_SANITIZER=fuzzer needs clang 20 or newer (Debian: clang-22)")
    endif()
    # shift-base as under address.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=shift-base -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined -fdelayed-template-parsing)
    add_link_options(-fsanitize=address,undefined)
elseif(RQ5_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(RQ5_SANITIZER STREQUAL "realtime")
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 20)
        message(FATAL_ERROR "RQ5_SANITIZER=realtime needs clang 20 or newer (Debian: clang-22)")
    endif()
    add_compile_options(-fsanitize=realtime -fdelayed-template-parsing -Wno-function-effects
                        -Wno-perf-constraint-implies-noexcept)
    add_compile_definitions(RQ5_REALTIME_SANITIZER=1)
    # The runtime links into executables; this configuration builds no plug-in module.
    add_link_options(-fsanitize=realtime)
elseif(NOT RQ5_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown RQ5_SANITIZER '${RQ5_SANITIZER}'")
endif()
