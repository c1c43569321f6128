/*
 * Generates repeatable noise, pushes audio through a callback in host-sized pieces, and measures
 * how far the result strays from a delayed copy of the input. Together they let a test check that
 * a processor is transparent apart from its latency.
 */
#include "support/TestSignals.h"

#include <cmath>
#include <random>

namespace testing_support
{
juce::AudioBuffer<float> whiteNoise (int numChannels, int numSamples, float amplitude, juce::uint32 seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    juce::AudioBuffer<float> noise (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample (channel, i, uniform (random));
    return noise;
}

juce::AudioBuffer<float> processInBlocks (const juce::AudioBuffer<float>& input, int blockSize,
                                          const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    // The callback works in place on this copy, since each block only points into its channels;
    // the input stays intact for comparison. blockSize must be positive, as the loop advances by
    // it: 1000 samples at 512 give blocks of 512 and 488.
    juce::AudioBuffer<float> output (input);
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, input.getNumSamples() - start);
        juce::HeapBlock<float*> channels (output.getNumChannels());
        for (int c = 0; c < output.getNumChannels(); ++c)
            channels[c] = output.getWritePointer (c, start);
        juce::AudioBuffer<float> block (channels.get(), output.getNumChannels(), length);
        process (block);
    }
    return output;
}

float maxDifferenceDelayed (const juce::AudioBuffer<float>& delayedOutput, const juce::AudioBuffer<float>& input, int delay,
                            int settle)
{
    float worst = 0.0f;
    for (int c = 0; c < delayedOutput.getNumChannels(); ++c)
        for (int i = 0; i < delayedOutput.getNumSamples(); ++i)
        {
            // With delay 100 and settle 10, samples 0 to 99 are compared with silence, 100 to 109
            // are skipped, and 110 is compared with input sample 10.
            if (i >= delay && i < delay + settle)
                continue;
            const float expected = i >= delay ? input.getSample (c, i - delay) : 0.0f;
            worst = std::max (worst, std::abs (delayedOutput.getSample (c, i) - expected));
        }
    return worst;
}
} // namespace testing_support
