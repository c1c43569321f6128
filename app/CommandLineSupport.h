#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace rq5
{
// Writes "rq5: message" as one line and returns the exit code of a failed command.
int fail (std::ostream& err, const juce::String& message);

// A path as given on the command line, relative to the working directory.
juce::File fileFromArgument (const juce::String& path);

// The two names refer to the same file (also through links).
bool sameFile (const juce::File& a, const juce::File& b);

// The whole text is one finite number (surrounding spaces allowed); juce::String's own
// conversion would read "12s" or "abc" as something.
bool parseNumber (const juce::String& text, double& value);
} // namespace rq5
