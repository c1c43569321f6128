// The resonance stage on its own: the settings record, the hand-over of the marks, and what
// the stage does to spectra built bin by bin (a flat floor with lines standing above it), so
// that every expected reduction follows from the rules and the numbers put in.
#include "engine/resonance/ResonanceStage.h"
#include "engine/EngineTunables.h"
#include "engine/NoiseReducerV2.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
ResonanceSettings unusualSettings()
{
    ResonanceSettings s;
    s.on = true;
    s.depthDb = 17.5f;
    s.focusPercent = 80.0f;
    s.sharpnessPercent = -40.0f;
    s.thresholdDb = 9.0f;
    s.attackMs = 2.5f;
    s.releaseMs = 300.0f;
    s.lowHz = 120.0f;
    s.highHz = 11000.0f;
    for (int i = 0; i < 5; ++i)
        s.bandPercent[i] = -50.0f + 25.0f * (float) i;
    s.stereoMode = 2;
    return s;
}

ResonanceMarks marksWithPins (int pins, float hz)
{
    ResonanceMarks m;
    m.numPins = pins;
    for (int i = 0; i < pins; ++i)
        m.pins[(std::size_t) i] = { hz + (float) i, 6.0f, 0.5f };
    return m;
}
} // namespace

TEST (ResonanceStage, TheEngineKeepsEverySettingsField)
{
    NoiseReducerV2 engine;
    const auto s = unusualSettings();
    engine.setResonanceSettings (s);
    const auto r = engine.getResonanceSettings();

    EXPECT_EQ (r.on, s.on);
    EXPECT_EQ (r.depthDb, s.depthDb);
    EXPECT_EQ (r.focusPercent, s.focusPercent);
    EXPECT_EQ (r.sharpnessPercent, s.sharpnessPercent);
    EXPECT_EQ (r.thresholdDb, s.thresholdDb);
    EXPECT_EQ (r.attackMs, s.attackMs);
    EXPECT_EQ (r.releaseMs, s.releaseMs);
    EXPECT_EQ (r.lowHz, s.lowHz);
    EXPECT_EQ (r.highHz, s.highHz);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (r.bandPercent[i], s.bandPercent[i]) << i;
    EXPECT_EQ (r.stereoMode, s.stereoMode);
}

TEST (ResonanceStage, NewMarksAreTakenOnceIntoTheWorkingCopy)
{
    ResonanceStage stage;
    EXPECT_FALSE (stage.pickUpMarks()) << "nothing was handed over";

    stage.setMarks (marksWithPins (3, 1000.0f));
    EXPECT_EQ (stage.getWorkingMarks().numPins, 0) << "not before the audio thread takes them";
    EXPECT_TRUE (stage.pickUpMarks());
    EXPECT_EQ (stage.getWorkingMarks().numPins, 3);
    EXPECT_EQ (stage.getWorkingMarks().pins[2].hz, 1002.0f);
    EXPECT_FALSE (stage.pickUpMarks()) << "taken once";

    // The last of several hand-overs wins.
    stage.setMarks (marksWithPins (5, 200.0f));
    stage.setMarks (marksWithPins (1, 300.0f));
    EXPECT_TRUE (stage.pickUpMarks());
    EXPECT_EQ (stage.getWorkingMarks().numPins, 1);
    EXPECT_EQ (stage.getWorkingMarks().pins[0].hz, 300.0f);
}

// A writer on another thread never hands the audio thread a torn record: every working copy
// taken is one of the records written, whole.
TEST (ResonanceStage, MarksCrossThreadsWhole)
{
    ResonanceStage stage;
    std::atomic<bool> done { false };
    std::thread writer (
        [&]
        {
            for (int i = 1; i <= 20000; ++i)
                stage.setMarks (marksWithPins (1 + i % 16, (float) (100 * (1 + i % 16))));
            done.store (true);
        });

    int taken = 0, torn = 0;
    for (bool last = false; ! last;)
    {
        last = done.load();
        if (! stage.pickUpMarks())
            continue;
        ++taken;
        const auto& m = stage.getWorkingMarks();
        const float hz = (float) (100 * m.numPins);
        for (int p = 0; p < m.numPins; ++p)
            torn += m.pins[(std::size_t) p].hz != hz + (float) p ? 1 : 0;
    }
    writer.join();

    EXPECT_EQ (torn, 0) << "of " << taken << " records taken";
    EXPECT_EQ (stage.getWorkingMarks().numPins, 1 + 20000 % 16) << "the last record arrives";
}

namespace
{
// A stage on the 48 kHz grid of an engine with FFT size n (hop n/4), fed spectra directly.
struct StageRig
{
    explicit StageRig (int fftSize = 2048, double rate = 48000.0) : n (fftSize), sampleRate (rate)
    {
        stage.prepare (n / 2 + 1, sampleRate, n, n / 4);
        settings.on = true;
        settings.depthDb = 24.0f;
        settings.focusPercent = 100.0f;
        settings.thresholdDb = 5.0f;
        settings.lowHz = 20.0f;
        settings.highHz = 20000.0f;
        stage.setSettings (settings);
    }

    int bins() const { return n / 2 + 1; }
    double binHz() const { return sampleRate / n; }
    int binOf (double hz) const { return (int) std::lround (hz / binHz()); }

    // A flat floor of magnitude 1 (0 dB power) with lines `lineDb` above it at the given bins.
    std::vector<float> spectrum (const std::vector<int>& lineBins, float lineDb, float floor = 1.0f) const
    {
        std::vector<float> x ((std::size_t) (2 * bins()), 0.0f);
        for (int k = 0; k < bins(); ++k)
            x[(std::size_t) (2 * k)] = floor;
        for (int k : lineBins)
            x[(std::size_t) (2 * k)] = floor * std::pow (10.0f, lineDb / 20.0f);
        return x;
    }

    // Runs `frames` frames of the same input; returns the last output.
    std::vector<float> run (const std::vector<float>& input, int frames)
    {
        std::vector<float> out;
        for (int f = 0; f < frames; ++f)
        {
            out = input;
            stage.process (out.data(), tunables);
        }
        return out;
    }

    void apply() { stage.setSettings (settings); }

    // Reduction in dB the last frame applied at bin k, measured on the spectrum.
    static double cutDb (const std::vector<float>& in, const std::vector<float>& out, int k)
    {
        const double a = std::hypot (in[(std::size_t) (2 * k)], in[(std::size_t) (2 * k + 1)]);
        const double b = std::hypot (out[(std::size_t) (2 * k)], out[(std::size_t) (2 * k + 1)]);
        return -engine_test::toDb (b / a);
    }

    int n;
    double sampleRate;
    ResonanceStage stage;
    ResonanceSettings settings;
    EngineTunables tunables;
};
} // namespace

// A stationary line on a flat floor, long-term detector alone (focus 100 %, threshold 5 dB):
// the line is cut by its excess over the baseline less rs_lt_thr_db (5 dB), times
// rs_lt_slope (1), and never by more than the depth. With the pre-smoothing off the excess of
// a single 20 dB line is exact: the baseline is the mean dB over the 2-octave window
// [j/2, 2j] (iterations 0), which holds the line once among its 301 bins.
TEST (ResonanceStage, AStationaryLineIsCutByItsExcessLimitedByDepth)
{
    struct Case
    {
        float depthDb;
        double expectedDb;
    };
    const double excess = 20.0 - 20.0 / 301.0;
    const Case cases[] = { { 24.0f, excess - 5.0 }, { 12.0f, 12.0 }, { 6.0f, 6.0 }, { 2.0f, 2.0 } };

    for (const auto& c : cases)
    {
        StageRig rig;
        rig.tunables.rs_lt_peak_oct = 0.0f;
        rig.settings.depthDb = c.depthDb;
        rig.apply();
        const int line = 200; // 4.69 kHz
        const auto in = rig.spectrum ({ line }, 20.0f);
        const auto out = rig.run (in, 40);

        EXPECT_NEAR (StageRig::cutDb (in, out, line), c.expectedDb, 0.02) << "depth " << c.depthDb;
        EXPECT_NEAR (StageRig::cutDb (in, out, line - 5), 0.0, 1.0e-4) << "the floor beside the line";
        EXPECT_NEAR (StageRig::cutDb (in, out, 600), 0.0, 1.0e-4);
    }
}

// With depth 0 or the stage off the stage is not active, and whatever the engine does then
// the spectrum it would have processed is the one synthesised (see the engine tests); here:
// not learning and depth > 0 is the only way in.
TEST (ResonanceStage, IsActiveOnlyWhenOnWithDepthAndNotLearning)
{
    struct Case
    {
        bool on;
        float depthDb;
        bool learning;
        bool active;
    };
    const Case cases[] = { { true, 12.0f, false, true },
                           { false, 12.0f, false, false },
                           { true, 0.0f, false, false },
                           { true, -3.0f, false, false },
                           { true, std::numeric_limits<float>::quiet_NaN(), false, false },
                           { true, 12.0f, true, false } };
    for (const auto& c : cases)
    {
        StageRig rig;
        rig.settings.on = c.on;
        rig.settings.depthDb = c.depthDb;
        rig.apply();
        EXPECT_EQ (rig.stage.isActiveForFrame (c.learning), c.active) << c.on << " " << c.depthDb << " " << c.learning;
    }
}

// A pin of 6 dB, 1/3 octave wide at 1 kHz: min(6 dB, depth) at 1 kHz even on silence, and
// half of it 1/6 octave either side (the width is the full width at half height).
TEST (ResonanceStage, APinCutsItsFrequencyWithAHalfWidthOfHalfItsWidth)
{
    for (float depth : { 24.0f, 6.0f, 3.0f })
    {
        StageRig rig (8192); // 5.9 Hz bins, to resolve a third of an octave
        rig.settings.depthDb = depth;
        rig.apply();
        const double pinHz = 1000.0;
        ResonanceMarks marks;
        marks.numPins = 1;
        marks.pins[0] = { (float) pinHz, 6.0f, 1.0f / 3.0f };
        rig.stage.setMarks (marks);

        // Silence: nothing to hear, but the cut is in place.
        const auto silence = rig.spectrum ({}, 0.0f, 0.0f);
        rig.run (silence, 30);
        const int pinBin = rig.binOf (pinHz);
        const double expected = std::min (6.0, (double) depth);
        EXPECT_NEAR (rig.stage.getAppliedReductionDb()[pinBin], expected, 0.01) << "depth " << depth;

        // A flat spectrum: the detectors find nothing, the pin alone shapes the cut.
        const auto flat = rig.spectrum ({}, 0.0f);
        const auto out = rig.run (flat, 30);
        EXPECT_NEAR (StageRig::cutDb (flat, out, pinBin), expected, 0.01);

        if (depth < 6.0f)
            continue;

        // Where the cut falls to 3 dB, by linear interpolation in log frequency.
        auto crossing = [&] (int step)
        {
            for (int k = pinBin; k > 1 && k < rig.bins() - 1; k += step)
            {
                const double a = StageRig::cutDb (flat, out, k), b = StageRig::cutDb (flat, out, k + step);
                if (a >= 3.0 && b < 3.0)
                {
                    const double x = (a - 3.0) / (a - b);
                    return std::log2 (k * rig.binHz()) + x * (std::log2 ((k + step) * rig.binHz()) - std::log2 (k * rig.binHz()));
                }
            }
            return 0.0;
        };
        EXPECT_NEAR (crossing (1) - std::log2 (pinHz), 1.0 / 6.0, 0.005);
        EXPECT_NEAR (std::log2 (pinHz) - crossing (-1), 1.0 / 6.0, 0.005);
        EXPECT_NEAR (StageRig::cutDb (flat, out, rig.binOf (pinHz * 4.0)), 0.0, 0.01) << "two octaves away";
    }
}

// An exclusion 1 octave wide at 1 kHz takes the long-term cut away between 707 and 1414 Hz
// and fades it back in (raised cosine) over the next half octave either side. Lines at
// several distances are compared with the same lines without the exclusion.
TEST (ResonanceStage, AnExclusionRemovesTheLongTermCutAndFadesItBackIn)
{
    const double centreHz = 1000.0;
    // Distance from the centre in octaves, and the share of the cut left there.
    struct Case
    {
        double octaves;
        double share;
    };
    const Case cases[] = { { 0.0, 0.0 },   { 0.4, 0.0 },      { -0.45, 0.0 }, { 0.625, 0.1464 }, { 0.75, 0.5 },
                           { -0.75, 0.5 }, { 0.875, 0.8536 }, { 1.3, 1.0 },   { -1.6, 1.0 } };

    std::vector<int> lineBins;
    StageRig plain (8192), excluded (8192);
    for (const auto& c : cases)
        lineBins.push_back (plain.binOf (centreHz * std::exp2 (c.octaves)));

    ResonanceMarks marks;
    marks.numExclusions = 1;
    marks.exclusions[0] = { (float) centreHz, 0.0f, 1.0f };
    excluded.stage.setMarks (marks);

    const auto in = plain.spectrum (lineBins, 30.0f);
    const auto outPlain = plain.run (in, 40);
    const auto outExcluded = excluded.run (in, 40);

    for (std::size_t i = 0; i < lineBins.size(); ++i)
    {
        const int k = lineBins[i];
        // The share at the bin's own frequency (the bins are 5.9 Hz apart, not on the octaves).
        const double delta = std::abs (std::log2 (k * plain.binHz() / centreHz));
        const double share = delta <= 0.5  ? 0.0
                             : delta < 1.0 ? 0.5 - 0.5 * std::cos (engine_test::pi * (delta - 0.5) / 0.5)
                                           : 1.0;
        EXPECT_NEAR (share, cases[i].share, 0.03) << "the table's own check";

        const double full = StageRig::cutDb (in, outPlain, k);
        ASSERT_GT (full, 6.0) << "the line is cut without the exclusion";
        EXPECT_NEAR (StageRig::cutDb (in, outExcluded, k), share * full, 0.05) << cases[i].octaves << " octaves";
    }
}

// A line that appears and then vanishes, short-term detector alone with its power smoothing
// (over time and frequency) off: the applied cut reaches 1 - 1/e of its final value after the attack time and falls
// to 1/e of it after the release time.
TEST (ResonanceStage, TheCutFollowsAttackAndReleaseTimes)
{
    struct Case
    {
        float attackMs, releaseMs;
    };
    for (const auto c : { Case { 50.0f, 200.0f }, Case { 20.0f, 500.0f }, Case { 100.0f, 100.0f } })
    {
        StageRig rig;
        rig.tunables.rs_psm_ms = 0.0f;
        rig.tunables.rs_peak_oct = 0.0f;
        rig.settings.focusPercent = 0.0f;
        rig.settings.attackMs = c.attackMs;
        rig.settings.releaseMs = c.releaseMs;
        rig.apply();

        const int line = 200;
        const auto quiet = rig.spectrum ({}, 0.0f);
        const auto loud = rig.spectrum ({ line }, 30.0f);
        const double frameMs = 1000.0 * (rig.n / 4) / rig.sampleRate;

        rig.run (quiet, 10);
        std::vector<double> rise { 0.0 }, fall;
        for (int f = 0; f < 200; ++f)
        {
            rig.run (loud, 1);
            rise.push_back (rig.stage.getAppliedReductionDb()[line]);
        }
        const double settled = rise.back();
        ASSERT_GT (settled, 3.0);
        fall.push_back (settled);
        for (int f = 0; f < 300; ++f)
        {
            rig.run (quiet, 1);
            fall.push_back (rig.stage.getAppliedReductionDb()[line]);
        }

        // Frames (interpolated) until the curve crosses `level`.
        auto timeTo = [] (const std::vector<double>& curve, double level)
        {
            for (std::size_t i = 1; i < curve.size(); ++i)
                if ((curve[i - 1] - level) * (curve[i] - level) <= 0.0 && curve[i] != curve[i - 1])
                    return (double) (i - 1) + (level - curve[i - 1]) / (curve[i] - curve[i - 1]);
            return -1.0;
        };
        const double attack = timeTo (rise, settled * (1.0 - std::exp (-1.0))) * frameMs;
        const double release = timeTo (fall, settled * std::exp (-1.0)) * frameMs;
        EXPECT_NEAR (attack, c.attackMs, 0.1 * c.attackMs + 0.5 * frameMs) << "attack";
        EXPECT_NEAR (release, c.releaseMs, 0.1 * c.releaseMs + 0.5 * frameMs) << "release";
        EXPECT_LT (fall.back(), 0.005 * settled) << "released after 6 release times";
    }
}

// Band weights scale the detected cut: +100 % doubles it at its anchor, -100 % removes it.
TEST (ResonanceStage, BandValuesScaleTheCutAtTheirAnchors)
{
    struct Case
    {
        int anchor;
        float percent;
        double factor;
    };
    const double anchors[] = { 100.0, 300.0, 1000.0, 3000.0, 10000.0 };
    for (const auto c : { Case { 2, 100.0f, 2.0 }, Case { 2, -100.0f, 0.0 }, Case { 3, -50.0f, 0.5 }, Case { 4, 0.0f, 1.0 } })
    {
        StageRig plain (8192), banded (8192);
        plain.tunables.rs_lt_peak_oct = banded.tunables.rs_lt_peak_oct = 0.0f;
        banded.settings.bandPercent[c.anchor] = c.percent;
        banded.apply();
        const int line = plain.binOf (anchors[c.anchor]);
        const auto in = plain.spectrum ({ line }, 12.0f);
        const double full = StageRig::cutDb (in, plain.run (in, 40), line);
        ASSERT_GT (full, 1.0);
        ASSERT_LT (full * c.factor, 23.0) << "below the depth";
        EXPECT_NEAR (StageRig::cutDb (in, banded.run (in, 40), line), full * c.factor, 0.05 + 0.01 * full)
            << "anchor " << anchors[c.anchor] << " Hz at " << c.percent << " %";
    }
}

// Marks from a damaged state or a careless caller: counts out of range, non-finite or
// non-positive numbers, absurd widths. None may make a bin non-finite; the usable marks
// still act.
TEST (ResonanceStage, HostileMarksNeverMakeTheSpectrumNonFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const ResonanceMarks::Mark bad[] = { { nan, 6.0f, 0.3f },      { 1000.0f, inf, 0.3f },      { 1000.0f, 6.0f, nan },
                                         { -inf, 6.0f, 1.0f },     { 0.0f, 6.0f, 1.0f },        { -500.0f, 6.0f, 1.0f },
                                         { 1.0e30f, 6.0f, 1.0f },  { 1000.0f, -1.0e30f, 1.0f }, { 1000.0f, 1.0e30f, 0.0f },
                                         { 2000.0f, 6.0f, -4.0f }, { 3000.0f, 6.0f, 1.0e30f },  { 1.0e-30f, 6.0f, 1.0f } };

    struct Case
    {
        int numPins, numExclusions;
    };
    for (const auto c : { Case { 16, 16 }, Case { 1000, 1000 }, Case { -5, -7 }, Case { std::numeric_limits<int>::max(), 3 } })
    {
        StageRig rig;
        ResonanceMarks marks;
        marks.numPins = c.numPins;
        marks.numExclusions = c.numExclusions;
        for (int i = 0; i < ResonanceMarks::maxMarks; ++i)
        {
            marks.pins[(std::size_t) i] = bad[(std::size_t) i % std::size (bad)];
            marks.exclusions[(std::size_t) i] = bad[(std::size_t) (i + 5) % std::size (bad)];
        }
        rig.stage.setMarks (marks);

        const auto in = rig.spectrum ({ 100, 200, 400 }, 30.0f);
        const auto out = rig.run (in, 20);
        int nonFinite = 0;
        for (float v : out)
            nonFinite += std::isfinite (v) ? 0 : 1;
        EXPECT_EQ (nonFinite, 0) << c.numPins << " pins, " << c.numExclusions << " exclusions";
        for (int k = 0; k < rig.bins(); ++k)
            ASSERT_TRUE (std::isfinite (rig.stage.getAppliedReductionDb()[k])) << k;
    }

    // Huge and non-finite bins in the spectrum itself leave the stage's memory finite, and
    // after a reset it works as before.
    StageRig rig;
    auto in = rig.spectrum ({ 300 }, 30.0f);
    in[20] = 3.0e38f;
    in[41] = -3.0e38f;
    in[60] = nan;
    in[900] = -inf;
    for (int f = 0; f < 50; ++f)
    {
        const auto out = rig.run (in, 1);
        for (int k = 0; k < rig.bins(); ++k)
            ASSERT_TRUE (std::isfinite (rig.stage.getAppliedReductionDb()[k])) << "bin " << k << ", frame " << f;
        for (std::size_t i = 120; i < out.size(); ++i)
            if (i != 900) // the -inf bin stays what it was
            {
                ASSERT_TRUE (std::isfinite (out[i])) << i;
            }
    }
    rig.stage.reset();
    const auto clean = rig.spectrum ({ 300 }, 30.0f);
    EXPECT_GT (StageRig::cutDb (clean, rig.run (clean, 40), 300), 6.0) << "and it works again after a reset";
}
