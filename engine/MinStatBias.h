#pragma once

#include <array>

// Regularised lower incomplete gamma function P(a, x) = gamma(a, x) / Gamma(a) for a > 0,
// x >= 0: the probability that a gamma variable of shape a (scale 1) is at most x. Series
// below x = a + 1, continued fraction above, at most 300 terms, relative tolerance 1e-12.
double regularizedLowerGamma (double a, double x) noexcept;

// Expected minimum statistics of the segment mean powers of stationary noise, relative to the
// true mean. A segment of L frames of a Hann STFT with 75 % overlap averages about
// nu = max(1, L / 1.924) independent frames, so its mean power relative to the true mean
// follows a gamma distribution of shape nu and mean 1 (shape nu/2 for the real-valued bins 0
// and N/2). Entry e (1..128) is the mean over r < min(e, 3) of the expected (r+1)-th smallest
// of e such segment means, at least 0.05; entry 0 is 1. Dividing the mean of the k lowest of e
// observed segment powers by entry e removes the downward bias of taking minima.
class MinStatBias
{
public:
    static constexpr int maxSegments = 128;
    using Table = std::array<double, maxSegments + 1>;

    MinStatBias() noexcept;

    // Recomputes both tables for a segment of `segmentLength` frames (a few milliseconds of work).
    void rebuild (int segmentLength) noexcept;

    // The equivalent number of independent frames of a segment of `segmentLength` frames.
    static double equivalentFrames (double segmentLength) noexcept;

    // Bias for `segments` observed segments (clamped to 0..128), complex bins and real bins.
    double complexBins (int segments) const noexcept { return complexTable[index (segments)]; }
    double realBins (int segments) const noexcept { return realTable[index (segments)]; }

    double getShape() const noexcept { return shape; }

    // One table for gamma-distributed segment means of shape b (mean 1).
    static void computeTable (double b, Table& table) noexcept;

private:
    static int index (int segments) noexcept { return segments < 0 ? 0 : (segments > maxSegments ? maxSegments : segments); }

    int builtForLength = -1;
    double shape = 1.0;
    Table complexTable {};
    Table realTable {};
};
