/*
 * Sets up a processor in the order a host would, then feeds it audio block by block. run() splits
 * a buffer through processInBlocks, and each piece passes through processBlock, which takes the
 * lock and checks for suspension. The one midi buffer is shared by all blocks.
 */
#include "support/ProcessorHarness.h"

#include "support/TestSignals.h"

namespace testing_support
{
ProcessorHarness::ProcessorHarness (int numChannels, double sampleRate, int maximumBlockSize)
    : processor (std::make_unique<CalmoraAudioProcessor>())
{
    // Any channel count other than 1 selects stereo, for input and output alike.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor->setBusesLayout (layout);
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor->prepareToPlay (sampleRate, maximumBlockSize);
}

void ProcessorHarness::setParameter (const char* id, float plainValue)
{
    auto* parameter = processor->getParameterTree().getParameter (id);
    jassert (parameter != nullptr);
    // The host-facing setter takes a normalised 0 to 1 value, so the plain value is converted
    // through the parameter's own range.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void ProcessorHarness::processBlock (juce::AudioBuffer<float>& block)
{
    const juce::ScopedLock lock (processor->getCallbackLock());
    if (processor->isSuspended())
        block.clear();
    else
        processor->processBlock (block, midi);
}

juce::AudioBuffer<float> ProcessorHarness::run (const juce::AudioBuffer<float>& input, int blockSize)
{
    return processInBlocks (input, blockSize, [this] (juce::AudioBuffer<float>& block) { processBlock (block); });
}
} // namespace testing_support
