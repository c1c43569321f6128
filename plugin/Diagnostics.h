#pragma once

#include <juce_core/juce_core.h>

// The plug-in's diagnostics: single lines in the framework's log, prefixed with the product.
inline void logDiagnostic (const juce::String& text)
{
    juce::Logger::writeToLog ("[RQ-5] " + text);
}
