#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

// Frequencies the user pinned (always cut) or excluded from the resonance module.
struct ResonanceMarks
{
    static constexpr int maxMarks = 16;

    struct Mark
    {
        float hz = 0.0f;
        float cutDb = 0.0f; // pins only; 0 for exclusions
        float widthOct = 0.0f;
    };

    int numPins = 0;
    int numExclusions = 0;
    std::array<Mark, maxMarks> pins {};
    std::array<Mark, maxMarks> exclusions {};

    bool isEmpty() const noexcept { return numPins == 0 && numExclusions == 0; }

    // The stored form "ResoMarksV2", or nothing when there are no marks.
    std::unique_ptr<juce::XmlElement> toXml() const;

    // Reads "Pin" and "Exclude" children in order. Marks with a non-finite number or a
    // frequency outside 20 Hz ... 20 kHz are dropped; cut is limited to 0 ... 24 dB and width to
    // 1/24 ... 4 octaves; at most 16 of each kind are kept.
    static ResonanceMarks fromXml (const juce::XmlElement* element);
};
