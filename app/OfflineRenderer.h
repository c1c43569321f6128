#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace rq5
{
// Drives an audio processor exactly as a host renders offline: bus layout for the input's
// channel count, the non-realtime flag, prepareToPlay, processBlock in host-sized blocks under
// the callback lock, releaseResources. The result is aligned with the input: the reported
// latency is removed and the tail flushed, so it has the input's length.
class OfflineRenderer
{
public:
    using Progress = std::function<void (double fractionDone)>;

    OfflineRenderer (juce::AudioProcessor& processorToDrive, double sampleRate, int blockSize);

    // Sets the layout and prepares. Returns false (with a reason) for a layout the processor refuses.
    bool prepare (int numChannels, juce::String& error);

    // Feeds one host block; the output replaces the block's contents.
    void processHostBlock (juce::AudioBuffer<float>& block);

    // Feeds `length` samples of `source` from `position` as one host block, silence where the
    // source has none (a negative position gives silence only). Returns the processed block,
    // valid until the next call.
    const juce::AudioBuffer<float>& processFrom (const juce::AudioBuffer<float>& source, juce::int64 position, int length);

    juce::AudioBuffer<float> renderAligned (const juce::AudioBuffer<float>& input, const Progress& progress = {});

    void release();

    int getLatency() const noexcept { return latency; }

private:
    juce::AudioProcessor& processor;
    double sampleRate;
    int blockSize;
    int latency = 0;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> blockStorage, hostBlock;
};
} // namespace rq5
