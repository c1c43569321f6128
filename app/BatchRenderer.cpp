/*
 * Renders a list of files on several threads and reports each one as it finishes. A serial first
 * pass maps every input to its output and fails the ones that conflict; the indices that remain
 * form a list which the workers drain through an atomic counter. Each worker takes a file through
 * loading, rate check, rendering and writing, then reports under a lock that guards the totals and
 * both streams. The calling thread works as well and joins the others before it reads the totals
 * for the summary.
 */
#include "app/BatchRenderer.h"

#include "app/CommandLineSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace rq5
{
BatchRenderer::BatchRenderer (Settings batchSettings, RenderFunction renderFunction)
    : settings (std::move (batchSettings)), render (std::move (renderFunction))
{}

// Works on locals and const members only, so several workers can be in it at once. `audioSeconds`
// is set on success alone.
bool BatchRenderer::renderOne (const juce::File& input, const juce::File& output, double& audioSeconds, juce::String& error) const
{
    LoadedAudio audio;
    if (! readAudioFile (input, audio, error))
        return false;

    // Half a hertz of tolerance absorbs rounding in stored rates: against 48000, a file at 48000.4
    // passes and one at 44100 is refused. A required rate of 0 skips the test.
    if (settings.requiredSampleRate > 0.0 && std::abs (audio.sampleRate - settings.requiredSampleRate) >= 0.5)
    {
        error = "sample rate " + juce::String (audio.sampleRate, 0) + " Hz differs from the profile's "
                + juce::String (settings.requiredSampleRate, 0) + " Hz; learn a profile at this rate";
        return false;
    }

    juce::AudioBuffer<float> rendered;
    if (! render (audio, rendered, error))
        return false;

    // Checked again: another program may have created it while this file rendered.
    if (! settings.overwrite && output.exists())
    {
        error = "output exists (use --overwrite to replace it): " + output.getFullPathName();
        return false;
    }
    if (! writeAudioFile (output, rendered, audio.sampleRate, settings.format, error))
        return false;

    audioSeconds = audio.samples.getNumSamples() / audio.sampleRate;
    return true;
}

// Each input gets one report, either here or from a worker, so `rendered` and `failed` add up to
// the number of inputs.
BatchRenderer::Summary BatchRenderer::run (const juce::Array<juce::File>& inputs, std::ostream& out, std::ostream& err) const
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const int count = inputs.size();
    const auto label = [count, &inputs] (int index)
    { return "[" + juce::String (index + 1) + "/" + juce::String (count) + "] " + inputs[index].getFileName(); };

    std::mutex reportLock;
    Summary summary;
    // The lock keeps lines from different threads whole as well as protecting the totals.
    const auto report = [&] (int index, bool ok, const juce::String& text, double audioSeconds)
    {
        const std::lock_guard<std::mutex> lock (reportLock);
        if (ok)
        {
            ++summary.rendered;
            summary.audioSeconds += audioSeconds;
            out << label (index) << ": " << text << "\n" << std::flush;
        }
        else
        {
            ++summary.failed;
            err << "rq5: " << label (index) << ": " << text << "\n" << std::flush;
        }
    };

    // What can be refused without reading any audio is refused before the threads start: two
    // inputs that would write the same output, an output that is an input, an existing output.
    std::vector<juce::File> outputs ((size_t) count);
    std::vector<int> pending;
    for (int i = 0; i < count; ++i)
    {
        const auto output = settings.outputFolder.getChildFile (inputs[i].getFileName());
        outputs[(size_t) i] = output;

        // Only earlier inputs are searched, so of a/x.wav and b/x.wav the first keeps the output
        // name and the second is refused.
        int sameNameAs = -1;
        for (int j = 0; j < i && sameNameAs < 0; ++j)
            if (sameFile (outputs[(size_t) j], output))
                sameNameAs = j;

        // The output is compared with all inputs, not just its own: a worker could otherwise
        // replace a file that another has yet to read.
        if (inputs[i].getFileName().isEmpty() || inputs[i].isDirectory())
            report (i, false, "input is a directory, not an audio file: " + inputs[i].getFullPathName(), 0.0);
        else if (sameNameAs >= 0)
            report (i, false, "same output name as input " + juce::String (sameNameAs + 1) + "; rename one of them", 0.0);
        else if (std::any_of (inputs.begin(), inputs.end(), [&output] (const juce::File& in) { return sameFile (in, output); }))
            report (i, false, "the output would replace an input: " + output.getFullPathName(), 0.0);
        else if (! settings.overwrite && output.exists())
            report (i, false, "output exists (use --overwrite to replace it): " + output.getFullPathName(), 0.0);
        else
            pending.push_back (i);
    }

    std::atomic<size_t> next { 0 };
    const auto worker = [&]
    {
        // Each `next++` hands out an index once, so no two workers take the same file. The counter
        // runs past the end when workers find the list empty, which ends their loops.
        for (size_t n = next++; n < pending.size(); n = next++)
        {
            const int index = pending[n];
            const auto fileStarted = juce::Time::getMillisecondCounterHiRes();
            double audioSeconds = 0.0;
            juce::String error;
            if (! renderOne (inputs[index], outputs[(size_t) index], audioSeconds, error))
            {
                report (index, false, error, 0.0);
                continue;
            }
            const double seconds = (juce::Time::getMillisecondCounterHiRes() - fileStarted) / 1000.0;
            report (index, true,
                    juce::String (audioSeconds, 1) + " s of audio in " + juce::String (seconds, 2) + " s ("
                        + juce::String (audioSeconds / juce::jmax (1.0e-3, seconds), 1) + "x real time) -> "
                        + outputs[(size_t) index].getFullPathName(),
                    audioSeconds);
        }
    };

    // Never more threads than files: 8 jobs for 3 pending files give 3. With nothing pending the
    // limit is 1, and that worker returns at once.
    const int threads = juce::jlimit (1, juce::jmax (1, (int) pending.size()), settings.jobs);
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread is the remaining worker.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back (worker);
    worker();
    // The workers hold references to locals of this function, so they must have ended before it
    // reads the totals or returns.
    for (auto& thread : pool)
        thread.join();

    summary.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    out << "rendered " << summary.rendered << " of " << count << " files";
    if (summary.failed > 0)
        out << " (" << summary.failed << " failed)";
    out << ": " << juce::String (summary.audioSeconds, 1) << " s of audio in " << juce::String (summary.wallSeconds, 2)
        << " s with " << threads << (threads == 1 ? " job" : " jobs") << ", "
        << juce::String (summary.audioSeconds / juce::jmax (1.0e-3, summary.wallSeconds), 1) << "x real time\n";
    return summary;
}
} // namespace rq5
