#pragma once

#include "engine/Log10Table.h"
#include "realtime/Nonblocking.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

// The spectra the editor draws, computed by a main engine on the audio thread only for the
// frames the editor asked for: the input spectrum at frame analysis, the spectrum after noise
// reduction and the output spectrum at frame synthesis. Each is published as numPoints values
// 0..1 (a 90 dB scale below N/2) on a fixed display grid; the editor copies them under
// displayLock, which the audio thread only ever try-locks (a busy lock skips an update).
//
// The engine hands over the input as it was before hum cancellation, and in High Quality a
// per-bin correction that scales its own spectrum by the low-band engine's share of the
// removal below the crossover, so that the displays show what the two engines do together.
class EngineDisplay
{
public:
    static constexpr int numPoints = 1025;
    static constexpr float rangeDb = 90.0f;

    using Points = std::array<float, numPoints>;

    struct Spectra
    {
        Points input {}, noiseReduced {}, output {};
    };

    // Frames still to compute display data for. The editor stores a count (16 on every tick);
    // each analysed frame with a positive count uses one. A lost store or decrement only
    // changes how many frames are computed.
    std::atomic<int> displayRequest { 0 };

    // Rebuilds the grid for the engine's bins and clears every array (preparation thread).
    void prepare (int activeBins, int fftSize);

    // The bins display point p shows (the maximum over lo..hi).
    int getFirstBin (int point) const noexcept { return pointFirst[(std::size_t) point]; }
    int getLastBin (int point) const noexcept { return pointLast[(std::size_t) point]; }

    // Frame analysis: uses up one requested frame and says whether this is a display frame.
    bool beginFrame() noexcept RQ5_NONBLOCKING
    {
        const int requested = displayRequest.load (std::memory_order_relaxed);
        if (requested <= 0 || pointFirst.empty())
            return false;
        displayRequest.store (requested - 1, std::memory_order_relaxed);
        return true;
    }

    // Display frame, analysis: the frame's magnitudes (activeBins values). The values are
    // published at the next display frame, in step with the output displays, which show the
    // one-frame-delayed spectrum.
    void updateInput (const float* magnitudes) noexcept RQ5_NONBLOCKING;

    // Display frame, synthesis: an interleaved spectrum (activeBins complex values), before
    // the resonance stage and as it leaves the engine; each bin's magnitude is multiplied by
    // `correction` (activeBins values) unless it is null.
    void updateNoiseReduced (const float* spectrum, const float* correction) noexcept RQ5_NONBLOCKING;
    void updateOutput (const float* spectrum, const float* correction) noexcept RQ5_NONBLOCKING;

    // For the editor: copies the published spectra unless the audio thread holds the lock at
    // this moment (then returns false and leaves `destination` as it was).
    bool copyTo (Spectra& destination) const;

    // displayValue (m, 90): 1 at N/2, 0 at 90 dB below.
    float displayValue (float magnitude) const noexcept
    {
        const float ratio = magnitude * inverseFullScale;
        const float db = 20.0f * Log10Table::instance().fastLog10 (ratio > 1.0e-6f ? ratio : 1.0e-6f);
        const float v = 1.0f + db / rangeDb;
        return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    }

private:
    template <typename MagnitudeOf>
    void mapToPoints (float* destination, MagnitudeOf magnitudeOf) const noexcept;
    void mapSpectrum (float* destination, const float* spectrum, const float* correction) const noexcept RQ5_NONBLOCKING;

    juce::CriticalSection displayLock;
    std::vector<int> pointFirst, pointLast;
    int bins = 0;
    float inverseFullScale = 1.0f; // 1 / (N/2 + 1e-6)

    Spectra published;
    Points pendingInput {}; // computed at the last display frame, published at the next
};
