#pragma once

#include "plugin/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The parameters' raw values as the audio thread reads them: cached pointers into the
// parameter tree, one relaxed load per read.
class ParameterReader
{
public:
    explicit ParameterReader (juce::AudioProcessorValueTreeState& parameters);

    float operator[] (ParameterIds::Index index) const noexcept
    {
        return values[(std::size_t) index]->load (std::memory_order_relaxed);
    }

    bool isOn (ParameterIds::Index index) const noexcept { return (*this)[index] > 0.5f; }

private:
    std::array<std::atomic<float>*, ParameterIds::count> values {};
};

// The engine stage's record is in plugin/EngineStageSettings.h: it holds engine types, which
// the processor's users do not see.

// The equaliser's four bands, in band order. Band 1 is a high-pass unless `eq1Type` makes it a
// peak, band 4 a low-pass unless `eq4Type` does; bands 2 and 3 are always peaks. Values are as
// the parameters hold them; the equaliser applies its own limits.
struct EqualiserSettings
{
    enum class Shape
    {
        peak,
        highPass,
        lowPass
    };

    struct Band
    {
        bool enabled = false;
        Shape shape = Shape::peak;
        float frequencyHz = 1000.0f;
        float gainDb = 0.0f; // used by peaks only
        float q = 1.0f;
    };

    static constexpr int numBands = 4;
    std::array<Band, numBands> bands {};

    static EqualiserSettings read (const ParameterReader& parameters) noexcept;
};

// The output stage: the gain after the equaliser.
struct OutputStageSettings
{
    float gainDb = 0.0f;

    static OutputStageSettings read (const ParameterReader& parameters) noexcept;
};
