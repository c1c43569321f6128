#pragma once

#include <juce_core/juce_core.h>

// Display texts and the typed-frequency parser of the host parameters.
namespace ParameterText
{
juce::String decibels (float value);     // "-25.0 dB"
juce::String percent (float value);      // "50 %"
juce::String milliseconds (float value); // "5.0 ms", "80 ms"
juce::String frequency (float value);    // "999 Hz", "1.00 kHz"

// "1.5k", "1.5 kHz" -> 1500; "200 Hz" -> 200. Anything with a 'k' in it is kilohertz.
float parseFrequency (const juce::String& text);
} // namespace ParameterText
