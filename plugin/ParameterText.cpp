/*
 * Formats parameter values with their units and reads typed frequencies back into Hz.
 */
#include "plugin/ParameterText.h"

namespace ParameterText
{
juce::String decibels (float value)
{
    return juce::String (value, 1) + " dB";
}

juce::String percent (float value)
{
    // The value is already in percent units (rsFocus runs from 0 to 100), so it is rounded but not
    // scaled.
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String milliseconds (float value)
{
    if (value < 10.0f)
        return juce::String (value, 1) + " ms";
    return juce::String (juce::roundToInt (value)) + " ms";
}

juce::String frequency (float value)
{
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 2) + " kHz";
    return juce::String (juce::roundToInt (value)) + " Hz";
}

float parseFrequency (const juce::String& text)
{
    // Lower case first, so that "2K" also matches the test for 'k' below.
    const auto cleaned = text.trim().toLowerCase();
    // Reads the leading number and ignores what follows; text without one gives 0.
    auto value = cleaned.getFloatValue();
    if (cleaned.containsChar ('k'))
        value *= 1000.0f;
    return value;
}
} // namespace ParameterText
