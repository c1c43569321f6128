#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>
#include <vector>

namespace rq5
{
// Runs one rq5 command ("render", "hum", "params", "demo", "help") and returns the process exit
// code. Errors are one line on `err` and a non-zero code; nothing is left half-written.
// A long render draws a progress bar on `err` only when `errIsTerminal`.
int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal = false);

// A command the rq5 program adds to the renderer's own, from a library that links more than
// the processor (the editor snapshot).
struct ExtraCommand
{
    juce::String name;
    juce::String usage; // its lines of the usage text
    std::function<int (const juce::StringArray& args, std::ostream& out, std::ostream& err)> run;
};

int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal,
                    const std::vector<ExtraCommand>& extraCommands);
} // namespace rq5
