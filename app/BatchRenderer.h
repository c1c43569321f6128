#pragma once

#include "app/AudioFileIO.h"

#include <functional>
#include <ostream>

namespace rq5
{
// Renders many files, each on its own processor, on a few worker threads. Each input becomes
// the file of the same name in the output folder. A file that cannot be read, rendered or
// written is reported and the others still complete; an existing output is never replaced
// unless asked.
class BatchRenderer
{
public:
    // Renders one loaded input through a processor of its own. Called from several worker
    // threads at once.
    using RenderFunction = std::function<bool (const LoadedAudio& input, juce::AudioBuffer<float>& output, juce::String& error)>;

    struct Settings
    {
        juce::File outputFolder;
        int jobs = 1;
        bool overwrite = false;
        SampleFormat format = SampleFormat::pcm24;
        // Inputs at another rate are refused (0: any rate). A learned noise profile describes
        // one recording chain at one rate.
        double requiredSampleRate = 0.0;
    };

    struct Summary
    {
        int rendered = 0;
        int failed = 0;
        double audioSeconds = 0.0;
        double wallSeconds = 0.0;
    };

    BatchRenderer (Settings settings, RenderFunction renderFunction);

    // A line per file on `out` ("[k/n] name: ..."), failures as "rq5: [k/n] name: reason" on
    // `err`, then the summary line on `out`.
    Summary run (const juce::Array<juce::File>& inputs, std::ostream& out, std::ostream& err) const;

private:
    bool renderOne (const juce::File& input, const juce::File& output, double& audioSeconds, juce::String& error) const;

    Settings settings;
    RenderFunction render;
};
} // namespace rq5
