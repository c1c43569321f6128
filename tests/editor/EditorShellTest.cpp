// The editor window: its size rules, and that it lives safely beside a processor whose audio
// runs on another thread.

#include "EditorTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/AssertionCounter.h"
#include "support/MouseEvents.h"
#include "support/TestSignals.h"
#include "support/VirtualDisplay.h"
#include "ui/UiTestSupport.h"

#include <atomic>
#include <thread>

using namespace editor_testing;

// What the plug-in formats call to make the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Each test gets a fresh processor and settings folder. An editor opened as a local in a test is
// destroyed before both, which it needs since it refers to the processor.
class EditorShell : public ::testing::Test
{
protected:
    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
};

TEST_F (EditorShell, IsTheProductsOwnEditorWhenTheFormatsEntryPointMadeTheProcessor)
{
    std::unique_ptr<juce::AudioProcessor> viaEntryPoint (createPluginFilter());
    // The caller owns the editor that this returns, so it is held separately from the processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (viaEntryPoint->createEditorIfNeeded());
    EXPECT_NE (dynamic_cast<CalmoraAudioProcessorEditor*> (editor.get()), nullptr);
    // The editor refers to its processor and has to go first.
    editor.reset();
}

TEST_F (EditorShell, HostResizesKeepTheAspectRatioWithinTheWidthLimits)
{
    auto editor = openEditor (*harness.processor, settings);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    struct Request
    {
        int width, height, expectedWidth;
    };
    // The ratio is 945:560, or 1.6875. A request of 2000 x 2000 is cut to the upper width limit,
    // 300 x 100 is raised to the lower one, and 1000 x 593 already fits, since 1000 / 1.6875 is
    // 592.6.
    for (const auto& request : { Request { 2000, 2000, 1280 }, Request { 300, 100, 756 }, Request { 1000, 593, 1000 } })
    {
        auto bounds = juce::Rectangle<int> (0, 0, request.width, request.height);
        // The four flags stand for the top, left, bottom and right edges: this is a drag of the
        // bottom right corner, with the opposite corner fixed.
        constrainer->checkBounds (bounds, editor->getBounds(), { 0, 0, 4000, 4000 }, false, false, true, true);
        // Within the limits the framework rounds the height-led width by a unit either way.
        EXPECT_NEAR (bounds.getWidth(), request.expectedWidth, 1) << request.width << " x " << request.height;
        EXPECT_GE (bounds.getWidth(), 756);
        EXPECT_LE (bounds.getWidth(), 1280);
        // Heights are whole pixels. Half a pixel at the smallest height, 448, moves the ratio by
        // about 0.0019, which the tolerance has to admit.
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 945.0 / 560.0, 0.003);
    }
}

TEST_F (EditorShell, TheDesignCanvasIsScaledToTheWindowAndNeverSeesItsSize)
{
    auto editor = openEditor (*harness.processor, settings);
    for (const int width : { 756, 945, 1280 })
    {
        // Adding 472, half of 945, rounds the integer division to the nearest height: 1280 x 560 /
        // 945 is 758.5 and a little more, which becomes 759 instead of 758.
        editor->setSize (width, (width * 560 + 472) / 945);
        auto& canvas = editor->getCanvas();
        EXPECT_EQ (canvas.getBounds(), juce::Rectangle<int> (0, 0, 945, 560));
        // The canvas's far corner lands on the window's.
        const auto corner = canvas.getLocalPoint (editor.get(), juce::Point<float> ((float) width, (float) editor->getHeight()));
        EXPECT_NEAR (corner.x, 945.0f, 0.01f);
        // The scale follows the width alone, so the rounded height shows here: at 1280 x 759 the
        // bottom edge maps to about 560.36 on the canvas, not to 560.
        EXPECT_NEAR (corner.y, 945.0f * (float) editor->getHeight() / (float) width, 0.01f);
        EXPECT_EQ (editor->getPostSpectrum().getBounds(), juce::Rectangle<int> (0, 0, 945, 560));
    }

    // Laid out at width 0 (the first layout in the constructor, a minimised window), the canvas
    // keeps an invertible transform; the next real size scales it again.
    editor->setSize (0, 0);
    // A scale of zero would make the transform singular, and points could no longer be mapped back
    // through it.
    EXPECT_FALSE (editor->getCanvas().getTransform().isSingularity());
    editor->setSize (945, 560);
    // This is the design size itself, so the scale is exactly 1 and nothing of the zero-size
    // layout remains.
    EXPECT_TRUE (editor->getCanvas().getTransform().isIdentity());
}

TEST_F (EditorShell, TheQualityBoxShowsTheParametersChoicesAndIsHiddenWithTheLegacyEngine)
{
    auto editor = openEditor (*harness.processor, settings);
    auto& box = editor->getQualityBox();
    ASSERT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemText (0), "Low Latency");
    EXPECT_EQ (box.getItemText (1), "High Quality");
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (811, 7, 118, 22));
    EXPECT_TRUE (box.isVisible());

    harness.processor->setDspVersion (1, false);
    // The test drives the editor by hand: visibility is checked after a tick, which gives the
    // editor its chance to notice the new engine version.
    editor->tick();
    EXPECT_FALSE (box.isVisible());
    harness.processor->setDspVersion (2, false);
    editor->tick();
    EXPECT_TRUE (box.isVisible());
}

TEST_F (EditorShell, CtrlZUndoesAndCtrlYOrCtrlShiftZRedoes)
{
    auto& processor = *harness.processor;
    juce::uint32 nowMs = 1000;
    // The undo history reads its time from `nowMs`, so the test decides how far apart the events
    // are and does not depend on the machine's speed.
    processor.getParameterUndo().setClock ([&nowMs] { return nowMs; });
    auto& gain = *processor.getParameterTree().getParameter ("outputGain");
    const auto gainDb = [&gain] { return gain.convertFrom0to1 (gain.getValue()); };

    // One user drag of the output gain to +4 dB becomes one step.
    gain.beginChangeGesture();
    // The change lies between the start and the end of one gesture, which is what marks it as a
    // single drag.
    nowMs += 20;
    gain.setValueNotifyingHost (gain.convertTo0to1 (4.0f));
    gain.endChangeGesture();
    nowMs += 33;
    // Called directly in place of the running timer, after the clock has moved on by 33 ms; only
    // then is the step expected to be there.
    processor.timerCallback();
    ASSERT_TRUE (processor.canUndo());

    auto editor = openEditor (processor, settings);
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;

    // Without Ctrl the letters are refused and change nothing, so they stay free for others to
    // use.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('y')));
    EXPECT_FLOAT_EQ (gainDb(), 4.0f);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', ctrl, 0)));
    EXPECT_FLOAT_EQ (gainDb(), 0.0f);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('y', ctrl, 0)));
    EXPECT_FLOAT_EQ (gainDb(), 4.0f);
    // An upper-case letter without Shift, as with Caps Lock on, still means undo. The Shift
    // modifier decides between undo and redo, not the case of the letter.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Z', ctrl, 0)));
    EXPECT_FLOAT_EQ (gainDb(), 0.0f);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Z', ctrl | shift, 0)));
    EXPECT_FLOAT_EQ (gainDb(), 4.0f);

    // A Ctrl combination the editor has no use for must be reported as not consumed.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('x', ctrl, 0)));
}

// Audio on its own thread, as in a host, for as long as `body` runs on this (message) thread.
template <typename Body>
void whileAudioRuns (testing_support::ProcessorHarness& harness, Body&& body)
{
    // Set from this thread and read by the audio thread before each block, so it has to be atomic.
    std::atomic<bool> stop { false };
    std::thread audio (
        [&]
        {
            auto noise = testing_support::whiteNoise (2, 512, 0.3f, 7);
            while (! stop)
            {
                // Processing works in place, so each block starts from a fresh copy of the same
                // noise.
                auto block = noise;
                harness.processBlock (block);
                std::this_thread::yield();
            }
        });
    // An ASSERT that fails inside `body` returns from that lambda only, so the stop and the join
    // below still happen. Leaving without the join would end the program, because a joinable
    // std::thread terminates it on destruction.
    body();
    stop = true;
    audio.join();
}

bool allWithinUnitRange (const SpectrumFeed::Points& points)
{
    // A NaN fails too, since both comparisons are false for it.
    return std::all_of (points.begin(), points.end(), [] (float v) { return v >= 0.0f && v <= 1.0f; });
}

TEST_F (EditorShell, OpensAndClosesAHundredTimesWhileAudioRunsAndItsSpectraFill)
{
    int filled = 0;
    whileAudioRuns (harness,
                    [&]
                    {
                        for (int opening = 0; opening < 100; ++opening)
                        {
                            auto editor = openEditor (*harness.processor, settings);
                            // The pauses between ticks give the audio thread time to answer a
                            // request for display frames before the next tick collects them.
                            for (int tick = 0; tick < 3; ++tick)
                            {
                                editor->tick();
                                std::this_thread::sleep_for (std::chrono::milliseconds (2));
                            }
                            const auto& feed = editor->getFeed();
                            // Openings that show a spectrum are counted, not asserted one by one,
                            // because a single one may rightly stay empty. The range check below
                            // holds for each opening, empty or not.
                            if (*std::max_element (feed.input.begin(), feed.input.end()) > 0.3f)
                                ++filled;
                            EXPECT_TRUE (allWithinUnitRange (feed.inputCurve));
                        }
                    });
    // The noise (-10 dBFS, white) shows in most openings; a busy lock or a first tick before any
    // display frame may leave one empty.
    EXPECT_GT (filled, 50);
}

// Three threads meet here: this one ticks the editor, one processes audio and one acts as the host
// that prepares the engine again.
TEST_F (EditorShell, DisplayDataStaysInBoundsWhileTheEngineIsPreparedAgainAtOtherRates)
{
    auto editor = openEditor (*harness.processor, settings);
    std::atomic<bool> stop { false };
    std::thread host (
        [&]
        {
            // A host changing the rate while the window is open: suspend, prepare, resume.
            const double rates[] = { 96000.0, 22050.0, 44100.0, 192000.0, 48000.0 };
            // Ends after 40 rounds, or earlier once the ticks are done. The rates jump both up and
            // down, for example from 96000 to 22050, so the display has to cope with either
            // direction.
            for (int round = 0; ! stop && round < 40; ++round)
            {
                const double rate = rates[round % 5];
                harness.processor->suspendProcessing (true);
                harness.processor->setRateAndBufferSizeDetails (rate, 512);
                harness.processor->prepareToPlay (rate, 512);
                harness.processor->suspendProcessing (false);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

    whileAudioRuns (
        harness,
        [&]
        {
            for (int tick = 0; tick < 300; ++tick)
            {
                editor->tick();
                const auto& feed = editor->getFeed();
                // A failure here leaves the lambda, not the test, so both threads are still
                // joined.
                ASSERT_TRUE (allWithinUnitRange (feed.input));
                ASSERT_TRUE (allWithinUnitRange (feed.outputCurve));
                for (const auto* ys : { &editor->getPostSpectrum().getInputY(), &editor->getPostSpectrum().getOutputY() })
                    ASSERT_TRUE (std::all_of (ys->begin(), ys->end(), [] (float y) { return std::isfinite (y); }));
            }
        });
    // Stopping first limits the wait in join to the round in progress.
    stop = true;
    host.join();
}

TEST_F (EditorShell, TheLegacyEngineFeedsTheDisplayWithoutASeparateNoiseReducedSpectrum)
{
    harness.processor->setDspVersion (1, false);
    auto editor = openEditor (*harness.processor, settings);
    auto noise = testing_support::whiteNoise (2, 512, 0.3f, 5);
    for (int round = 0; round < 60; ++round)
    {
        // The tick comes before the blocks because it asks for the display frames that those
        // blocks then fill. The last round's frames need the extra tick after the loop to be
        // copied.
        editor->tick();
        for (int block = 0; block < 3; ++block)
        {
            auto copy = noise;
            harness.processBlock (copy);
        }
    }
    editor->tick();
    const auto& feed = editor->getFeed();
    EXPECT_FALSE (feed.hasNoiseReduced);
    EXPECT_GT (*std::max_element (feed.input.begin(), feed.input.end()), 0.3f);
    // With no spectrum of its own to show, the noise-reduced one repeats the output before the
    // equaliser.
    EXPECT_EQ (feed.noiseReduced, feed.outputNoEq);
}

TEST_F (EditorShell, TheEditorsRequestsAddNoAllocationToTheAudioThread)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    auto editor = openEditor (*harness.processor, settings);
    auto noise = testing_support::whiteNoise (2, 512, 0.3f, 3);
    for (int warmUp = 0; warmUp < 40; ++warmUp)
    {
        auto block = noise;
        harness.processBlock (block);
    }

    std::size_t allocations = 0;
    for (int round = 0; round < 50; ++round)
    {
        editor->tick(); // asks for display frames and copies the last ones
        auto block = noise;
        AllocationCounter counter;
        harness.processBlock (block);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (*std::max_element (editor->getFeed().input.begin(), editor->getFeed().input.end()), 0.3f);
}

// The window closes while one of its menus is open (the host closes it, or the user with a
// shortcut): the menu closes with it, and nothing is left holding the editor's look-and-feel.
TEST_F (EditorShell, AnOpenMenuClosesWithTheWindow)
{
    if (! testing_support::haveDisplay())
        GTEST_SKIP() << "no X display (DISPLAY is not set); run under xvfb-run";
    testing_support::ignoreXErrors();

    struct Case
    {
        const char* name;
        std::function<void (CalmoraAudioProcessorEditor&)> open;
    };
    const Case cases[] = {
        { "help menu",
          [] (CalmoraAudioProcessorEditor& e)
          {
              auto& header = e.getHeader();
              const auto at = header.getHelpArea().getCentre();
              header.mouseDown (testing_support::mouseEvent (header, at, juce::ModifierKeys::leftButtonModifier, at));
          } },
        { "Source menu", [] (CalmoraAudioProcessorEditor& e) { e.getModuleControls().sourceBox.showPopup(); } },
        { "Quality menu", [] (CalmoraAudioProcessorEditor& e) { e.getQualityBox().showPopup(); } },
    };

    const auto shownWindows = []
    {
        int shown = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (juce::Desktop::getInstance().getComponent (i)->isVisible())
                ++shown;
        return shown;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testing_support::AssertionCounter assertions;
        auto editor = openEditor (*harness.processor, settings);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        c.open (*editor);
        rq5test::pumpMessages();
        ASSERT_EQ (shownWindows(), 2) << "the editor and its menu";

        editor.reset();
        EXPECT_EQ (shownWindows(), 0) << "the menu outlived its window";
        rq5test::pumpMessages();
        const auto failures = assertions.failures();
        EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
    }
}
} // namespace

#if JUCE_CHECK_MEMORY_LEAKS
// A program that opened and closed an editor ends without the framework's leak check reporting
// anything: what the editors share for the whole process (the typefaces, the update check) is
// gone by the time the check runs. The check runs at exit, so a second run of this program
// opens the editor, and this one reads what it printed.
TEST (EditorExit, LeavesNothingForTheLeakCheck)
{
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ASSERT_TRUE (
        child.start (juce::StringArray { self, "--gtest_filter=EditorShell.HostResizesKeepTheAspectRatioWithinTheWidthLimits" },
                     juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (120000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_FALSE (output.contains ("Leaked objects detected")) << output;
}
#endif
