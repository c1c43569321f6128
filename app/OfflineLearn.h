#pragma once

#include "app/OfflineRenderer.h"
#include "plugin/CalmoraAudioProcessor.h"

namespace rq5
{
struct LearnReport
{
    bool started = false;          // the learn found signal and ran
    int learnState = 0;            // the engines' result code (2 learned, 3 short, 4 failed)
    float noiseOnlySeconds = 0.0f; // noise-only audio the engines found
};

// Plays `audio` through the processor with Learn switched on, as a user does in a host:
// the switch is turned on as a host edit, the processor's message-thread timer runs every
// 33 ms of audio, and blocks are fed until the engines end the learn. A learn still running
// when the audio ends is ended with what it found (a second press of LEARN).
LearnReport learnOffline (CalmoraAudioProcessor& processor, const juce::AudioBuffer<float>& audio, double sampleRate,
                          int blockSize);
} // namespace rq5
