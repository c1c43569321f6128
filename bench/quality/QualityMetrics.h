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

// Reported for a perfect estimate instead of +inf (and its negative for a silent one).
inline constexpr double perfectSiSdrDb = 300.0;

// In-place iterative radix-2 FFT of one size; the inverse is not scaled. Products are
// written out by hand: std::complex multiplication checks for NaN on every product and
// is several times slower.
class Fft
{
public:
    explicit Fft (std::size_t size) : n (size), twiddle (size / 2)
    {
        for (std::size_t k = 0; k < n / 2; ++k)
            twiddle[k] = { std::cos (2.0 * pi * (double) k / (double) n), -std::sin (2.0 * pi * (double) k / (double) n) };
    }

    std::size_t size() const noexcept { return n; }

    void transform (std::complex<double>* a, bool inverse) const
    {
        for (std::size_t i = 1, j = 0; i < n; ++i)
        {
            std::size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[i], a[j]);
        }

        auto* d = reinterpret_cast<double*> (a);
        for (std::size_t length = 2; length <= n; length <<= 1)
        {
            const std::size_t half = length / 2, stride = n / length;
            for (std::size_t start = 0; start < n; start += length)
                for (std::size_t k = 0; k < half; ++k)
                {
                    const double wr = twiddle[k * stride].real();
                    const double wi = inverse ? -twiddle[k * stride].imag() : twiddle[k * stride].imag();
                    double* u = d + 2 * (start + k);
                    double* v = d + 2 * (start + k + half);
                    const double vr = v[0] * wr - v[1] * wi, vi = v[0] * wi + v[1] * wr;
                    v[0] = u[0] - vr, v[1] = u[1] - vi;
                    u[0] += vr, u[1] += vi;
                }
        }
    }

private:
    std::size_t n;
    std::vector<std::complex<double>> twiddle;
};

inline void fft (std::vector<std::complex<double>>& a, bool inverse)
{
    Fft (a.size()).transform (a.data(), inverse);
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
    const Fft transform (n);
    transform.transform (x.data(), false);
    transform.transform (y.data(), false);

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
    transform.transform (y.data(), true);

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

    // A silent output holds nothing of the target (the ratio's limit is -inf).
    double estimateEnergy = 0.0;
    for (int i = 0; i < length; ++i)
        estimateEnergy += (double) estimate[i] * estimate[i];
    if (estimateEnergy <= 0.0)
        return -perfectSiSdrDb;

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

// Power spectra of periodic-Hann-windowed frames (fftSize, hop), frame-major, fftSize/2+1
// bins each. Two real frames share one complex transform (one as real, one as imaginary part).
inline std::vector<double> powerFrames (const float* signal, int length, int fftSize, int hop, int& numFrames)
{
    const int bins = fftSize / 2 + 1;
    numFrames = length >= fftSize ? 1 + (length - fftSize) / hop : 0;
    std::vector<double> power ((std::size_t) numFrames * (std::size_t) bins);
    std::vector<double> window ((std::size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(std::size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * i / fftSize);

    const Fft transform ((std::size_t) fftSize);
    std::vector<std::complex<double>> z ((std::size_t) fftSize);
    for (int f = 0; f < numFrames; f += 2)
    {
        const bool pair = f + 1 < numFrames;
        for (int i = 0; i < fftSize; ++i)
            z[(std::size_t) i] = { window[(std::size_t) i] * signal[f * hop + i],
                                   pair ? window[(std::size_t) i] * signal[(f + 1) * hop + i] : 0.0 };
        transform.transform (z.data(), false);
        for (int k = 0; k < bins; ++k)
        {
            const auto a = z[(std::size_t) k], b = std::conj (z[(std::size_t) ((fftSize - k) % fftSize)]);
            const auto first = 0.5 * (a + b), second = std::complex<double> (0.0, -0.5) * (a - b);
            power[(std::size_t) f * (std::size_t) bins + (std::size_t) k] = std::norm (first);
            if (pair)
                power[(std::size_t) (f + 1) * (std::size_t) bins + (std::size_t) k] = std::norm (second);
        }
    }
    return power;
}

// Signal distortion: the log-spectral distance (LSD, the RMS over time-frequency bins of the
// dB difference between two power spectra) between the output and the clean signal, taken
// only over the bins the signal dominates (clean power at least localSnrDb above the noise
// power). There the input is nearly the clean signal, an ideal denoiser leaves the bin alone
// and residual noise moves it little, so the figure reflects what the tool did to the signal
// itself: cut (over-suppression, musical-noise holes) or boosted. 0 dB: identical to the clean
// signal; an untouched input scores a fraction of a dB. The clean and noise spectra are
// computed once per item; score() then takes one output.
class SignalDistortion
{
public:
    static constexpr int fftSize = 2048, hop = 512;
    static constexpr double lowestDb = -60.0; // a bin cut to silence counts as -60 dB

    SignalDistortion (const float* clean, const float* noise, int numSamples, double localSnrDb = 10.0) : length (numSamples)
    {
        int frames = 0;
        const auto s = powerFrames (clean, length, fftSize, hop, frames);
        const auto n = powerFrames (noise, length, fftSize, hop, frames);
        const double ratio = std::pow (10.0, localSnrDb / 10.0);
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] > 0.0 && s[i] >= ratio * n[i])
            {
                bins.push_back (i);
                cleanPower.push_back (s[i]);
            }
    }

    // The number of time-frequency bins the score is taken over.
    std::size_t size() const noexcept { return bins.size(); }

    double score (const float* output) const
    {
        if (bins.empty())
            return 0.0;
        int frames = 0;
        const auto y = powerFrames (output, length, fftSize, hop, frames);
        double sum = 0.0;
        for (std::size_t j = 0; j < bins.size(); ++j)
        {
            const double differenceDb = std::max (lowestDb, 10.0 * std::log10 (y[bins[j]] / cleanPower[j] + 1.0e-30));
            sum += differenceDb * differenceDb;
        }
        return std::sqrt (sum / (double) bins.size());
    }

private:
    int length;
    std::vector<std::size_t> bins;
    std::vector<double> cleanPower;
};

inline double signalDistortionDb (const float* clean, const float* noise, const float* output, int length,
                                  double localSnrDb = 10.0)
{
    return SignalDistortion (clean, noise, length, localSnrDb).score (output);
}
} // namespace rq5::quality
