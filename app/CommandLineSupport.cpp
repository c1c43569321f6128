/*
 * Turns command-line text into files and numbers, loads a saved plug-in state into a processor and
 * prints failures, each helper answering its caller through its return value.
 */
#include "app/CommandLineSupport.h"

#include "plugin/CalmoraAudioProcessor.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace rq5
{
int fail (std::ostream& err, const juce::String& message)
{
    err << "rq5: " << message << "\n";
    return 1;
}

juce::File fileFromArgument (const juce::String& path)
{
    // An absolute path is kept as given, because getChildFile then ignores the working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    // A failed lookup, such as for an output that does not exist yet, yields false instead of
    // throwing.
    std::error_code ignored;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), ignored);
}

bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return false;
    char* end = nullptr;
    value = std::strtod (trimmed.c_str(), &end);
    // Overflowing text such as "1e999" parses to infinity and is refused here; value has been
    // overwritten even then.
    return end == trimmed.c_str() + trimmed.size() && std::isfinite (value);
}
bool restoreState (const juce::File& file, CalmoraAudioProcessor& processor, bool profilesRequired, juce::String& error)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.getSize() == 0)
    {
        error = "cannot read plug-in state " + file.getFullPathName();
        return false;
    }

    const auto restored = processor.restoreState (data.getData(), (int) data.getSize());
    // Profile refusals count only when profiles are required and the state itself was accepted.
    const auto refusal =
        restored.refusal.isNotEmpty() || ! profilesRequired ? restored.refusal : restored.profileRefusals.joinIntoString (" ");
    if (refusal.isNotEmpty())
    {
        error = "plug-in state refused: " + refusal;
        return false;
    }
    return true;
}
} // namespace rq5
