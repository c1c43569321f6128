/*
 * Drives a processor block by block as a host would, but offline. A caller runs prepare first,
 * which sets the layout and rate and records the latency, then feeds audio, then calls release.
 * Each block goes through processFrom, which cuts it from the source and pads it with silence;
 * renderAligned loops over that and shifts the result back by the latency, so output and input
 * line up sample for sample.
 */
#include "app/OfflineRenderer.h"

#include "plugin/CalmoraAudioProcessor.h"

#include <algorithm>

namespace rq5
{
namespace
{
constexpr int renderWaitLimitMilliseconds = 10 * 60 * 1000;
}

// A block size below 1 is raised to 1, since renderAligned advances by it and would never end at
// 0.
OfflineRenderer::OfflineRenderer (juce::AudioProcessor& processorToDrive, double rate, int hostBlockSize)
    : processor (processorToDrive), sampleRate (rate), blockSize (juce::jmax (1, hostBlockSize))
{}

bool OfflineRenderer::prepare (int numChannels, juce::String& error)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
    {
        error = "the plug-in refuses a " + juce::String (numChannels) + "-channel layout";
        return false;
    }

    processor.setNonRealtime (true);
    // A host bounds its wait for a background job; this renderer has no deadline and waits
    // for the result however long the analysis takes (a slow machine, a sanitizer build).
    if (auto* ours = dynamic_cast<CalmoraAudioProcessor*> (&processor))
        ours->setBackgroundWaitLimit (renderWaitLimitMilliseconds);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    // Read only after prepareToPlay, where a processor may still change its latency for the given
    // rate.
    latency = processor.getLatencySamples();
    return true;
}

void OfflineRenderer::processHostBlock (juce::AudioBuffer<float>& block)
{
    const juce::ScopedLock callbackLock (processor.getCallbackLock());

    if (processor.isSuspended())
        block.clear();
    else
        processor.processBlock (block, midi);
    // Events the processor leaves in the buffer would otherwise be its input in the next block.
    midi.clear();
}

const juce::AudioBuffer<float>& OfflineRenderer::processFrom (const juce::AudioBuffer<float>& source, juce::int64 position,
                                                              int length)
{
    const int numChannels = source.getNumChannels();
    blockStorage.setSize (numChannels, juce::jmax (blockSize, length), false, false, true);
    // With 1000 source samples, position 768 and length 512 copy 232 samples and leave 280 silent.
    // A position past the end, or a negative one as learnOffline passes, gives pure silence.
    const int fromSource =
        position < 0 ? 0 : static_cast<int> (juce::jlimit<juce::int64> (0, length, source.getNumSamples() - position));
    for (int channel = 0; channel < numChannels; ++channel)
    {
        blockStorage.clear (channel, 0, length);
        if (fromSource > 0)
            blockStorage.copyFrom (channel, 0, source, channel, static_cast<int> (position), fromSource);
    }
    // The view has exactly `length` samples although the storage may be larger. The next call
    // overwrites what the returned reference shows.
    hostBlock.setDataToReferTo (blockStorage.getArrayOfWritePointers(), numChannels, length);
    processHostBlock (hostBlock);
    return hostBlock;
}

juce::AudioBuffer<float> OfflineRenderer::renderAligned (const juce::AudioBuffer<float>& input, const Progress& progress)
{
    const int numChannels = input.getNumChannels();
    const juce::int64 inputLength = input.getNumSamples();
    const juce::int64 totalLength = inputLength + latency;

    juce::AudioBuffer<float> output (numChannels, input.getNumSamples());
    output.clear();

    for (juce::int64 position = 0; position < totalLength; position += blockSize)
    {
        // Hosts send a short final block rather than padding it.
        const int length = static_cast<int> (std::min<juce::int64> (blockSize, totalLength - position));
        const auto& processed = processFrom (input, position, length);

        // Output sample t of this block belongs to input time position + t - latency.
        for (int t = 0; t < length; ++t)
        {
            // With latency 100 and 1000 input samples, the first 100 processed samples are dropped
            // and processed sample 1099 lands at index 999.
            const juce::int64 alignedIndex = position + t - latency;
            if (alignedIndex < 0 || alignedIndex >= inputLength)
                continue;
            for (int channel = 0; channel < numChannels; ++channel)
                output.setSample (channel, static_cast<int> (alignedIndex), processed.getSample (channel, t));
        }

        if (progress)
            progress (static_cast<double> (position + length) / static_cast<double> (totalLength));
    }
    return output;
}

void OfflineRenderer::release()
{
    processor.releaseResources();
}
} // namespace rq5
