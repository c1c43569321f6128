#pragma once

#include <vector>

// Lowers the noise profile at mains-hum lines by as much hum as the canceller no longer
// leaves behind, so the gain stage does not remove a line twice. Each line's share is spread
// over the bins its window main lobe covers.
class LineAwareProfile
{
public:
    // What the gain stage needs to know of one canceller line.
    struct Line
    {
        int harmonic = 1;
        float expectedPower = 0.0f; // power the line would have without cancelling (> 0 to count)
        float presenceRatio = 0.0f; // share of that power still present, 0 ... 1
    };

    void prepare (int activeBins);

    // effective[k] = stored[k] * sqrt (S + r (1 - S)), where S is the clean-to-profile power
    // ratio (1 where the profile holds no line, which keeps the stored value) and r the local
    // presence ratio of the lines.
    void apply (const float* storedProfile, const float* cleanPowerRatio, float* effectiveProfile, double fundamentalHz,
                const Line* lines, int numLines, double sampleRate, int fftSize) noexcept;

    // The magnitude of a Hann window's main lobe x bins off centre, relative to its peak.
    static float mainLobe (float x) noexcept;

private:
    std::vector<float> numerator, denominator;
};
