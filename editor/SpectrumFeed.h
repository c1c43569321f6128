#pragma once

#include "editor/LearnSnapshot.h"
#include "plugin/DisplaySpectra.h"

#include <array>

// The editor's copy of the spectra the processor publishes, and the smoothed curves drawn from
// them. Values are 0..1 on a 90 dB scale (1 is 0 dB, 0 is -90 dB or less), one per bin of a
// 2048-point analysis. Message thread only.
class SpectrumFeed
{
public:
    static constexpr int numPoints = DisplaySpectra::numPoints;
    static constexpr float rangeDb = 90.0f;
    using Points = std::array<float, numPoints>;

    // Power smoothing per tick: a rising value follows quickly, a falling one decays slowly.
    static constexpr float risingCoefficient = 0.55f, fallingCoefficient = 0.92f;

    // One tick's copy and smoothing. `copied` is the processor's latest spectra, or null when
    // its display lock was busy (the previous copy stays). `eqResponseDb` is the equaliser's
    // and output gain's response in dB per bin, added to the output line while the noise
    // delta is off; null adds nothing.
    void update (const DisplaySpectra* copied, const Points* eqResponseDb, bool noiseDeltaOn);

    // Last copies; output has the equaliser added, outputNoEq is the output as copied.
    Points input {}, output {}, noiseReduced {}, outputNoEq {};
    // Drawn: the input, the output (never above the input), and the levels after noise
    // reduction and after the resonance stage, which bound the shaded removal bands.
    Points inputCurve {}, outputCurve {}, afterNoiseCurve {}, afterResonanceCurve {};

    bool hasNoiseReduced = false;
    bool noiseDeltaOn = false;

    // The processor's learn as of the last tick (the LEARN button and its messages).
    LearnSnapshot learn;

private:
    static void smooth (const Points& values, Points& state, Points& smoothed) noexcept;

    // Power-domain smoothing states of input, output, noiseReduced and outputNoEq.
    Points inputState {}, outputState {}, noiseReducedState {}, outputNoEqState {};
    Points smoothedInput {}, smoothedOutput {}, smoothedNoiseReduced {}, smoothedOutputNoEq {};
};
