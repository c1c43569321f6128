/*
 * Parameter gestures, named steps and snapshots all end up in the processor's step history, and
 * these tests check what becomes a step and what undo and redo then restore. A gesture is opened
 * and closed on the parameter, but its step is closed by the processor's timer callback, so the
 * tests call that callback themselves after the gesture ends. Time comes from a counter in the
 * fixture, which makes timeouts exact and free of waiting. Most checks read plain parameter
 * values, along with canUndo and canRedo.
 */
#include "plugin/CalmoraAudioProcessor.h"
#include "plugin/SnapshotAction.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Stands in for a running learn, which undo must not interrupt.
struct ProcessorWithLearnSwitch : CalmoraAudioProcessor
{
    // Adds the switch to the base class's answer, so a real learn would still count as busy.
    bool isLearnBusy() const override { return learnBusy || CalmoraAudioProcessor::isLearnBusy(); }
    bool learnBusy = false;
};

class UndoHistoryTest : public ::testing::Test
{
protected:
    // The undo code now sees time pass only when a test raises nowMs.
    void SetUp() override
    {
        processor.getParameterUndo().setClock ([this] { return nowMs; });
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.getParameterTree().getParameter (id); }

    float plain (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

    void setPlain (const char* id, float value) { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (value)); }

    // A user drag: press, several moves, release; then one processor timer tick.
    void drag (const char* id, std::initializer_list<float> values)
    {
        // The gesture has to open before the first value, because changes outside a gesture are
        // not recorded.
        parameter (id).beginChangeGesture();
        for (float v : values)
        {
            nowMs += 20;
            setPlain (id, v);
        }
        parameter (id).endChangeGesture();
        tick();
    }

    void tick()
    {
        // The clock moves before the callback, so the callback already sees the new time.
        nowMs += 33;
        processor.timerCallback();
    }

    ProcessorWithLearnSwitch processor;
    juce::uint32 nowMs = 1000;
};
} // namespace

TEST_F (UndoHistoryTest, AKnobDragBecomesOneEditStepThatUndoesAndRedoes)
{
    EXPECT_FALSE (processor.canUndo());
    drag ("outputGain", { 1.0f, 2.5f, 4.0f });

    EXPECT_TRUE (processor.canUndo());
    EXPECT_FALSE (processor.canRedo());
    EXPECT_EQ (processor.getStepHistory().getUndoDescription(), "Edit");

    ASSERT_TRUE (processor.undoOrRedo (true));
    // Back to 0, the value before the drag, and not to 2.5: the moves in between leave no steps of
    // their own.
    EXPECT_FLOAT_EQ (plain ("outputGain"), 0.0f);
    EXPECT_FALSE (processor.canUndo());
    EXPECT_TRUE (processor.canRedo());

    ASSERT_TRUE (processor.undoOrRedo (false));
    EXPECT_FLOAT_EQ (plain ("outputGain"), 4.0f);
    EXPECT_TRUE (processor.canUndo());
    EXPECT_FALSE (processor.canRedo());

    EXPECT_FALSE (processor.undoOrRedo (false)) << "nothing left to redo";
}

TEST_F (UndoHistoryTest, ADragBackToItsStartAndGesturelessAutomationRecordNothing)
{
    // The drag ends on 12, where rsDepth started, so there is no net change to record.
    drag ("rsDepth", { 15.0f, 20.0f, 12.0f });
    EXPECT_FALSE (processor.canUndo());

    for (float v : { -3.0f, -6.0f, 2.0f })
    {
        setPlain ("outputGain", v);
        tick();
    }
    EXPECT_FALSE (processor.canUndo());
    EXPECT_FLOAT_EQ (plain ("outputGain"), 2.0f);
}

TEST_F (UndoHistoryTest, IgnoredSwitchesNeverBecomeSteps)
{
    drag ("hostBypass", { 1.0f });
    drag ("isLearning", { 1.0f });
    EXPECT_FALSE (processor.canUndo());
}

TEST_F (UndoHistoryTest, AGestureWhoseEndNeverArrivesClosesEightSecondsAfterItsLastChange)
{
    parameter ("nrFloor").beginChangeGesture();
    setPlain ("nrFloor", -30.0f);
    tick();
    nowMs += 5000;
    setPlain ("nrFloor", -33.0f); // a late move restarts the idle time
    // Since the first move more than the timeout has passed, but since the late move only the
    // timeout less 100 ms, plus 33 ms from the tick. That is 67 ms short, so the gesture stays
    // open.
    nowMs += orvo::ParameterUndo::idleTimeoutMs - 100;
    tick();
    EXPECT_FALSE (processor.getStepHistory().canRedo());
    EXPECT_EQ (processor.getParameterUndo().getNumOpenGestures(), 1);

    // With this and the next tick the idle time is 166 ms past the timeout, and the gesture is
    // closed without its end call.
    nowMs += 200;
    tick();
    EXPECT_EQ (processor.getParameterUndo().getNumOpenGestures(), 0);
    ASSERT_TRUE (processor.canUndo());
    ASSERT_TRUE (processor.undoOrRedo (true));
    EXPECT_FLOAT_EQ (plain ("nrFloor"), -25.0f);

    // The host's late end gesture changes nothing.
    parameter ("nrFloor").endChangeGesture();
    tick();
    EXPECT_TRUE (processor.canRedo());
}

TEST_F (UndoHistoryTest, AGestureEndingOnAnotherThreadBecomesAStepAtTheNextTick)
{
    parameter ("rsFocus").beginChangeGesture();
    setPlain ("rsFocus", 80.0f);
    // Joining at once means the end call has finished before the checks below, so the outcome
    // doesn't depend on thread timing.
    std::thread ([this] { parameter ("rsFocus").endChangeGesture(); }).join();

    EXPECT_EQ (processor.getStepHistory().getMainUndoManager().getNumActionsInCurrentTransaction(), 0)
        << "no undo action may be created off the message thread";

    tick();
    ASSERT_TRUE (processor.canUndo());
    ASSERT_TRUE (processor.undoOrRedo (true));
    EXPECT_FLOAT_EQ (plain ("rsFocus"), 50.0f);
}

TEST_F (UndoHistoryTest, GesturesThatOverlapFormOneStep)
{
    parameter ("eq1Freq").beginChangeGesture();
    setPlain ("eq1Freq", 250.0f);
    parameter ("eq1Gain").beginChangeGesture();
    setPlain ("eq1Gain", -6.0f);
    parameter ("eq1Freq").endChangeGesture();
    tick(); // a gesture is still open: the step stays open
    parameter ("eq1Gain").endChangeGesture();
    tick();

    ASSERT_TRUE (processor.undoOrRedo (true));
    // The frequency gets a tolerance because its trip through the 0 to 1 range can round.
    EXPECT_NEAR (plain ("eq1Freq"), 100.0f, 0.05f);
    EXPECT_FLOAT_EQ (plain ("eq1Gain"), 0.0f);
    EXPECT_FALSE (processor.canUndo());
}

TEST_F (UndoHistoryTest, AStepThatChangedNothingIsDroppedAndTheRedoHistoryKept)
{
    // Sets up a redo entry that the empty step below must not clear.
    drag ("rsThresh", { 9.0f });
    ASSERT_TRUE (processor.undoOrRedo (true));
    ASSERT_TRUE (processor.canRedo());

    // Within one gesture group, rsSharp is recorded as moved, then automation puts it back
    // before the group ends: the fingerprint is unchanged, so the step is dropped.
    parameter ("rsSharp").beginChangeGesture();
    // rsBand1 never changes value; its open gesture only keeps the group open after the rsSharp
    // gesture has ended.
    parameter ("rsBand1").beginChangeGesture();
    setPlain ("rsSharp", 40.0f);
    parameter ("rsSharp").endChangeGesture();
    setPlain ("rsSharp", 0.0f);
    parameter ("rsBand1").endChangeGesture();
    tick();

    EXPECT_TRUE (processor.canRedo());
    ASSERT_TRUE (processor.undoOrRedo (false));
    EXPECT_FLOAT_EQ (plain ("rsThresh"), 9.0f);
    EXPECT_FLOAT_EQ (plain ("rsSharp"), 0.0f);
}

TEST_F (UndoHistoryTest, ANewEditClearsTheRedoHistory)
{
    drag ("outputGain", { 3.0f });
    ASSERT_TRUE (processor.undoOrRedo (true));
    drag ("nrAdapt", { -4.0f });
    EXPECT_FALSE (processor.canRedo());
    ASSERT_TRUE (processor.undoOrRedo (true));
    // Only the new edit is undone. The earlier outputGain drag was already undone and its redo is
    // gone, so no step remains.
    EXPECT_FLOAT_EQ (plain ("nrAdapt"), -10.0f);
    EXPECT_FLOAT_EQ (plain ("outputGain"), 0.0f);
    EXPECT_FALSE (processor.canUndo());
}

TEST_F (UndoHistoryTest, OnlyTheNewestThousandStepsAreKeptAndUndoInOrder)
{
    // Ten more than the history keeps. Successive values of one parameter differ by 1, or wrap
    // from 100 to -99, so no step is dropped as unchanged.
    constexpr int stepsMade = 1010;
    // rsBand1 takes whole numbers from -100 to 100; alternate two parameters so every step changes something.
    for (int step = 1; step <= stepsMade; ++step)
        drag (step % 2 == 0 ? "rsBand1" : "rsBand2", { (float) ((step / 2) % 200 - 99) });

    int undone = 0;
    while (processor.undoOrRedo (true))
    {
        ++undone;
        // After the first undo this is 1009: rsBand1 falls back to step 1008, where 504 % 200 - 99
        // gives 5, and rsBand2 still holds step 1009, also 5.
        const int stepNowCurrent = stepsMade - undone;
        // After undoing step s, each parameter holds the value of its latest step before s.
        auto expectedFor = [&] (bool even)
        {
            for (int s = stepNowCurrent; s >= 1; --s)
                if ((s % 2 == 0) == even)
                    return (float) ((s / 2) % 200 - 99);
            // The starting value, for a parameter with no step left. With 1000 undos the search
            // stops at step 10 and never gets here.
            return 0.0f;
        };
        ASSERT_FLOAT_EQ (plain ("rsBand1"), expectedFor (true)) << "after " << undone << " undos";
        ASSERT_FLOAT_EQ (plain ("rsBand2"), expectedFor (false)) << "after " << undone << " undos";
    }
    // Steps 1 to 10 fell out of the history, so their values stay in place when undo runs out.
    EXPECT_EQ (undone, 1000);
}

TEST_F (UndoHistoryTest, UndoAndRedoAreRefusedWhileALearnIsBusy)
{
    drag ("outputGain", { -5.0f });
    processor.learnBusy = true;
    EXPECT_FALSE (processor.undoOrRedo (true));
    EXPECT_FLOAT_EQ (plain ("outputGain"), -5.0f);

    processor.learnBusy = false;
    ASSERT_TRUE (processor.undoOrRedo (true));
    processor.learnBusy = true;
    // Redo is refused as well, and the value stays where the undo left it.
    EXPECT_FALSE (processor.undoOrRedo (false));
    EXPECT_FLOAT_EQ (plain ("outputGain"), 0.0f);
}

TEST_F (UndoHistoryTest, NamedStepsGroupActionsAndSnapshotsReplayOnRedoOnly)
{
    int state = 0;
    int redoCalls = 0;
    auto& history = processor.getStepHistory();

    history.beginStep ("Learn");
    state = 1; // the change happens first, then it is recorded
    // The undo manager takes ownership of the action and calls its perform at once, so
    // SnapshotAction has to skip that first call; redoCalls would be 1 otherwise.
    history.getMainUndoManager().perform (new orvo::SnapshotAction ([&] { state = 0; },
                                                                    [&]
                                                                    {
                                                                        state = 1;
                                                                        ++redoCalls;
                                                                    }));
    // The state fingerprint does not see `state`; a parameter moves too so the step counts.
    setPlain ("nrEnabled", 1.0f);
    // The last two arguments are the old and new values: undo brings back 0, redo 1.
    history.getMainUndoManager().perform (
        new orvo::ParameterUndo::SetValueAction (processor.getParameterTree(), "nrEnabled", 0.0f, 1.0f));
    // Closes the named step directly, without a timer tick.
    processor.commitStep();

    EXPECT_EQ (redoCalls, 0) << "recording must not replay the snapshot";
    EXPECT_EQ (history.getUndoDescription(), "Learn");

    ASSERT_TRUE (processor.undoOrRedo (true));
    EXPECT_EQ (state, 0);
    EXPECT_FLOAT_EQ (plain ("nrEnabled"), 0.0f);
    ASSERT_TRUE (processor.undoOrRedo (false));
    EXPECT_EQ (state, 1);
    EXPECT_EQ (redoCalls, 1);
    EXPECT_FLOAT_EQ (plain ("nrEnabled"), 1.0f);
}

TEST_F (UndoHistoryTest, FingerprintSeesParametersButNotBypassOrLearn)
{
    const auto before = processor.stateFingerprint();
    setPlain ("hostBypass", 1.0f);
    setPlain ("isLearning", 1.0f);
    // Both switches moved and the fingerprint is the same, which fits with their never becoming
    // steps.
    EXPECT_EQ (processor.stateFingerprint(), before);
    setPlain ("rsStereo", 2.0f);
    EXPECT_NE (processor.stateFingerprint(), before);
    EXPECT_TRUE (processor.stateFingerprint().contains ("|ver=2|rc=0|pf=1|"));
}
