#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

class CalmoraAudioProcessor;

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

// Restores a saved plug-in state from a file; false with `error` set when the file cannot be
// read or the processor refuses the state. With `profilesRequired`, a state whose noise profile
// cannot be restored is refused too (a render would run without it).
bool restoreState (const juce::File& file, CalmoraAudioProcessor& processor, bool profilesRequired, juce::String& error);
} // namespace rq5
