// The resonance stage's settings record and the hand-over of the marks; until the detector
// exists the stage leaves the signal alone, whatever its settings.
#include "engine/resonance/ResonanceStage.h"
#include "engine/NoiseReducerV2.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

// With the stage switched on at full depth the engine still reconstructs its input: the stage
// has no detector yet and must not touch the spectrum.
TEST (ResonanceStage, TheSignalPassesUnchangedWhateverTheSettings)
{
    using namespace engine_test;
    NoiseReducerV2 plain, withStage;
    for (auto* e : { &plain, &withStage })
        e->prepare (48000.0);
    auto s = unusualSettings();
    s.depthDb = 24.0f;
    withStage.setResonanceSettings (s);
    withStage.setResonanceMarks (marksWithPins (4, 1000.0f));

    const auto input = tones (20000, 48000.0, { 440.0, 1000.0, 3000.0 }, 0.3f);
    const auto a = processMono (plain, input, 480, 1.0f);
    const auto b = processMono (withStage, input, 480, 1.0f);
    EXPECT_EQ (a, b);
    EXPECT_LT (maxDelayedError (b, input, withStage.getLatencySamples(), withStage.getFftSize()), 1.0e-5);
}
