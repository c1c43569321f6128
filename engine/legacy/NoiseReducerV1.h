#pragma once

#include "engine/Nonblocking.h"

#include <atomic>
#include <vector>

// The first-generation noise reducer, used only while a project stays on engine version 1.
// Its suppressor is not part of this build yet: it keeps the processor's calls in place and
// passes audio through with the first generation's fixed latency, so that a project on
// version 1 stays latency-correct.
class NoiseReducerV1
{
public:
    static constexpr int latencySamples = 2560;

    void prepare (double sampleRate);
    void reset() noexcept;
    void startLearn (double seconds) noexcept;
    void process (float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING;

    // Settings the processor writes every block.
    std::atomic<bool> resonanceEnabled { false };
    std::atomic<float> resonanceAmount { 0.0f };
    std::atomic<float> resonanceLowHz { 200.0f };
    std::atomic<float> resonanceHighHz { 8000.0f };

    std::atomic<bool> profileReady { false };
    std::atomic<bool> learning { false };

private:
    std::vector<float> delayLine = std::vector<float> (latencySamples, 0.0f);
    int writeIndex = 0;
};
