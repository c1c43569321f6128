#pragma once

// The first generation's resonance controls, written by the processor once per block.
struct LegacyResonanceSettings
{
    bool enabled = false;
    float amount = 0.0f; // smoothed, 0..1
    float lowHz = 200.0f;
    float highHz = 8000.0f;
};
