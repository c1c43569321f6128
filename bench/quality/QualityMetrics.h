#pragma once

// Scoring functions of the quality harness. Header-only and free of JUCE so that the unit
// tests include it directly.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

namespace rq5::quality
{
inline constexpr double pi = 3.14159265358979323846;

// Reported for a perfect estimate instead of +inf, so that averages stay finite.
inline constexpr double perfectSiSdrDb = 300.0;

// In-place iterative radix-2 FFT; size must be a power of two. The inverse is not scaled.
inline void fft (std::vector<std::complex<double>>& a, bool inverse)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }

    const double sign = inverse ? 1.0 : -1.0;
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = sign * 2.0 * pi / (double) length;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (std::size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const auto u = a[start + k];
                const auto v = a[start + k + length / 2] * w;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

inline std::size_t nextPowerOfTwo (std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The delay of `processed` relative to `reference` over [0, length), within +-maxLag samples:
// the lag L with processed[n + L] ~ reference[n]. Generalised cross-correlation with phase
// transform (GCC-PHAT): every bin is whitened to unit magnitude, so the broadband residual
// noise that a spectral-gain denoiser leaves (with the input's phase) pins the lag even when
// the signal itself is a periodic tone whose plain cross-correlation repeats every period.
inline int findLag (const float* reference, const float* processed, int length, int maxLag)
{
    const std::size_t n = nextPowerOfTwo ((std::size_t) length + (std::size_t) maxLag + 1);
    std::vector<std::complex<double>> x (n), y (n);
    for (int i = 0; i < length; ++i)
    {
        x[(std::size_t) i] = reference[i];
        y[(std::size_t) i] = processed[i];
    }
    fft (x, false);
    fft (y, false);

    double largest = 0.0;
    for (std::size_t k = 0; k < n; ++k)
    {
        y[k] *= std::conj (x[k]);
        largest = std::max (largest, std::abs (y[k]));
    }
    // Bins with no energy in either signal carry no phase; leave them out.
    const double floor = largest * 1.0e-12 + std::numeric_limits<double>::min();
    for (auto& bin : y)
    {
        const double magnitude = std::abs (bin);
        bin = magnitude > floor ? bin / magnitude : std::complex<double> (0.0, 0.0);
    }
    fft (y, true);

    int best = 0;
    double bestValue = -std::numeric_limits<double>::infinity();
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        const double value = y[(std::size_t) (lag >= 0 ? lag : (long long) n + lag)].real();
        if (value > bestValue)
        {
            bestValue = value;
            best = lag;
        }
    }
    return best;
}

// processed shifted back by lag (processed[n + lag] -> result[n]), zero-padded, `length` long.
inline std::vector<float> shiftBack (const std::vector<float>& processed, int lag, int length)
{
    std::vector<float> result ((std::size_t) length, 0.0f);
    for (int i = 0; i < length; ++i)
    {
        const long long source = (long long) i + lag;
        if (source >= 0 && source < (long long) processed.size())
            result[(std::size_t) i] = processed[(std::size_t) source];
    }
    return result;
}

// Scale-invariant signal-to-distortion ratio (Le Roux et al., 2019): the estimate is split
// into the best-scaled target alpha*s and everything else; SI-SDR = 10 log10 (|alpha s|^2 / |e|^2).
inline double siSdrDb (const float* estimate, const float* target, int length)
{
    double dot = 0.0, targetEnergy = 0.0;
    for (int i = 0; i < length; ++i)
    {
        dot += (double) estimate[i] * target[i];
        targetEnergy += (double) target[i] * target[i];
    }
    if (targetEnergy <= 0.0)
        return -std::numeric_limits<double>::infinity();

    const double alpha = dot / targetEnergy;
    double projected = 0.0, error = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = alpha * target[i];
        projected += t * t;
        error += (estimate[i] - t) * (estimate[i] - t);
    }
    if (error <= projected * 1.0e-30)
        return perfectSiSdrDb;
    if (projected <= 0.0)
        return -perfectSiSdrDb;
    return std::min (perfectSiSdrDb, 10.0 * std::log10 (projected / error));
}

// How far the output's energy lies below the input's over the same stretch, in dB.
inline double attenuationDb (const float* input, const float* output, int length)
{
    double in = 0.0, out = 0.0;
    for (int i = 0; i < length; ++i)
    {
        in += (double) input[i] * input[i];
        out += (double) output[i] * output[i];
    }
    return 10.0 * std::log10 ((in + 1.0e-30) / (out + 1.0e-30));
}

// Power spectra of Hann-windowed frames (fftSize, hop), frame-major, fftSize/2+1 bins each.
inline std::vector<double> powerFrames (const float* signal, int length, int fftSize, int hop, int& numFrames)
{
    const int bins = fftSize / 2 + 1;
    numFrames = length >= fftSize ? 1 + (length - fftSize) / hop : 0;
    std::vector<double> power ((std::size_t) numFrames * (std::size_t) bins);
    std::vector<std::complex<double>> frame ((std::size_t) fftSize);
    for (int f = 0; f < numFrames; ++f)
    {
        for (int i = 0; i < fftSize; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / fftSize);
            frame[(std::size_t) i] = w * signal[f * hop + i];
        }
        fft (frame, false);
        for (int k = 0; k < bins; ++k)
            power[(std::size_t) f * (std::size_t) bins + (std::size_t) k] = std::norm (frame[(std::size_t) k]);
    }
    return power;
}

// Signal distortion: the RMS log-spectral distance, in dB, between the clean component and
// the clean component as the tool processed it. Every tool measured here applies a real gain
// per time-frequency bin, so its effective gain is |Y|/|X| (output over noisy input), and the
// processed clean component is that gain times the clean spectrum; their log-spectral distance
// is the RMS of 20 log10 |Y|/|X|. It is taken over the bins the signal dominates (clean power
// at least localSnrDb above the noise power), where an ideal denoiser would leave the input
// nearly untouched; residual noise barely moves those bins, so the figure isolates what the
// tool does to the signal. 0 dB: untouched; larger: the signal was cut (or boosted) more.
inline double signalDistortionDb (const float* clean, const float* noise, const float* output, int length,
                                  double localSnrDb = 6.0, int fftSize = 2048, int hop = 512)
{
    std::vector<float> noisy ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        noisy[(std::size_t) i] = clean[i] + noise[i];

    int frames = 0;
    const auto s = powerFrames (clean, length, fftSize, hop, frames);
    const auto n = powerFrames (noise, length, fftSize, hop, frames);
    const auto x = powerFrames (noisy.data(), length, fftSize, hop, frames);
    const auto y = powerFrames (output, length, fftSize, hop, frames);

    const double ratio = std::pow (10.0, localSnrDb / 10.0);
    constexpr double lowestGainDb = -60.0; // a bin cut to silence counts as -60 dB
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] <= 0.0 || s[i] < ratio * n[i] || x[i] <= 0.0)
            continue;
        const double gainDb = std::max (lowestGainDb, 10.0 * std::log10 (y[i] / x[i] + 1.0e-30));
        sum += gainDb * gainDb;
        ++count;
    }
    return count > 0 ? std::sqrt (sum / (double) count) : 0.0;
}
} // namespace rq5::quality
