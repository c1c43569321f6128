#pragma once

#include "support/CapturingLogger.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Saved plug-in states as tests handle them: the bytes a host stores and the document inside.
namespace testing_support
{
inline juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);
    return data;
}

inline std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& data)
{
    return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
}

inline juce::MemoryBlock encodeState (const juce::XmlElement& document)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (document, data);
    return data;
}
} // namespace testing_support
