#pragma once

// Signals and measurements shared by the engine tests.
#include "engine/NoiseReducerV2.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

// The engine's protected test access. The functions take any engine (a low-band child too).
class NoiseReducerV2ForTesting : public NoiseReducerV2
{
public:
    using NoiseReducerV2::NoiseReducerV2;

    // Every frame applies these per-bin gains instead of the estimator's, as if a profile were
    // ready; the last value repeats for the remaining bins. Call after prepare().
    static void pinGains (NoiseReducerV2& engine, const float* gains, int numGains) { pinFrameGains (engine, gains, numGains); }
};

namespace engine_test
{
constexpr double pi = 3.141592653589793238463;

inline std::vector<float> noise (int length, float amplitude, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> x (static_cast<std::size_t> (length));
    for (auto& v : x)
        v = uniform (random);
    return x;
}

inline std::vector<float> tones (int length, double sampleRate, const std::vector<double>& frequencies, float amplitude)
{
    std::vector<float> x (static_cast<std::size_t> (length), 0.0f);
    for (std::size_t f = 0; f < frequencies.size(); ++f)
        for (int i = 0; i < length; ++i)
            x[static_cast<std::size_t> (i)] +=
                amplitude
                * static_cast<float> (std::sin (2.0 * pi * frequencies[f] * i / sampleRate + 0.7 * static_cast<double> (f)));
    return x;
}

// Runs `input` through the engine's mono path in blocks of blockSize (the last one shorter).
inline std::vector<float> processMono (NoiseReducerV2& engine, std::vector<float> signal, int blockSize, float amount)
{
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t> (blockSize))
    {
        const int length = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), signal.size() - start));
        engine.analyseBlock (signal.data() + start, length, amount);
        engine.processBlock (signal.data() + start, length, amount);
    }
    return signal;
}

inline double toDb (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-30));
}

// Amplitude of the sinusoid at `frequency` in x[start, start + length), Hann-windowed.
inline double toneAmplitude (const std::vector<float>& x, int start, int length, double frequency, double sampleRate)
{
    std::complex<double> sum;
    double windowSum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / length);
        sum += w * x[static_cast<std::size_t> (start + i)] * std::polar (1.0, -2.0 * pi * frequency * (start + i) / sampleRate);
        windowSum += w;
    }
    return 2.0 * std::abs (sum) / windowSum;
}

inline double rms (const std::vector<float>& x, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += static_cast<double> (x[static_cast<std::size_t> (i)]) * x[static_cast<std::size_t> (i)];
    return std::sqrt (sum / std::max (1, length));
}

// Largest |output[i + delay] - input[i]| for i >= from.
inline double maxDelayedError (const std::vector<float>& output, const std::vector<float>& input, int delay, int from)
{
    double worst = 0.0;
    for (std::size_t i = static_cast<std::size_t> (from); i + static_cast<std::size_t> (delay) < output.size(); ++i)
        worst = std::max (worst, static_cast<double> (std::abs (output[i + static_cast<std::size_t> (delay)] - input[i])));
    return worst;
}

// Pinned gains that make an engine remove everything it is responsible for.
inline void removeEverything (NoiseReducerV2& engine)
{
    const float zero = 0.0f;
    NoiseReducerV2ForTesting::pinGains (engine, &zero, 1);
}
} // namespace engine_test
