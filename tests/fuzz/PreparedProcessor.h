#pragma once

#include "FuzzSupport.h"

#include "plugin/CalmoraAudioProcessor.h"

#include <cmath>

namespace fuzz
{
// A processor set up as a host sets it up (stereo, 48 kHz, blocks of 256), with its fresh
// state kept so that every input can start from it.
struct PreparedProcessor
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    PreparedProcessor()
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.getStateInformation (freshState);
    }

    // Back to the fresh state: a run does not depend on the inputs before.
    void reset() { processor.setStateInformation (freshState.getData(), (int) freshState.getSize()); }

    // One block of quiet noise, as a plug-in wrapper delivers it; fails on a non-finite output.
    void play()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::Random random (1234);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (channel, i, 0.1f * (random.nextFloat() - 0.5f));

        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            if (! processor.isSuspended())
                processor.processBlock (block, midi);
        }
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (block.getSample (channel, i)))
                    fail ("the processor plays non-finite samples");
    }

    CalmoraAudioProcessor processor;
    juce::MemoryBlock freshState;
    juce::MidiBuffer midi;
};
} // namespace fuzz
