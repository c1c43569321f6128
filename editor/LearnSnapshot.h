#pragma once

#include "plugin/LearnStatus.h"

class CalmoraAudioProcessor;

// What the LEARN button and its status line show of the processor's learn, copied once per
// editor tick. The second generation reports its left engine (and either engine's build).
struct LearnSnapshot
{
    // Values of result (the learn outcomes that carry a message, and the armed state).
    static constexpr int resultRunning = LearnStatus::running, resultShort = LearnStatus::shortNoise,
                         resultFailed = LearnStatus::failed;

    bool isLearning = false; // learning, or armed and waiting for audio
    bool hasProfile = false;
    float progress = 0.0f; // 0..1, 0 while armed
    int result = 0;        // 1 while armed, else the engine's learn state; always 0 for the legacy engine
    bool building = false; // the profile is still being built after the capture

    bool isActive() const noexcept { return isLearning || building; }

    static LearnSnapshot of (CalmoraAudioProcessor& processor);
};
