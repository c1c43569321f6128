#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
// Collects the diagnostic lines written while it lives.
struct CapturingLogger : juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};
} // namespace testing_support
