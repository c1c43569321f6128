#pragma once

#include "engine/EngineTunables.h"

#include <cmath>
#include <cstdint>

// Settings of the hum analysis and of the hum canceller, copied by value into every analysis
// job and every canceller. Defaults are the values before the tunables are copied in; fields
// without a tunable keep them.
struct HumConfig
{
    bool enabled = true;                   // the analysis runs at all
    float tauSeconds = 4.0f;               // canceller: LMS time constant of the line amplitudes
    float pllBandwidthHz = 1.0f;           // canceller: natural frequency of the fundamental's PLL
    float amplitudeCeilingDb = 6.0f;       // canceller: amplitudes stay this far above the analysed ones
    float maxAnalysisHz = 16000.0f;        // analysis and canceller: highest line frequency
    float searchHalfWidthFraction = 0.02f; // coarse search: ± this fraction around 50 and 60 Hz
    float segmentSeconds = 0.5f;           // segment length of the fit
    float falseAlarmExponent = 5.0f;       // detection test
    float strictFalseAlarmExponent = 7.0f;
    float lineProminenceDb = 12.0f;        // comb score and harmonic pre-selection
    float cancelLimitHz = 7000.0f;         // lines above are not given to the canceller
    std::int32_t candidatesPerFamily = 6;  // coarse search
    float driftTolerance = 0.01f;          // plausibility test, fraction of the nominal fundamental
    float smoothingSeconds = 0.025f;       // canceller: low-pass of the tone estimate
    float averagingSeconds = 0.3f;         // canceller: power averaging of the tone estimates
    float minStatSeconds = 8.0f;           // canceller: minimum-statistics span (0 = off)
    std::int32_t minDetectedHarmonics = 2; // detection test
    std::int32_t edgeTrimLimit = 4;        // detection test
    float presenceGateDb = 6.0f;           // canceller: synthesised hum may exceed the input by this much
    float presenceGateMs = 5.0f;           // canceller: energy smoothing of the presence gate
    float priorDriftHz = 0.03f;            // canceller: expected drift rate of the fundamental
    float scaleTimeConstantSeconds = 1.0f; // canceller: smoothing of the phase-window amplitude scale
    float phaseWindowSeconds = 0.5f;       // canceller: length of one phase window
    float partialPresenceWindow = 0.5f;    // detection test, fraction of the segments

    static HumConfig fromTunables (const EngineTunables& t) noexcept
    {
        HumConfig c;
        c.enabled = t.hum_enable > 0.5f;
        c.tauSeconds = t.hum_tau_sec;
        c.pllBandwidthHz = t.hum_pll_hz;
        c.amplitudeCeilingDb = t.hum_amp_max_db;
        c.searchHalfWidthFraction = t.d2_win_frac;
        c.segmentSeconds = t.d2_sub_sec;
        c.falseAlarmExponent = t.d2_fa_exp;
        c.strictFalseAlarmExponent = t.d2_fa_exp_hi;
        c.lineProminenceDb = t.d2_line_db;
        c.cancelLimitHz = t.d2_cancel_hz;
        c.candidatesPerFamily = (std::int32_t) std::lround (t.d2_peaks);
        c.smoothingSeconds = t.h_lpf_ms / 1000.0f;
        c.averagingSeconds = t.h_avg_ms / 1000.0f;
        c.minStatSeconds = t.h_min_sec;
        c.presenceGateDb = t.hum_pgate_db;
        c.presenceGateMs = t.hum_pgate_ms;
        c.priorDriftHz = t.hum_prior_drift_hz;
        c.partialPresenceWindow = t.d2_win;
        return c;
    }
};
