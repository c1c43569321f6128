// Learn in the processor: the momentary switch, the armed learn, and the undo step it leaves.
#include "plugin/CalmoraAudioProcessor.h"
#include "support/EngineAccess.h"
#include "support/NoiseProfileFixtures.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
// 480 samples at 48 kHz are 10 ms, so the durations passed to play come out as whole blocks.
constexpr int blockSize = 480;
// An RMS of 0.01 is -40 dB relative to full scale.
constexpr float noiseRms = 0.01f;

// GoogleTest builds a fresh fixture for each test, so no profile, undo step or learn request
// carries over. play drives both the audio and the timer and remembers its dry input, which
// reductionDb then measures against.
struct LearnControlTest : ::testing::Test
{
    // The test plays far faster than real time: as an offline render, the engines then take a
    // learn's background build at the next block instead of when the worker is done.
    LearnControlTest() { harness.processor->setNonRealtime (true); }

    // Reads the value in the parameter's own units, not normalised; a switch reads as 0 or 1.
    float plain (const char* id) { return harness.processor->getParameterTree().getRawParameterValue (id)->load(); }

    // Plays `seconds` of fresh noise (or silence), ticking the processor's timer every 33 ms
    // as the message thread would.
    juce::AudioBuffer<float> play (double seconds, bool silent = false)
    {
        // Only whole blocks are processed: 0.2 s gives 9600 samples, or 20 blocks. With a length
        // that is no multiple of 480, the tail of the returned buffer would still be the dry
        // input.
        const int length = (int) (seconds * rate);
        auto audio = silent ? juce::AudioBuffer<float> (2, length) : gaussianNoise (2, length, noiseRms, seed++);
        if (silent)
            audio.clear();
        // The copy is processed in place while audio stays dry, so the two can be compared
        // afterwards.
        auto output = audio;
        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            // The block refers to output's memory instead of owning samples, so processBlock
            // writes its result straight into the buffer that play returns.
            float* channels[] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
            juce::AudioBuffer<float> block (channels, 2, blockSize);
            harness.processor->processBlock (block, harness.midi);
            sinceTick += blockSize;
            // 1584 samples are 33 ms at 48 kHz. The count grows in steps of 480, so it stands at
            // 1440 after three blocks and passes the threshold at 1920: the timer runs on every
            // fourth block.
            if (sinceTick >= 1584)
            {
                sinceTick = 0;
                harness.processor->timerCallback();
            }
        }
        lastInput = audio;
        return output;
    }

    // Gives the level change in dB, negative when the processor made the noise quieter. Pass it
    // the result of the latest play call, since lastInput holds only that call's input.
    double reductionDb (const juce::AudioBuffer<float>& output)
    {
        // The output window starts later than the input window by the latency, so both cover the
        // same stretch of noise. The first half second is left out of both. A 3 s play leaves
        // 144000 - 24000 - latency samples to measure, so the audio must be longer than half a
        // second plus the latency.
        const int latency = harness.latency();
        const int length = output.getNumSamples() - latency - (int) rate / 2;
        return rmsDb (output, latency + (int) rate / 2, length) - rmsDb (lastInput, (int) rate / 2, length);
    }

    // Presses the switch through its parameter, with a gesture around the change as a host or
    // editor would do it. Tests that call toggleLearn skip this route and make the request
    // directly.
    void switchLearnOn()
    {
        auto* learn = harness.processor->getParameterTree().getParameter ("isLearning");
        learn->beginChangeGesture();
        learn->setValueNotifyingHost (1.0f);
        learn->endChangeGesture();
    }

    ProcessorHarness harness { 2, rate, blockSize };
    juce::AudioBuffer<float> lastInput;
    // Goes up with each noise buffer, so successive buffers differ while a test run stays
    // repeatable.
    juce::uint32 seed = 70;
    // Samples since the last timer tick. It is kept between play calls, so several short calls
    // tick at the same pace as one long call.
    int sinceTick = 0;
};
} // namespace

TEST_F (LearnControlTest, LearningNoiseSwitchesReductionOnAsOneUndoableStep)
{
    play (1.0);
    switchLearnOn();
    // No audio plays between the press and the check, so play cannot supply the tick that takes
    // the request and puts the switch back.
    harness.processor->timerCallback();
    EXPECT_EQ (plain ("isLearning"), 0.0f) << "the switch is momentary";

    play (10.0);
    EXPECT_FALSE (harness.processor->isLearnBusy());
    EXPECT_EQ (engineOf (*harness.processor, 0).learnState.load(), NoiseReducerV2::learnDone);
    EXPECT_EQ (plain ("nrEnabled"), 1.0f);
    EXPECT_EQ (harness.processor->getStepHistory().getUndoDescription(), "Learn");
    // The argument is evaluated first, so lastInput already holds these 3 s of noise when
    // reductionDb reads it.
    EXPECT_NEAR (reductionDb (play (3.0)), -25.0, 1.5);

    // One undo brings back the old (empty) profile and switches reduction off again.
    ASSERT_TRUE (harness.processor->undoOrRedo (true));
    EXPECT_EQ (plain ("nrEnabled"), 0.0f);
    EXPECT_FALSE (engineOf (*harness.processor, 0).profileReady.load());
    EXPECT_FALSE (engineOf (*harness.processor, 1).profileReady.load());
    EXPECT_NEAR (reductionDb (play (2.0)), 0.0, 0.1);

    // The argument picks the direction: true undoes, false redoes. Redo has to bring back the
    // profile and the reduction switch together, with no new learn.
    ASSERT_TRUE (harness.processor->undoOrRedo (false));
    EXPECT_EQ (plain ("nrEnabled"), 1.0f);
    EXPECT_NEAR (reductionDb (play (3.0)), -25.0, 1.5);
}

TEST_F (LearnControlTest, PressedWhileStoppedTheLearnWaitsForSignal)
{
    harness.processor->toggleLearn();
    play (2.0, true);
    EXPECT_TRUE (harness.processor->isLearnPending());
    EXPECT_TRUE (harness.processor->isLearnBusy());
    // An armed learn counts as busy, but the engines do not capture until signal arrives.
    EXPECT_FALSE (engineOf (*harness.processor, 0).learning.load());
    EXPECT_FALSE (harness.processor->undoOrRedo (true)) << "undo waits while a learn is armed";

    // Twenty blocks of noise are enough to turn the armed request into a running learn, and both
    // channels must have started.
    play (0.2);
    EXPECT_FALSE (harness.processor->isLearnPending());
    EXPECT_TRUE (engineOf (*harness.processor, 0).learning.load());
    EXPECT_TRUE (engineOf (*harness.processor, 1).learning.load());
}

TEST_F (LearnControlTest, TheLearnStatusShowsTheLearnArmedThenCapturingThenDone)
{
    harness.processor->toggleLearn();
    play (1.0, true);
    auto status = harness.processor->getLearnStatus();
    EXPECT_TRUE (status.armed);
    EXPECT_FALSE (status.capturing);
    // The status counts as learning while armed too, before anything is captured.
    EXPECT_TRUE (status.isLearning());

    play (0.5);
    status = harness.processor->getLearnStatus();
    EXPECT_FALSE (status.armed);
    EXPECT_TRUE (status.capturing);
    EXPECT_EQ (status.result, LearnStatus::running);
    // Progress may still be zero this early, but it must stay below one while the learn runs.
    EXPECT_GE (status.progress, 0.0f);
    EXPECT_LT (status.progress, 1.0f);

    play (10.0);
    status = harness.processor->getLearnStatus();
    EXPECT_FALSE (status.isLearning());
    EXPECT_FALSE (status.building);
    EXPECT_TRUE (status.hasProfile);
    EXPECT_EQ (status.result, LearnStatus::done);
    // Every block of the noise counts as noise-only audio.
    EXPECT_GT (harness.processor->getLearnedNoiseOnlySeconds(), 2.0f);
}

TEST_F (LearnControlTest, TheLegacyLearnStatusCapturesAtOnceAndHasNoOutcome)
{
    // Version 1 is the legacy engine. It reports no running or done result, so hasProfile is what
    // shows that its learn succeeded.
    harness.processor->setDspVersion (1, false);
    harness.processor->toggleLearn();
    play (0.5);
    auto status = harness.processor->getLearnStatus();
    EXPECT_TRUE (status.capturing);
    EXPECT_FALSE (status.armed);
    EXPECT_GT (status.progress, 0.0f);
    EXPECT_EQ (status.result, LearnStatus::idle);

    play (9.0);
    status = harness.processor->getLearnStatus();
    EXPECT_FALSE (status.capturing);
    EXPECT_TRUE (status.hasProfile);
    EXPECT_EQ (status.result, LearnStatus::idle);
}

TEST_F (LearnControlTest, ASecondPressWhileArmedCancels)
{
    harness.processor->toggleLearn();
    // The audio thread has to see a block before the request becomes an armed learn, and the block
    // must be silent or the learn would start.
    play (0.1, true);
    ASSERT_TRUE (harness.processor->isLearnPending());
    harness.processor->toggleLearn();
    EXPECT_FALSE (harness.processor->isLearnPending());
    // If the request had survived the second press, this noise would start the learn.
    play (1.0);
    EXPECT_FALSE (engineOf (*harness.processor, 0).learning.load());
}

TEST_F (LearnControlTest, PressedWhileBypassedNothingIsLearned)
{
    harness.setParameter ("hostBypass", 1.0f);
    switchLearnOn();
    play (2.0);
    // The switch springs back even though bypass kept the request from starting a learn.
    EXPECT_EQ (plain ("isLearning"), 0.0f);
    EXPECT_FALSE (harness.processor->isLearnBusy());
    EXPECT_FALSE (engineOf (*harness.processor, 0).learning.load());
    EXPECT_EQ (plain ("nrEnabled"), 0.0f);
}

TEST_F (LearnControlTest, ASecondPressDuringAnAutomaticLearnEndsItWithWhatItFound)
{
    harness.processor->toggleLearn();
    play (4.0);
    // The learn must still be running here, otherwise the next press would start a new one instead
    // of ending this one.
    ASSERT_TRUE (engineOf (*harness.processor, 0).learning.load());
    harness.processor->toggleLearn();
    // The learn ends while blocks are processed, and a timer tick must follow before reduction is
    // switched on.
    play (0.5);
    EXPECT_FALSE (harness.processor->isLearnBusy());
    EXPECT_EQ (engineOf (*harness.processor, 0).learnState.load(), NoiseReducerV2::learnDone);
    EXPECT_EQ (engineOf (*harness.processor, 1).learnState.load(), NoiseReducerV2::learnDone);
    EXPECT_TRUE (engineOf (*harness.processor, 0).profileReady.load());
    EXPECT_EQ (plain ("nrEnabled"), 1.0f);
}

TEST_F (LearnControlTest, AFailedLearnKeepsThePreviousProfileAndRecordsNothing)
{
    // The profile is loaded, not learned, so the undo history is still empty and reduction still
    // off when the learn begins.
    const auto profile = whiteNoiseProfileXml (rate, true, noiseRms);
    for (int channel = 0; channel < 2; ++channel)
        harness.processor->loadNoiseProfile (channel, *profile);
    const auto before = harness.processor->captureEngineSnapshot();

    // A continuous loud tone over the noise: no unit is noise-only.
    harness.processor->toggleLearn();
    // Before the first block the learn is not yet busy, so without the test for second 0 the loop
    // would end at once. After that it runs until the learn ends, for ten seconds at most.
    for (int second = 0; second < 10 && (harness.processor->isLearnBusy() || second == 0); ++second)
    {
        // The tone peaks at 0.3 against noise of 0.01 RMS and steps through 300, 340, 380, 420 and
        // 460 Hz, one pitch a second. Pitches and the 3 Hz swell all fit whole cycles into a
        // second, so there is no jump where two buffers meet.
        auto tone = gaussianNoise (2, (int) rate, noiseRms, seed++);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (
                    c, i,
                    tone.getSample (c, i)
                        + 0.3f
                              * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (300.0 + 40.0 * (second % 5))
                                                  * (second * rate + i) / rate)
                              * (float) (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * i / rate)));
        for (int start = 0; start + blockSize <= tone.getNumSamples(); start += blockSize)
        {
            float* channels[] = { tone.getWritePointer (0, start), tone.getWritePointer (1, start) };
            juce::AudioBuffer<float> block (channels, 2, blockSize);
            harness.processor->processBlock (block, harness.midi);
            if ((start / blockSize) % 3 == 0)
                harness.processor->timerCallback();
        }
    }
    // A learn still running after ten seconds is ended by a second press, so the outcome can be
    // checked either way.
    if (harness.processor->isLearnBusy())
    {
        harness.processor->toggleLearn();
        play (0.5);
    }
    // One more tick makes sure the timer has handled the outcome before it is checked.
    harness.processor->timerCallback();

    // The checks below mean something only if the learn really failed, so the test stops here if
    // it did not.
    ASSERT_EQ (engineOf (*harness.processor, 0).learnState.load(), NoiseReducerV2::learnFailed);
    EXPECT_TRUE (harness.processor->captureEngineSnapshot().sameEngineStateAs (before));
    EXPECT_FALSE (harness.processor->canUndo());
    EXPECT_EQ (plain ("nrEnabled"), 0.0f);
}

TEST_F (LearnControlTest, AQualityChangeOrARestoreCancelsTheArmedLearn)
{
    harness.processor->toggleLearn();
    play (0.1, true);
    ASSERT_TRUE (harness.processor->isLearnPending());
    harness.setParameter ("quality", 0.0f);
    // No message loop runs in the test, so the pending asynchronous update is carried out here by
    // hand.
    harness.processor->handleUpdateNowIfNeeded();
    EXPECT_FALSE (harness.processor->isLearnPending());

    // Restoring while the switch is on leaves it on (it is never saved) and drops the request.
    juce::MemoryBlock state;
    harness.processor->getStateInformation (state);
    // Neither a block nor a tick comes between the press and the restore, so the request is still
    // waiting when the state arrives.
    switchLearnOn();
    harness.processor->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (plain ("isLearning"), 1.0f);
    play (0.5);
    EXPECT_FALSE (harness.processor->isLearnBusy());
    EXPECT_FALSE (engineOf (*harness.processor, 0).learning.load());
}

// An undo between the LEARN press and the learn's start (the audio thread has not seen the
// request yet) takes the project back to before the first learn: the second learn starts from
// there, and undoing it returns there, not to the first learn's profile that was undone.
TEST_F (LearnControlTest, UndoingALearnReturnsToTheStateItStartedFromAfterAnUndoBeforeItsStart)
{
    auto& processor = *harness.processor;
    const auto unlearned = processor.stateFingerprint();
    processor.toggleLearn();
    play (10.0);
    ASSERT_EQ (processor.getStepHistory().getUndoDescription(), "Learn");
    ASSERT_TRUE (processor.hasNoiseProfile (0));

    // No audio follows this press, so the learn is not busy and undo is allowed; once armed, it
    // would be refused.
    processor.toggleLearn();
    ASSERT_FALSE (processor.isLearnBusy()) << "no block has seen the request yet";
    ASSERT_TRUE (processor.undoOrRedo (true));
    ASSERT_EQ (processor.stateFingerprint(), unlearned);

    // The request outlives the undo, and the first blocks played here start the second learn.
    play (10.0);
    ASSERT_FALSE (processor.isLearnBusy());
    ASSERT_EQ (processor.getStepHistory().getUndoDescription(), "Learn");
    ASSERT_TRUE (processor.undoOrRedo (true));
    EXPECT_EQ (processor.stateFingerprint(), unlearned);
    EXPECT_FALSE (processor.hasNoiseProfile (0));
    EXPECT_FALSE (processor.hasNoiseProfile (1));
    EXPECT_EQ (plain ("nrEnabled"), 0.0f);
}

// A stereo learn in which one channel failed (its build failed and it kept its previous
// profile) while the other succeeded fails as a whole: both channels keep their previous
// profiles, nothing is recorded and reduction stays off.
TEST_F (LearnControlTest, AChannelThatFailsFailsTheWholeLearn)
{
    // Each channel fails in turn, so a check that looked at only one of them would be caught.
    for (const int failing : { 0, 1 })
    {
        SCOPED_TRACE (failing == 0 ? "left fails" : "right fails");
        // Four times the RMS of the noise about to be learned, so a learned profile left in place
        // would show up in the snapshot comparison.
        const auto profile = whiteNoiseProfileXml (rate, true, noiseRms * 4.0f);
        for (int channel = 0; channel < 2; ++channel)
            harness.processor->loadNoiseProfile (channel, *profile);
        const auto before = harness.processor->captureEngineSnapshot();
        ASSERT_NE (before.profiles[(size_t) failing], nullptr);

        // The learn is under way when the timer sees it, and ends between two ticks.
        harness.processor->toggleLearn();
        play (2.0);
        ASSERT_TRUE (harness.processor->isLearnBusy());
        auto audio = gaussianNoise (2, (int) (12 * rate), noiseRms, seed++);
        // Blocks run without timer ticks and stop as soon as the learn ends, so the timer has not
        // yet acted on the result when it is altered below.
        for (int start = 0; start + blockSize <= audio.getNumSamples() && harness.processor->isLearnBusy(); start += blockSize)
        {
            float* channels[] = { audio.getWritePointer (0, start), audio.getWritePointer (1, start) };
            juce::AudioBuffer<float> block (channels, 2, blockSize);
            harness.processor->processBlock (block, harness.midi);
        }
        ASSERT_FALSE (harness.processor->isLearnBusy());
        ASSERT_EQ (engineOf (*harness.processor, 0).learnState.load(), NoiseReducerV2::learnDone);
        ASSERT_EQ (engineOf (*harness.processor, 1).learnState.load(), NoiseReducerV2::learnDone);

        auto& engine = engineOf (*harness.processor, failing);
        // Puts the engine in the state a failed build leaves: previous profile back, result
        // failed. This has to happen before the tick, which judges both channels together.
        engine.restoreProfileXml (*before.profiles[(size_t) failing]);
        engine.learnState = NoiseReducerV2::learnFailed;
        harness.processor->timerCallback();

        EXPECT_TRUE (engineHostOf (*harness.processor).lastLearnFailed());
        EXPECT_TRUE (harness.processor->captureEngineSnapshot().sameEngineStateAs (before));
        EXPECT_FALSE (harness.processor->canUndo());
        EXPECT_EQ (plain ("nrEnabled"), 0.0f);
    }
}
