#pragma once

#include "engine/LineAwareProfile.h"
#include "engine/Nonblocking.h"
#include "engine/hum/HumLineSet.h"

// The place of the real-time hum canceller in a main engine: the line set it is loaded with,
// and the lines it removes as the gain stage sees them (the line-aware noise profile lowers
// the profile there by what the canceller leaves).
//
// The canceller itself is not built yet: it removes nothing, so the lines the gain stage sees
// stay empty whatever set is loaded, restartFromLoadedLines() has nothing to restart and
// addRemovedHum() nothing to add.
class HumCancellerSlot
{
public:
    static constexpr int maxLines = HumLineSet::maxLines;

    // Keeps the set (a restore or a hum result loaded lines); the canceller would be
    // reconfigured from it here (preparation or message thread, audio suspended).
    void load (const HumLineSet& lines) noexcept { loadedLines = lines; }
    const HumLineSet& getLoadedLines() const noexcept { return loadedLines; }

    // After a bypass: restart from the loaded lines, with the canceller's fade-in.
    void restartFromLoadedLines() noexcept RQ5_NONBLOCKING {}

    // Noise monitor: adds the hum the canceller removed, delayed to the output (audio thread).
    void addRemovedHum (float* output, int numSamples) noexcept RQ5_NONBLOCKING
    {
        (void) output;
        (void) numSamples;
    }

    // The lines the canceller currently removes, for the gain stage.
    double getFundamentalHz() const noexcept { return fundamentalHz; }
    const LineAwareProfile::Line* getLines() const noexcept { return lines; }
    int getNumLines() const noexcept { return numLines; }

private:
    HumLineSet loadedLines;
    LineAwareProfile::Line lines[maxLines] {};
    int numLines = 0;
    double fundamentalHz = 0.0;
};
