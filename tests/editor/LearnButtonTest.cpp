// The LEARN button and its status line through whole learns with the processor: arming,
// cancelling, the fill following the progress, the completion, and the messages of a short
// and a failed learn; the message timing; the CSV trace.

#include "EditorTestSupport.h"
#include "SimulatedMouse.h"
#include "plugin/LearnMessages.h"
#include "support/NoiseProfileFixtures.h"

#include <cmath>
#include <cstdlib>

using namespace editor_testing;

namespace
{
constexpr double rate = 48000.0;
constexpr float noiseRms = 0.01f;
// Three blocks of 11 ms between two ticks of the 33 ms timers.
constexpr int blockSize = 528, blocksPerTick = 3;

// A voiced, syllable-like sound well above the noise: a gliding harmonic complex with a 4 Hz
// envelope that never falls below a third of its peak. No stretch of it is noise-only.
juce::AudioBuffer<float> voice (int length, float rms, double startSeconds)
{
    juce::AudioBuffer<float> x (2, length);
    double phase = 0.0, sum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = startSeconds + i / rate;
        const double pitch = 160.0 * (1.0 + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 1.3 * t));
        phase += 2.0 * juce::MathConstants<double>::pi * pitch / rate;
        double v = 0.0;
        for (int h = 1; h <= 24 && h * pitch < 5000.0; ++h)
            v += std::sin (h * phase + 0.37 * h * h) / h;
        v *= 0.66 + 0.33 * std::sin (2.0 * juce::MathConstants<double>::pi * 4.0 * t);
        x.setSample (0, i, (float) v);
        sum += v * v;
    }
    x.applyGain (0, 0, length, (float) (rms / std::sqrt (sum / length)));
    x.copyFrom (1, 0, x, 0, 0, length);
    return x;
}

class LearnButton : public ::testing::Test
{
protected:
    LearnButton()
    {
        // Faster than real time, as an offline render: a background profile build is taken at
        // the next block instead of when the worker finishes.
        processor().setNonRealtime (true);
        editor = openEditor (processor(), settings);
        auto c = controls();
        c.learnButton.setClock ([this] { return (double) nowMs / 1000.0; });
        c.learnButton.setTrace (nullptr);
        c.learnOverlay.setClock ([this] { return nowMs; });
    }

    CalmoraAudioProcessor& processor() { return *harness.processor; }
    CalmoraAudioProcessorEditor::ModuleControls controls() { return editor->getModuleControls(); }

    void pressLearn() { SimulatedMouse (controls().learnButton).click(); }

    // Plays `seconds` of noise (with the voice from `voiceFrom` seconds on, or silence), ticking
    // both timers and painting the button every 33 ms; `each` runs after every tick.
    enum class Audio
    {
        silence,
        noise
    };
    void play (double seconds, Audio audio, double voiceFrom = 1.0e9, const std::function<void()>& each = {})
    {
        const int length = (int) (seconds * rate);
        auto input = testing_support::gaussianNoise (2, length, audio == Audio::noise ? noiseRms : 0.0f, seed++);
        if (audio == Audio::silence)
            input.clear();
        const int voiceStart = voiceFrom >= seconds ? length : (int) (voiceFrom * rate);
        if (voiceStart < length)
        {
            const auto loud = voice (length - voiceStart, 10.0f * noiseRms, voiceFrom);
            for (int channel = 0; channel < 2; ++channel)
                input.addFrom (channel, voiceStart, loud, channel, 0, length - voiceStart);
        }

        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            juce::AudioBuffer<float> block (2, blockSize);
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, start, blockSize);
            harness.processBlock (block);
            if (++blocks % blocksPerTick == 0)
            {
                nowMs += 33;
                processor().timerCallback();
                editor->tick();
                controls().learnButton.createComponentSnapshot (controls().learnButton.getLocalBounds());
                if (each)
                    each();
            }
        }
    }

    // Plays the voice (over noise) until the learn has ended, at most `limit` seconds.
    void playUntilLearnEnds (double limit)
    {
        for (double played = 0.0; played < limit && processor().isLearnBusy(); played += 0.5)
            play (0.5, Audio::noise, 0.0);
    }

    testing_support::ProcessorHarness harness { 2, rate, blockSize };
    ScratchSettings settings;
    std::unique_ptr<CalmoraAudioProcessorEditor> editor;
    juce::uint32 nowMs = 100000;
    juce::uint32 seed = 90;
    int blocks = 0;
};

TEST_F (LearnButton, ArmedWhileStoppedThenCancelledByASecondPress)
{
    auto c = controls();
    pressLearn();
    play (5.0, Audio::silence);
    EXPECT_TRUE (processor().isLearnPending());
    EXPECT_TRUE (c.learnOverlay.isShowing()) << "the waiting message stays past 4 s while armed";
    EXPECT_EQ (c.learnOverlay.getText(), LearnMessages::armed);
    EXPECT_EQ (c.learnOverlay.getTextColour(), juce::Colour (0xFFD4B481));
    EXPECT_FLOAT_EQ (c.learnOverlay.currentFade(), 1.0f);
    EXPECT_EQ (c.learnButton.getShownLevel(), 0.0f) << "armed, nothing measured yet";

    pressLearn();
    EXPECT_FALSE (processor().isLearnPending());
    play (0.1, Audio::silence);
    EXPECT_FALSE (c.learnOverlay.isShowing()) << "cancelling hides the waiting message at once";
    play (1.0, Audio::noise);
    EXPECT_FALSE (processor().isLearnBusy()) << "nothing starts after the cancel";
    EXPECT_FALSE (processor().canUndo());
}

// A double-click is one press: its second mouse-down does not disarm what the first armed.
TEST_F (LearnButton, ADoubleClickArmsOnce)
{
    SimulatedMouse (controls().learnButton).doubleClick();
    play (0.5, Audio::silence);
    EXPECT_TRUE (processor().isLearnPending());

    pressLearn();
    EXPECT_FALSE (processor().isLearnPending()) << "a later single click still cancels";
}

TEST_F (LearnButton, FillsWithTheProgressThenCompletesOnceWithoutAMessage)
{
    auto c = controls();
    pressLearn();
    play (0.5, Audio::silence);
    ASSERT_TRUE (c.learnOverlay.isShowing());

    float lastShown = 0.0f, partialFill = -1.0f, maxProgress = 0.0f;
    bool hiddenOnStart = true, followed = true;
    int flashes = 0;
    bool wasFlashing = false;
    play (12.0, Audio::noise, 1.0e9,
          [&]
          {
              const auto& learn = editor->getFeed().learn;
              const float shown = c.learnButton.getShownLevel();
              if (learn.isActive() && ! learn.building && ! processor().isLearnPending())
              {
                  hiddenOnStart = hiddenOnStart && ! c.learnOverlay.isShowing();
                  maxProgress = juce::jmax (maxProgress, learn.progress);
                  // Eased towards the progress: never ahead of it, never falling back.
                  followed = followed && shown >= lastShown - 1e-6f && shown <= maxProgress + 1e-4f;
                  EXPECT_NEAR (c.learnButton.getFront(), (128.0f + 6.0f) * shown - 3.0f, 1e-3f);
                  if (shown > 0.2f && shown < 0.8f)
                      partialFill = shown;
                  lastShown = shown;
              }
              flashes += c.learnButton.isFlashing() && ! wasFlashing ? 1 : 0;
              wasFlashing = c.learnButton.isFlashing();
          });

    EXPECT_FALSE (processor().isLearnBusy());
    EXPECT_EQ (processor().getLearnStatus().result, LearnStatus::done);
    EXPECT_TRUE (hiddenOnStart) << "the waiting message goes when the learn starts";
    EXPECT_TRUE (followed);
    EXPECT_GT (partialFill, 0.0f) << "a snapshot during the learn shows a partly filled button";
    EXPECT_EQ (flashes, 1);
    EXPECT_TRUE (c.learnButton.isCompleted());
    EXPECT_FALSE (c.learnButton.isFlashing());
    EXPECT_NEAR (c.learnButton.getShownLevel(), 1.0f, 1e-3f);
    EXPECT_EQ (c.learnButton.getPaletteBlend(), 1.0f);
    EXPECT_FALSE (c.learnOverlay.isShowing()) << "a full learn needs no message";
    EXPECT_EQ (processor().getStepHistory().getUndoDescription(), "Learn");

    // A window opened afterwards shows the full button at once and no flash.
    editor.reset();
    editor = openEditor (processor(), settings);
    auto reopened = controls();
    reopened.learnButton.setClock ([this] { return (double) nowMs / 1000.0; });
    reopened.learnButton.setTrace (nullptr);
    editor->tick();
    reopened.learnButton.createComponentSnapshot (reopened.learnButton.getLocalBounds());
    EXPECT_GT (reopened.learnButton.getShownLevel(), 0.99f);
    EXPECT_FALSE (reopened.learnButton.isFlashing());
    EXPECT_EQ (reopened.learnButton.getPaletteBlend(), 1.0f);
}

TEST_F (LearnButton, AShortAndAFailedLearnShowTheirMessagesOnceAndTheButtonStaysUsable)
{
    auto c = controls();
    struct Outcome
    {
        double noiseOnlySeconds;
        int learnState;
        const char* message;
        juce::uint32 colour;
    };
    for (const auto& outcome : { Outcome { 1.75, NoiseReducerV2::learnShort, LearnMessages::shortNoise, 0xFFFFB030 },
                                 Outcome { 0.8, NoiseReducerV2::learnFailed, LearnMessages::failed, 0xFFFF4840 } })
    {
        SCOPED_TRACE (outcome.message);
        pressLearn();
        play (12.0, Audio::noise, outcome.noiseOnlySeconds);
        playUntilLearnEnds (6.0);
        play (0.1, Audio::silence);
        ASSERT_FALSE (processor().isLearnBusy());
        ASSERT_EQ (processor().getLearnStatus().result, outcome.learnState);
        EXPECT_TRUE (c.learnOverlay.isShowing());
        EXPECT_EQ (c.learnOverlay.getText(), outcome.message);
        EXPECT_EQ (c.learnOverlay.getTextColour(), juce::Colour (outcome.colour));

        // Gone after its 4 seconds, and not shown again while the result stays.
        int showingTicks = 0;
        play (6.0, Audio::silence, 1.0e9, [&] { showingTicks += c.learnOverlay.isShowing() ? 1 : 0; });
        EXPECT_FALSE (c.learnOverlay.isShowing());
        EXPECT_LT (showingTicks, 4000 / 33 + 1);
    }

    // After a failure the button arms the next learn as before.
    pressLearn();
    play (0.2, Audio::silence);
    EXPECT_TRUE (processor().isLearnPending());
    EXPECT_EQ (c.learnOverlay.getText(), LearnMessages::armed);
}

TEST (LearnStatusOverlay, AMessageStaysFourSecondsAndFadesOverItsLast600Ms)
{
    LearnStatusOverlay overlay;
    juce::uint32 now = 5000;
    overlay.setClock ([&now] { return now; });
    overlay.startFrom (0);

    LearnSnapshot shortResult;
    shortResult.result = LearnSnapshot::resultShort;
    shortResult.hasProfile = true;
    overlay.follow (shortResult, false);
    ASSERT_TRUE (overlay.isShowing());

    struct Moment
    {
        juce::uint32 elapsedMs;
        float fade;
    };
    for (const auto& moment : { Moment { 0, 1.0f }, Moment { 3400, 1.0f }, Moment { 3700, 0.5f }, Moment { 3940, 0.1f } })
    {
        now = 5000 + moment.elapsedMs;
        overlay.follow (shortResult, false);
        EXPECT_TRUE (overlay.isShowing()) << moment.elapsedMs;
        EXPECT_NEAR (overlay.currentFade(), moment.fade, 1e-3f) << moment.elapsedMs;
    }

    // A clock that steps back a little does not bring the message back to full strength.
    now -= 500;
    EXPECT_NEAR (overlay.currentFade(), 0.1f, 1e-3f);

    now = 5000 + 4001;
    overlay.follow (shortResult, false);
    EXPECT_FALSE (overlay.isShowing());
    now += 10000;
    overlay.follow (shortResult, false);
    EXPECT_FALSE (overlay.isShowing()) << "the same result is not news";
}

//==============================================================================
struct ScratchFile
{
    ~ScratchFile() { file.deleteFile(); }
    juce::File file =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("rq5-learn-trace-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".csv");
};

TEST (LearnTrace, StartsEmptyWithTheHeaderAndGainsOneLinePerPaint)
{
    ScratchFile scratch;
    scratch.file.replaceWithText ("an older trace\nthat must go\n");

    SpectrumFeed feed;
    LearnButtonComponent button (feed);
    button.setBounds (0, 0, 128, 40);
    double now = 12.5;
    button.setClock ([&now] { return now; });
    LearnTrace trace (scratch.file);
    ASSERT_TRUE (trace.isOpen());
    button.setTrace (&trace);

    feed.learn.isLearning = true;
    feed.learn.progress = 0.25f;
    feed.learn.result = 1;
    for (int paint = 0; paint < 3; ++paint)
    {
        button.createComponentSnapshot (button.getLocalBounds());
        now += 0.5;
    }

    const auto lines = juce::StringArray::fromLines (scratch.file.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0] + "\n", LearnTrace::header);
    // The first paint: a new run starts empty and eases for a whole second towards 25 %.
    const float shown = 0.25f * (1.0f - std::exp (-6.5f));
    EXPECT_EQ (lines[1], "12.5000,1,0,0.25000,0,1," + juce::String (shown, 5) + "," + juce::String (134.0f * shown - 3.0f, 3));
    EXPECT_TRUE (lines[3].startsWith ("13.5000,1,0,0.25000,0,1,"));

    // Opening fails quietly where no file can be made.
    EXPECT_FALSE (LearnTrace (juce::File ("/nonexistent-folder/trace.csv")).isOpen());
}

TEST (LearnTrace, TheEnvironmentVariableNamesTheFileAndUnsetTouchesNothing)
{
    ScratchFile scratch;
    ::unsetenv (LearnTrace::environmentVariable);
    EXPECT_EQ (LearnTrace::fromEnvironment(), nullptr);
    EXPECT_FALSE (scratch.file.exists());

    ::setenv (LearnTrace::environmentVariable, scratch.file.getFullPathName().toRawUTF8(), 1);
    auto trace = LearnTrace::fromEnvironment();
    ::unsetenv (LearnTrace::environmentVariable);
    ASSERT_NE (trace, nullptr);
    EXPECT_EQ (scratch.file.loadFileAsString(), LearnTrace::header);
}
} // namespace
