#pragma once

#include "engine/Nonblocking.h"
#include "engine/resonance/ResonanceMarks.h"
#include "engine/resonance/ResonanceSettings.h"

#include <atomic>

// The resonance stage of one engine: the controls the processor passes every block, the
// user's marks (pins and exclusions), and the per-frame work on the one-frame-delayed spectrum
// just before synthesis.
//
// The detector is not built yet: the stage is never active, so the spectrum passes through
// unchanged and the marks, though handed over, are not used.
class ResonanceStage
{
public:
    // Audio thread, before each block (see ResonanceSettings).
    void setSettings (const ResonanceSettings& newSettings) noexcept { settings = newSettings; }
    const ResonanceSettings& getSettings() const noexcept { return settings; }

    // Any thread, whenever the marks change: copied into the incoming copy under the spin flag
    // (a compare-exchange; after 20 failed attempts the thread yields between attempts), then
    // flagged as new.
    void setMarks (const ResonanceMarks& marks) noexcept;

    // Audio thread: takes new marks into the working copy if the spin flag can be had at once;
    // otherwise (a writer is copying) it leaves them for the next frame. Returns whether it
    // took them.
    bool pickUpMarks() noexcept RQ5_NONBLOCKING;
    const ResonanceMarks& getWorkingMarks() const noexcept { return workingMarks; }

    // Decided at frame analysis: whether the stage runs on this frame when it is synthesised.
    bool isActiveForFrame (bool learning) const noexcept RQ5_NONBLOCKING
    {
        (void) learning;
        return false;
    }

    // Frame synthesis, on the delayed spectrum (interleaved, numBins complex values).
    void process (float* spectrum, int numBins) noexcept RQ5_NONBLOCKING
    {
        (void) spectrum;
        (void) numBins;
    }

    // Both engines of a linked stereo pair, when both are active for the frame; marks both
    // done so that synthesis does not run them again.
    static void processLinked (ResonanceStage& left, ResonanceStage& right, float* spectrumL, float* spectrumR,
                               int numBins) noexcept RQ5_NONBLOCKING
    {
        (void) left;
        (void) right;
        (void) spectrumL;
        (void) spectrumR;
        (void) numBins;
    }

private:
    ResonanceSettings settings;

    ResonanceMarks incomingMarks, workingMarks;
    std::atomic<int> marksSpin { 0 };
    std::atomic<bool> newMarks { false };
};
