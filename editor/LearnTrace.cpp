/*
 * Writes one CSV row per call to a file that stays open. The constructor hands the stream over
 * only after every step has succeeded, so a null stream marks a failed trace and makes write() do
 * nothing.
 */
#include "editor/LearnTrace.h"

LearnTrace::LearnTrace (const juce::File& file)
{
    auto opened = std::make_unique<juce::FileOutputStream> (file, 16384);
    // JUCE opens an existing file positioned at its end, and truncate() cuts at the current
    // position, so moving to 0 must come first.
    if (! opened->openedOk() || ! opened->setPosition (0) || opened->truncate().failed())
        return;
    if (! opened->writeText (header, false, false, nullptr))
        return;
    opened->flush();
    stream = std::move (opened);
}

juce::String LearnTrace::formatRow (const Row& row)
{
    juce::String line;
    line << juce::String (row.t, 4) << ',' << (row.isLearning ? 1 : 0) << ',' << (row.building ? 1 : 0) << ','
         << juce::String (row.progress, 5) << ',' << (row.hasProfile ? 1 : 0) << ',' << row.result << ','
         << juce::String (row.shown, 5) << ',' << juce::String (row.front, 3) << '\n';
    return line;
}

void LearnTrace::write (const Row& row)
{
    if (stream == nullptr)
        return;
    stream->writeText (formatRow (row), false, false, nullptr);
    stream->flush();
}

std::unique_ptr<LearnTrace> LearnTrace::fromEnvironment()
{
    const auto path = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    if (path.isEmpty())
        return nullptr;
    // A relative path is taken from the host's working folder.
    auto trace = std::make_unique<LearnTrace> (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    return trace->isOpen() ? std::move (trace) : nullptr;
}

LearnTrace* LearnTrace::processWide()
{
    // Initialised once even if threads race here. A null result is kept as well, so setting the
    // variable later has no effect.
    static const std::unique_ptr<LearnTrace> trace = fromEnvironment();
    return trace.get();
}
