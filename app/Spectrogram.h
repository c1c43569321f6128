#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rq5
{
// A before/after picture of a cleaning: two spectrograms of the same channel one above the
// other, log-frequency axis, dB colour scale with its legend, time axis in seconds.
struct SpectrogramPanel
{
    juce::String title;
    const float* samples = nullptr;
    int numSamples = 0;
};

juce::Image drawSpectrograms (const SpectrogramPanel& top, const SpectrogramPanel& bottom, double sampleRate,
                              const juce::String& caption, double markStartSeconds, double markEndSeconds,
                              const juce::String& markLabel);

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error);
} // namespace rq5
