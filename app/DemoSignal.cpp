/*
 * Synthesises a repeatable stereo recording sample by sample: hiss and hum run from start to end,
 * and a voice-like harmonic tone joins them after the lead. Voice and noise go into separate
 * buffers and are summed only after the loop, so the noisy buffer is their plain sum. All
 * randomness comes from one generator seeded by the caller.
 */
#include "app/DemoSignal.h"

#include <cmath>
#include <random>

namespace rq5
{
DemoSignal DemoSignal::generate (juce::uint32 seed)
{
    const int length = static_cast<int> (totalSeconds * sampleRate);
    // 480000 of the 864000 samples hold noise alone.
    const int leadLength = static_cast<int> (leadSeconds * sampleRate);

    DemoSignal demo;
    demo.clean.setSize (2, length);
    demo.noise.setSize (2, length);
    demo.clean.clear();

    std::mt19937 random (seed);
    std::normal_distribution<float> gaussian (0.0f, 1.0f);

    constexpr double twoPi = 6.283185307179586;
    const float hissLevel = std::pow (10.0f, -48.0f / 20.0f);
    const float humLevel = std::pow (10.0f, -44.0f / 20.0f);

    // A slightly tilted hiss, as tape and preamps give: one-pole lowpass mixed with white.
    float tilt[2] = { 0.0f, 0.0f };

    // Pitch glides between syllables so the harmonics move, as a voice's do.
    const double syllablePitch[] = { 196.0, 220.0, 174.6, 246.9, 207.7, 185.0 };

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;

        double hum = 0.0;
        for (int harmonic = 1; harmonic <= humHarmonics; ++harmonic)
            hum += std::sin (twoPi * humHz * harmonic * t + 0.3 * harmonic) / harmonic;

        double voice = 0.0;
        if (i >= leadLength)
        {
            const double local = (i - leadLength) / sampleRate;
            // Three syllables a second: at local = 0.5 s the product is 1.5, giving syllable 1 at
            // phase 0.5, pitch 220 Hz and envelope 0.75.
            const int syllable = static_cast<int> (local * 3.0);
            const double phase = std::fmod (local * 3.0, 1.0);
            const bool pause = syllable % 4 == 3; // every fourth syllable is a pause
            // The envelope is 0 at both ends of the sounding part, so the pitch steps to its next
            // value in silence, without a click.
            const double envelope =
                (! pause && phase < 0.75) ? std::pow (std::sin (juce::MathConstants<double>::pi * phase / 0.75), 2.0) : 0.0;
            const double f0 = syllablePitch[syllable % 6];
            // Formant-like emphasis around 500 Hz and 1.5 kHz.
            for (int partial = 1; partial <= 24; ++partial)
            {
                const double f = f0 * partial;
                const double formants =
                    1.0 / (1.0 + std::pow ((f - 500.0) / 250.0, 2.0)) + 0.5 / (1.0 + std::pow ((f - 1500.0) / 400.0, 2.0));
                voice += (formants + 0.02) * std::sin (twoPi * f * local) / std::sqrt ((double) partial);
            }
            voice *= 0.08 * envelope;
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            // Each channel draws its own hiss, left before right, while the hum is shared; another
            // draw or loop order changes the signal for a given seed.
            const float white = gaussian (random);
            tilt[channel] = 0.9f * tilt[channel] + 0.1f * white;
            const float hiss = hissLevel * (0.6f * white + 2.0f * tilt[channel]);
            demo.noise.setSample (channel, i, hiss + humLevel * (float) hum);
            demo.clean.setSample (channel, i, (float) voice * (channel == 0 ? 1.0f : 0.9f));
        }
    }

    demo.noisy.makeCopyOf (demo.clean);
    for (int channel = 0; channel < 2; ++channel)
        demo.noisy.addFrom (channel, 0, demo.noise, channel, 0, length);
    return demo;
}
} // namespace rq5
