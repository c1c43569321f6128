// CPU cost of the resonance stage alone: one frame of the 48 kHz grid (2048-point FFT, 1025
// bins) with both detectors at work (focus 50 %), alone and as a linked or mid/side pair.
// Multiply by 93.75 frames per second and channel for its share of a second of audio.
#include "engine/EngineTunables.h"
#include "engine/resonance/ResonanceStage.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
std::vector<float> noiseSpectrum (unsigned int seed, int bins)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> gauss (0.0f, 10.0f);
    std::vector<float> spectrum ((std::size_t) (2 * bins));
    for (auto& x : spectrum)
        x = gauss (random);
    return spectrum;
}

// arg: 0 one channel, 1 linked pair, 2 mid/side pair
void resonanceFrame (benchmark::State& state)
{
    constexpr int bins = 1025;
    const int mode = (int) state.range (0);
    ResonanceStage left, right;
    ResonanceSettings settings;
    settings.on = true;
    settings.stereoMode = mode;
    for (auto* stage : { &left, &right })
    {
        stage->prepare (bins, 48000.0, 2048, 512);
        stage->setSettings (settings);
    }
    const EngineTunables tunables;
    const auto sourceL = noiseSpectrum (1, bins), sourceR = noiseSpectrum (2, bins);
    auto l = sourceL, r = sourceR;

    for (auto _ : state)
    {
        l = sourceL;
        r = sourceR;
        if (mode == 0)
            left.process (l.data(), tunables);
        else
            ResonanceStage::processLinked (left, right, l.data(), r.data(), tunables, tunables);
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
    }
}
} // namespace

BENCHMARK (resonanceFrame)->Arg (0)->Arg (1)->Arg (2)->ArgName ("pair")->Unit (benchmark::kMicrosecond);
