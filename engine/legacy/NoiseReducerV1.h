#pragma once

#include "engine/Nonblocking.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

// The first generation's resonance controls, written by the processor once per block.
struct LegacyResonanceSettings
{
    bool enabled = false;
    float amount = 0.0f; // smoothed, 0..1
    float lowHz = 200.0f;
    float highHz = 8000.0f;
};

// The first-generation noise reducer, used only while a project stays on engine version 1.
// Its suppressor is not part of this build yet: it keeps the processor's calls in place,
// passes audio through with the first generation's fixed latency, so that a project on
// version 1 stays latency-correct, and keeps a restored profile element verbatim so that
// saving such a project loses nothing.
class NoiseReducerV1
{
public:
    static constexpr int latencySamples = 2560;

    void prepare (double sampleRate);
    void reset() noexcept;
    void startLearn (double seconds) noexcept;
    void process (float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING;

    // Written and read on the audio thread.
    void setResonanceSettings (const LegacyResonanceSettings& settings) noexcept { resonance = settings; }
    const LegacyResonanceSettings& getResonanceSettings() const noexcept { return resonance; }

    // The profile element as it was restored (renamed to tagName), or nothing.
    std::unique_ptr<juce::XmlElement> getProfileXml (const juce::String& tagName) const;
    bool restoreProfileXml (const juce::XmlElement& element);
    void clearProfile();

    std::atomic<bool> profileReady { false };
    std::atomic<bool> learning { false };

private:
    LegacyResonanceSettings resonance;
    std::unique_ptr<juce::XmlElement> keptProfile;
    std::vector<float> delayLine = std::vector<float> (latencySamples, 0.0f);
    int writeIndex = 0;
};
