// Cost of the equaliser on its own per second of 48 kHz stereo audio in 512-sample blocks, with
// 1 to 4 bands on (a high-pass, two peaks and a low-pass, switched on in band order).
#include "plugin/Equaliser.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void equaliser (benchmark::State& state)
{
    EqualiserSettings settings;
    settings.bands = { EqualiserSettings::Band { false, EqualiserSettings::Shape::highPass, 80.0f, 0.0f, 0.7f },
                       EqualiserSettings::Band { false, EqualiserSettings::Shape::peak, 400.0f, 4.0f, 1.0f },
                       EqualiserSettings::Band { false, EqualiserSettings::Shape::peak, 3000.0f, -6.0f, 2.0f },
                       EqualiserSettings::Band { false, EqualiserSettings::Shape::lowPass, 12000.0f, 0.0f, 0.7f } };
    for (int band = 0; band < (int) state.range (0); ++band)
        settings.bands[(size_t) band].enabled = true;

    Equaliser eq;
    eq.prepare (sampleRate, settings);

    // One second of noise, replayed block by block.
    const int numBlocks = (int) sampleRate / blockSize;
    juce::AudioBuffer<float> noise (2, numBlocks * blockSize), block (2, blockSize);
    std::mt19937 random (7u);
    std::uniform_real_distribution<float> uniform (-0.1f, 0.1f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, uniform (random));

    int position = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, noise, c, position * blockSize, blockSize);
        position = (position + 1) % numBlocks;
        eq.process (block, settings);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["x real time"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (equaliser)->DenseRange (1, 4)->ArgName ("bands")->Unit (benchmark::kMicrosecond);
