#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A CSV trace of the LEARN button, one line per repaint, for diagnosing how the fill follows
// the learn. Switched on by naming the file in the environment variable RQ5_LEARN_TRACE; one
// stream per process, shared by every editor and kept until the process ends.
class LearnTrace
{
public:
    static constexpr const char* environmentVariable = "RQ5_LEARN_TRACE";
    static constexpr const char* header = "t,isLearning,building,progress,hasProfile,result,shown,front\n";

    struct Row
    {
        double t = 0.0;
        bool isLearning = false, building = false;
        float progress = 0.0f;
        bool hasProfile = false;
        int result = 0;
        float shown = 0.0f, front = 0.0f;
    };

    // Opens `file`, empties it and writes the header; isOpen() is false when that failed.
    explicit LearnTrace (const juce::File& file);

    bool isOpen() const noexcept { return stream != nullptr; }

    // Appends one line and flushes it, so that a trace survives a crash of the host.
    void write (const Row& row);

    // The trace the environment asks for right now, or null (unset, or the file cannot be written).
    static std::unique_ptr<LearnTrace> fromEnvironment();

    // The process's trace: the environment is read on the first call only.
    static LearnTrace* processWide();

    static juce::String formatRow (const Row& row);

private:
    std::unique_ptr<juce::FileOutputStream> stream;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnTrace)
};
