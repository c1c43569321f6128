#include "engine/legacy/NoiseReducerV1.h"

#include <algorithm>
#include <cmath>

void NoiseReducerV1::prepare (double)
{
    delayLine.assign (latencySamples, 0.0f);
    writeIndex = 0;
}

void NoiseReducerV1::reset() noexcept
{
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    writeIndex = 0;
}

void NoiseReducerV1::startLearn (double) noexcept {}

void NoiseReducerV1::process (float* block, int numSamples, float) noexcept RQ5_NONBLOCKING
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = std::isfinite (block[i]) ? block[i] : 0.0f;
        block[i] = delayLine[(size_t) writeIndex];
        delayLine[(size_t) writeIndex] = x;
        if (++writeIndex == latencySamples)
            writeIndex = 0;
    }
}

std::unique_ptr<juce::XmlElement> NoiseReducerV1::getProfileXml (const juce::String& tagName) const
{
    if (keptProfile == nullptr)
        return nullptr;
    auto copy = std::make_unique<juce::XmlElement> (*keptProfile);
    copy->setTagName (tagName);
    return copy;
}

bool NoiseReducerV1::restoreProfileXml (const juce::XmlElement& element)
{
    // The legacy profile lives in the element's attributes; text or child elements in it are
    // foreign and are not kept (JUCE cannot write every mix of them back).
    keptProfile = std::make_unique<juce::XmlElement> (element.getTagName());
    for (int i = 0; i < element.getNumAttributes(); ++i)
        keptProfile->setAttribute (element.getAttributeName (i), element.getAttributeValue (i));
    profileReady = element.getIntAttribute ("ready") != 0;
    return true;
}

void NoiseReducerV1::clearProfile()
{
    keptProfile.reset();
    profileReady = false;
}
