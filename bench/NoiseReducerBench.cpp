// CPU cost of the noise-reduction engines alone per second of 48 kHz audio, amount 0: the
// STFT framing, both engines of High Quality and the stereo pair path. Later stages are
// measured against these numbers.
#include "engine/NoiseReducerV2.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> noiseBlock (unsigned int seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.1f, 0.1f);
    std::vector<float> block (blockSize);
    for (auto& x : block)
        x = uniform (random);
    return block;
}

// Runs once for each hq and channel pair registered below. Mono calls analyseBlock and then
// processBlock on the left engine, while stereo hands both engines to a single processStereoBlock
// call.
void noiseReducer (benchmark::State& state)
{
    const bool highQuality = state.range (0) != 0;
    const bool stereo = state.range (1) == 2;

    NoiseReducerV2 left, right;
    for (auto* engine : { &left, &right })
    {
        // The quality is set before prepare, so the engine is already in the chosen mode when it
        // is prepared and the timed loop holds no mode change.
        engine->setTunable ("hq", highQuality ? 1.0f : 0.0f);
        engine->prepare (sampleRate);
    }

    const auto sourceL = noiseBlock (1);
    const auto sourceR = noiseBlock (2);
    std::vector<float> blockL (blockSize), blockR (blockSize);

    for (auto _ : state)
    {
        // The engines work in place on blockL, so it is refilled on every pass. Without the copy
        // an iteration would process the output of the one before. The copy is part of the
        // measured time.
        std::copy (sourceL.begin(), sourceL.end(), blockL.begin());
        if (stereo)
        {
            std::copy (sourceR.begin(), sourceR.end(), blockR.begin());
            NoiseReducerV2::processStereoBlock (left, right, blockL.data(), blockSize, blockR.data(), blockSize, 0.0f);
        }
        else
        {
            left.analyseBlock (blockL.data(), blockSize, 0.0f);
            left.processBlock (blockL.data(), blockSize, 0.0f);
        }
        benchmark::DoNotOptimize (blockL.data());
        benchmark::DoNotOptimize (blockR.data());
        benchmark::ClobberMemory();
    }

    // One iteration is 512 / 48000 s, about 10.7 ms of audio. kIsRate divides the sum by the
    // measured time, so 200 means 200 s of audio per second.
    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["x real time"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (noiseReducer)->ArgsProduct ({ { 0, 1 }, { 1, 2 } })->ArgNames ({ "hq", "channels" });
