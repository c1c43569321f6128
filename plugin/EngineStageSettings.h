#pragma once

#include "engine/FloorSettings.h"
#include "engine/legacy/NoiseReducerV1.h"
#include "engine/resonance/ResonanceSettings.h"
#include "plugin/StageSettings.h"

// What the engine stage reads once per block. The three smoothed values are targets; the
// engine host ramps them.
struct EngineStageSettings
{
    float amount = 1.0f; // noise amount 0..1, before the noise switch
    bool noiseReductionOn = false;
    float legacyResonanceAmount = 0.5f;
    LegacyResonanceSettings legacyResonance; // its amount is replaced by the smoothed value
    ResonanceSettings resonance;             // its depth is replaced by the smoothed value
    FloorSettings floor;

    static EngineStageSettings read (const ParameterReader& parameters) noexcept;
};
