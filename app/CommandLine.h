#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace rq5
{
// Runs one rq5 command ("render", "hum", "params", "demo", "help") and returns the process exit
// code. Errors are one line on `err` and a non-zero code; nothing is left half-written.
// A long render draws a progress bar on `err` only when `errIsTerminal`.
int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal = false);
} // namespace rq5
