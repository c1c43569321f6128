#pragma once

#include <juce_core/juce_core.h>

#include <iostream>
#include <mutex>

namespace testing_support
{
// Counts the framework's assertion failures (jassert) on every thread while it lives. Builds with
// assertions (Debug, the ASan configuration) send them to the current logger
// (JUCE_LOG_ASSERTIONS), where this finds them; release builds compile them out. Every line still
// goes to the standard error stream.
class AssertionCounter : private juce::Logger
{
public:
    // Whether this build checks assertions at all.
#if JUCE_DEBUG
    static constexpr bool checked = true;
#else
    static constexpr bool checked = false;
#endif

    AssertionCounter() : previous (juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger (this);
    }
    ~AssertionCounter() override
    {
        juce::Logger::setCurrentLogger (previous);
    }

    juce::StringArray failures() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return seen;
    }

private:
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (message.startsWith ("JUCE Assertion failure"))
        {
            const std::lock_guard<std::mutex> lock (mutex);
            seen.add (message);
        }
    }

    juce::Logger* const previous;
    mutable std::mutex mutex;
    juce::StringArray seen;
};
} // namespace testing_support
