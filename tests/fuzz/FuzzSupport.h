#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: the framework started once per process, the product's log
// lines kept off the terminal, and a private scratch folder for parsers that read files.
namespace fuzz
{
// Starts the framework's message manager on this thread (the first call only) and installs a
// logger that drops every line: refusals are expected by the million and only slow the run.
void initialiseJuce();

// A file in this process's scratch folder holding exactly `size` bytes of `data`. The folder
// is removed when the process ends.
juce::File scratchFileWith (const uint8_t* data, size_t size, const juce::String& name);

// Aborts with `what` on stderr: a broken promise of the code under test, which libFuzzer
// reports as a crash and keeps the input of.
[[noreturn]] void fail (const char* what);
} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
