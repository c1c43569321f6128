#include "app/DemoSignal.h"

#include <cmath>
#include <random>

namespace rq5
{
juce::AudioBuffer<float> DemoSignal::generate (juce::uint32 seed)
{
    const int length = static_cast<int> (totalSeconds * sampleRate);
    const int leadLength = static_cast<int> (leadSeconds * sampleRate);
    juce::AudioBuffer<float> audio (2, length);

    std::mt19937 random (seed);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);

    constexpr double twoPi = 6.283185307179586;
    const float hissLevel = std::pow (10.0f, -50.0f / 20.0f);  // -50 dBFS RMS per channel
    const float humLevel = std::pow (10.0f, -46.0f / 20.0f);
    const double chord[] = { 220.0, 277.18, 329.63 };

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;

        // 50 Hz hum with decaying odd and even harmonics, as a ground loop produces.
        double hum = 0.0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            hum += std::sin (twoPi * 50.0 * harmonic * t) / harmonic;

        double music = 0.0;
        if (i >= leadLength)
        {
            // Syllable-like bursts: 4 per second with short pauses between them.
            const double phase = std::fmod ((i - leadLength) / sampleRate * 4.0, 1.0);
            const double envelope = phase < 0.7 ? std::sin (juce::MathConstants<double>::pi * phase / 0.7) : 0.0;
            for (double f : chord)
                for (int partial = 1; partial <= 5; ++partial)
                    music += std::sin (twoPi * f * partial * t) / (partial * partial);
            music *= 0.12 * envelope;
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            const float hiss = hissLevel * gaussian (random);
            audio.setSample (channel, i, static_cast<float> (music + humLevel * hum) + hiss);
        }
    }
    return audio;
}
} // namespace rq5
