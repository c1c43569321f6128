#pragma once

// Hum-line scoring: every harmonic of a hum is demodulated along the fundamental's known phase,
// so a line is followed through its drift while anything more than about a hertz away (the
// broadband noise, the programme's partials) averages out. Header-only and free of JUCE.

#include "bench/quality/HumCorpus.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace rq5::quality
{
// Power of harmonics 1..numHarmonics of signal along theta, in windows of windowLength
// samples laid end to end over each span (a partial window at a span's end is dropped).
// Result [h-1][w]: |2/W Σ x[n] e^(-j h θ[n])|², the squared amplitude of the line in window w.
inline std::vector<std::vector<double>> linePowers (const float* signal, const double* theta, int numHarmonics,
                                                    const std::vector<Span>& spans, int windowLength)
{
    std::vector<std::vector<double>> power ((std::size_t) numHarmonics);
    std::vector<std::complex<double>> sum ((std::size_t) numHarmonics);
    for (const auto& span : spans)
        for (int start = span.begin; start + windowLength <= span.end; start += windowLength)
        {
            std::fill (sum.begin(), sum.end(), std::complex<double> (0.0, 0.0));
            for (int i = start; i < start + windowLength; ++i)
            {
                // e^(-j h θ) by repeated products: one sine and cosine per sample for all lines.
                const std::complex<double> step (std::cos (theta[i]), -std::sin (theta[i]));
                std::complex<double> rotor = step;
                const double x = signal[i];
                for (int h = 0; h < numHarmonics; ++h)
                {
                    sum[(std::size_t) h] += x * rotor;
                    rotor *= step;
                }
            }
            const double scale = 2.0 / windowLength;
            for (int h = 0; h < numHarmonics; ++h)
                power[(std::size_t) h].push_back (std::norm (scale * sum[(std::size_t) h]));
        }
    return power;
}

inline double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// How far each line lies below in `after` compared with `before` (both from linePowers over
// the same windows): 10 log10 of the ratio of the line's powers summed over the windows; the
// median over the lines. A window-wise ratio would let a single window where a line happens
// to pass through zero dominate.
inline double medianLineAttenuationDb (const std::vector<std::vector<double>>& before,
                                       const std::vector<std::vector<double>>& after)
{
    std::vector<double> perLine;
    for (std::size_t h = 0; h < before.size() && h < after.size(); ++h)
    {
        double b = 0.0, a = 0.0;
        for (std::size_t w = 0; w < before[h].size() && w < after[h].size(); ++w)
        {
            b += before[h][w];
            a += after[h][w];
        }
        if (b > 0.0)
            perLine.push_back (10.0 * std::log10 (b / std::max (a, b * 1.0e-30)));
    }
    return median (perLine);
}
} // namespace rq5::quality
