#pragma once

// The resonance module's controls as the processor passes them to each engine: a plain record,
// set on the audio thread before each block is processed and read there. Another thread that
// needs the values later takes a copy when its work is handed over.
struct ResonanceSettings
{
    bool on = false;
    float depthDb = 12.0f; // smoothed depth, dB
    float focusPercent = 50.0f;
    float sharpnessPercent = 0.0f;
    float thresholdDb = 5.0f;
    float attackMs = 5.0f;
    float releaseMs = 80.0f;
    float lowHz = 200.0f;
    float highHz = 8000.0f;
    float bandPercent[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }; // anchors 100, 300, 1k, 3k, 10k Hz
    int stereoMode = 1;                                      // 0 independent, 1 link, 2 mid/side
};
