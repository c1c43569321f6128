#pragma once

// Synthetic mains hum and noise for the hum canceller and hum analysis tests.
#include "engine/hum/HumLineSet.h"

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace hum_test
{
constexpr double twoPi = 6.283185307179586;

struct Harmonic
{
    int h;
    double amplitude;
    double phase; // radians, the tone is amplitude · cos (h θ + phase)
};

// The line set describing the given harmonics on the fundamental phase θ.
inline HumLineSet makeSet (double f0, const std::vector<Harmonic>& harmonics, bool phased = true)
{
    HumLineSet set;
    set.valid = true;
    set.phased = phased;
    set.fundamentalHz = f0;
    set.numLines = (int) harmonics.size();
    for (size_t k = 0; k < harmonics.size(); ++k)
    {
        set.harmonic[k] = harmonics[k].h;
        set.inPhase[k] = (float) (harmonics[k].amplitude * std::cos (harmonics[k].phase));
        set.quadrature[k] = (float) (harmonics[k].amplitude * std::sin (harmonics[k].phase));
    }
    return set;
}

// harmonics 1..count, amplitude falling by rolloffDb per harmonic from firstAmplitude, phases
// drawn from seed.
inline std::vector<Harmonic> comb (int count, double firstAmplitude, double rolloffDb, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> phase (0.0, twoPi);
    std::vector<Harmonic> harmonics;
    for (int h = 1; h <= count; ++h)
        harmonics.push_back ({ h, firstAmplitude * std::pow (10.0, -rolloffDb * (h - 1) / 20.0), phase (random) });
    return harmonics;
}

// Mains hum whose fundamental may drift and jump in phase. θ starts at theta0.
struct HumSource
{
    std::vector<Harmonic> harmonics;
    std::function<double (double)> frequencyAt = [] (double) { return 50.0; };
    double theta0 = 0.0;
    double stepTime = -1.0, stepRadians = 0.0;
    double gain = 1.0;
    double sampleRate = 48000.0;

    // The fundamental's phase θ at every sample.
    std::vector<double> fundamentalPhase (int numSamples) const
    {
        std::vector<double> phase ((size_t) numSamples);
        double theta = theta0;
        for (int i = 0; i < numSamples; ++i)
        {
            const double time = i / sampleRate;
            phase[(size_t) i] = theta + (stepTime >= 0.0 && time >= stepTime ? stepRadians : 0.0);
            theta += twoPi * frequencyAt (time) / sampleRate;
        }
        return phase;
    }

    std::vector<float> render (int numSamples) const
    {
        const auto phase = fundamentalPhase (numSamples);
        std::vector<float> x ((size_t) numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            double v = 0.0;
            for (const auto& hm : harmonics)
                v += hm.amplitude * std::cos (hm.h * phase[(size_t) i] + hm.phase);
            x[(size_t) i] = (float) (gain * v);
        }
        return x;
    }

    // Energy of x at each of the hum's lines over [from, to): each harmonic demodulated along the
    // fundamental's true phase in windows of windowSeconds, so the lines are followed through
    // drift while anything more than a few hertz from them averages out.
    std::vector<double> lineEnergies (const std::vector<float>& x, int from, int to, double windowSeconds = 0.5) const
    {
        const auto phase = fundamentalPhase (to);
        const int window = std::max (1, (int) (windowSeconds * sampleRate));
        std::vector<double> energies;
        for (const auto& hm : harmonics)
        {
            double total = 0.0;
            for (int start = from; start + window <= to; start += window)
            {
                double re = 0.0, im = 0.0;
                for (int i = start; i < start + window; ++i)
                {
                    re += x[(size_t) i] * std::cos (hm.h * phase[(size_t) i]);
                    im -= x[(size_t) i] * std::sin (hm.h * phase[(size_t) i]);
                }
                total += (re * re + im * im) * 4.0 / ((double) window * window);
            }
            energies.push_back (total);
        }
        return energies;
    }

    // The same summed over the lines.
    double lineEnergy (const std::vector<float>& x, int from, int to, double windowSeconds = 0.5) const
    {
        double total = 0.0;
        for (const double e : lineEnergies (x, from, to, windowSeconds))
            total += e;
        return total;
    }
};

inline std::vector<float> noise (int numSamples, float rms, unsigned seed = 7)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, rms);
    std::vector<float> x ((size_t) numSamples);
    for (auto& v : x)
        v = normal (random);
    return x;
}

// Scales x to the given RMS.
inline std::vector<float> withRms (std::vector<float> x, double rms)
{
    double e = 0.0;
    for (const float v : x)
        e += (double) v * v;
    const double gain = e > 0.0 ? rms / std::sqrt (e / (double) x.size()) : 0.0;
    for (auto& v : x)
        v = (float) (v * gain);
    return x;
}

// −3 dB per octave: white noise through a sum of first-order low-passes spread over the band.
inline std::vector<float> pinkNoise (int numSamples, float rms, unsigned seed = 7)
{
    auto x = noise (numSamples, 1.0f, seed);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& v : x)
    {
        const double w = v;
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        v = (float) (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        b6 = w * 0.115926;
    }
    return withRms (std::move (x), rms);
}

// −6 dB per octave above a few hertz: leaky integral of white noise.
inline std::vector<float> brownNoise (int numSamples, float rms, unsigned seed = 7)
{
    auto x = noise (numSamples, 1.0f, seed);
    double y = 0.0;
    for (auto& v : x)
    {
        y = 0.9995 * y + v;
        v = (float) y;
    }
    return withRms (std::move (x), rms);
}

inline std::vector<float> sum (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> r (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        r[i] = a[i] + b[i];
    return r;
}

// Amplitude of the component at f Hz over [from, to) samples (single-bin DFT).
inline double amplitudeAt (const std::vector<float>& x, double f, int from, int to, double sampleRate = 48000.0)
{
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i)
    {
        re += x[(size_t) i] * std::cos (twoPi * f * i / sampleRate);
        im -= x[(size_t) i] * std::sin (twoPi * f * i / sampleRate);
    }
    return 2.0 * std::hypot (re, im) / (to - from);
}

inline double energy (const std::vector<float>& x, int from, int to)
{
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return e;
}

inline double dB (double ratio)
{
    return 10.0 * std::log10 (ratio);
}
} // namespace hum_test
