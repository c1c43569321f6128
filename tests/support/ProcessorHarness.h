#pragma once

#include "plugin/CalmoraAudioProcessor.h"

#include <memory>

namespace testing_support
{
// A processor driven the way a host drives it: layout, rate, prepare, blocks.
struct ProcessorHarness
{
    explicit ProcessorHarness (int numChannels = 2, double sampleRate = 48000.0, int maximumBlockSize = 512);

    void setParameter (const char* id, float plainValue);

    // One block as a plug-in wrapper delivers it: under the processor's callback lock, and
    // silence instead of processing while the processor is suspended (a restore or re-prepare on
    // another thread holds both).
    void processBlock (juce::AudioBuffer<float>& block);

    // Processes `input` in blocks of `blockSize`; returns the output (same length).
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize);

    int latency() const { return processor->getLatencySamples(); }

    std::unique_ptr<CalmoraAudioProcessor> processor;
    juce::MidiBuffer midi;
};
} // namespace testing_support
