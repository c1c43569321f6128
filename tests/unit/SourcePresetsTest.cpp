/*
 * Selecting a source writes its preset into the three noise floor settings, except those the user
 * has moved away from the previous source's preset. Every test starts on a fresh processor set to
 * Universal, changes the source through selectSource or the parameter itself, then compares all
 * three settings at once. When the parameter is changed directly, the preset arrives with an async
 * update, which the tests run by hand because no message loop does it for them.
 */
#include "plugin/CalmoraAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct SourcePresetsTest : ::testing::Test
{
    float plain (const char* id) { return processor.getParameterTree().getRawParameterValue (id)->load(); }

    // Takes the value in the parameter's own units and converts it, since setValueNotifyingHost
    // expects 0 to 1.
    void setPlain (const char* id, float value)
    {
        auto* p = processor.getParameterTree().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void expectFloorSettings (float floorDb, bool adaptiveOn, float adaptiveDb)
    {
        EXPECT_FLOAT_EQ (plain ("nrFloor"), floorDb);
        EXPECT_EQ (plain ("nrAdaptOn") > 0.5f, adaptiveOn);
        EXPECT_FLOAT_EQ (plain ("nrAdapt"), adaptiveDb);
    }

    CalmoraAudioProcessor processor;
};

constexpr int universal = 0, vocal = 1, dialogue = 2, bass = 5, mix = 12;
} // namespace

TEST_F (SourcePresetsTest, UntouchedSettingsFollowTheSourceThereAndBack)
{
    processor.selectSource (bass);
    EXPECT_EQ (plain ("source"), (float) bass);
    expectFloorSettings (-35.0f, true, -15.0f);

    // Bass left the adaptive value at -15, and it still moves to 5 here, so "untouched" is
    // measured against the source just left, not against the defaults.
    processor.selectSource (mix);
    expectFloorSettings (-35.0f, true, 5.0f);

    processor.selectSource (universal);
    expectFloorSettings (-25.0f, false, -10.0f);
}

TEST_F (SourcePresetsTest, ASettingTheUserMovedIsKept)
{
    // -30 matches neither the Universal floor of -25 nor the Bass floor of -35, so it counts as
    // the user's. The other two settings still follow Bass.
    setPlain ("nrFloor", -30.0f);
    processor.selectSource (bass);
    expectFloorSettings (-30.0f, true, -15.0f);
}

TEST_F (SourcePresetsTest, SourcesWithTheSameSettingsOnlyChangeTheSource)
{
    processor.selectSource (vocal);
    setPlain ("nrAdapt", 3.0f); // would be visible if a preset value were written
    processor.selectSource (dialogue);
    EXPECT_EQ (plain ("source"), (float) dialogue);
    expectFloorSettings (-25.0f, false, 3.0f);
}

TEST_F (SourcePresetsTest, OneUndoRestoresTheSourceAndAllThreeSettings)
{
    processor.selectSource (bass);
    EXPECT_EQ (processor.getStepHistory().getUndoDescription(), "Source");
    ASSERT_TRUE (processor.undoOrRedo (true));
    EXPECT_EQ (plain ("source"), (float) universal);
    expectFloorSettings (-25.0f, false, -10.0f);
    // Nothing is left to undo, so the source and its settings went into one step.
    EXPECT_FALSE (processor.canUndo());

    ASSERT_TRUE (processor.undoOrRedo (false));
    EXPECT_EQ (plain ("source"), (float) bass);
    expectFloorSettings (-35.0f, true, -15.0f);

    // Undo set the source itself: the async update that follows applies no preset on top.
    processor.handleUpdateNowIfNeeded();
    expectFloorSettings (-35.0f, true, -15.0f);
}

TEST_F (SourcePresetsTest, ASourceChangedByTheHostAppliesThePresetAsOneStep)
{
    setPlain ("source", (float) mix);
    processor.handleUpdateNowIfNeeded();
    expectFloorSettings (-35.0f, true, 5.0f);

    ASSERT_TRUE (processor.undoOrRedo (true));
    EXPECT_EQ (plain ("source"), (float) universal);
    expectFloorSettings (-25.0f, false, -10.0f);
    processor.handleUpdateNowIfNeeded();
    expectFloorSettings (-25.0f, false, -10.0f);
}

TEST_F (SourcePresetsTest, ARestoredProjectKeepsItsUserFloor)
{
    CalmoraAudioProcessor saved;
    saved.selectSource (bass);
    auto* floor = saved.getParameterTree().getParameter ("nrFloor");
    // -20 differs from the Bass floor of -35, which marks it as moved by the user before the state
    // is saved.
    floor->setValueNotifyingHost (floor->convertTo0to1 (-20.0f));
    juce::MemoryBlock data;
    saved.getStateInformation (data);

    processor.setStateInformation (data.getData(), (int) data.getSize());
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (plain ("source"), (float) bass);
    expectFloorSettings (-20.0f, true, -15.0f);

    // The restored source is the reference for the next choice: back to Universal resets
    // the two untouched settings, and the user floor stays.
    processor.selectSource (universal);
    expectFloorSettings (-20.0f, false, -10.0f);
}
