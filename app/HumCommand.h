#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace rq5
{
// `rq5 hum`: finds the mains hum of every channel of a file with the plug-in's own analysis,
// reports it as text or (--json) one JSON document and, with --out, writes the file with the
// hum cancelled. args[0] is "hum". Returns the exit code; a file without hum is a result (0).
int runHum (const juce::StringArray& args, std::ostream& out, std::ostream& err);
} // namespace rq5
