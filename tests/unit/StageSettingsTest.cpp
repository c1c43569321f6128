// Every parameter reaches the settings record of the stage its table row names, and no other.
#include "plugin/CalmoraAudioProcessor.h"
#include "plugin/EngineStageSettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Flattens the record to floats, with flags and the stereo mode cast, so that one vector
// comparison detects a change in any listed field. A field left out here would make its parameter
// look as if it never reached the record, and the test would fail for that row.
std::vector<float> fieldsOf (const EngineStageSettings& s)
{
    const auto& r = s.resonance;
    std::vector<float> fields { s.amount,
                                (float) s.noiseReductionOn,
                                s.legacyResonanceAmount,
                                (float) s.legacyResonance.enabled,
                                s.legacyResonance.amount,
                                s.legacyResonance.lowHz,
                                s.legacyResonance.highHz,
                                (float) r.on,
                                r.depthDb,
                                r.focusPercent,
                                r.sharpnessPercent,
                                r.thresholdDb,
                                r.attackMs,
                                r.releaseMs,
                                r.lowHz,
                                r.highHz,
                                (float) r.stereoMode,
                                s.floor.floorDb,
                                (float) s.floor.adaptOn,
                                s.floor.adaptDb };
    // Copies exactly five band values; the end pointer is one past index 4, so bandPercent must
    // hold at least five.
    fields.insert (fields.end(), r.bandPercent, r.bandPercent + 5);
    return fields;
}

std::vector<float> fieldsOf (const EqualiserSettings& s)
{
    std::vector<float> fields;
    for (const auto& band : s.bands)
        fields.insert (fields.end(), { (float) band.enabled, (float) band.shape, band.frequencyHz, band.gainDb, band.q });
    return fields;
}

// Stages whose rows must change EngineStageSettings. A row of a stage that is neither listed here,
// equaliser nor output is expected to change none of the three records.
bool readByEngineStage (ParameterTable::Stage stage)
{
    using Stage = ParameterTable::Stage;
    return stage == Stage::noise || stage == Stage::resonance || stage == Stage::legacyResonance;
}
} // namespace

TEST (StageSettings, EachParameterReachesTheRecordOfItsOwningStage)
{
    CalmoraAudioProcessor processor;
    ParameterReader reader (processor.getParameterTree());

    for (const auto& row : ParameterTable::rows)
    {
        auto* parameter = processor.getParameterTree().getParameter (row.id);
        // Ends the whole test on a null pointer, because the lines below dereference it.
        ASSERT_NE (parameter, nullptr) << row.id;

        const auto engineBefore = fieldsOf (EngineStageSettings::read (reader));
        const auto equaliserBefore = fieldsOf (EqualiserSettings::read (reader));
        const float outputBefore = OutputStageSettings::read (reader).gainDb;

        // Far from the present value, whatever the range and skew.
        const float normalised = parameter->getValue();
        // Moves at least half the normalised range: 0.7 goes to 0, while 0.3 and exactly 0.5 go to
        // 1. A switch therefore always flips.
        parameter->setValueNotifyingHost (normalised > 0.5f ? 0.0f : 1.0f);

        const bool engineChanged = fieldsOf (EngineStageSettings::read (reader)) != engineBefore;
        const bool equaliserChanged = fieldsOf (EqualiserSettings::read (reader)) != equaliserBefore;
        const bool outputChanged = OutputStageSettings::read (reader).gainDb != outputBefore;
        // Comparing two booleans checks both directions: a change that fails to arrive and one
        // that leaks into another stage's record.
        EXPECT_EQ (engineChanged, readByEngineStage (row.stage)) << row.id;
        EXPECT_EQ (equaliserChanged, row.stage == ParameterTable::Stage::equaliser) << row.id;
        EXPECT_EQ (outputChanged, row.stage == ParameterTable::Stage::output) << row.id;

        // Puts the value back so that the next row is tested from the same starting state, not
        // with earlier rows left at their extremes.
        parameter->setValueNotifyingHost (normalised);
    }
}
