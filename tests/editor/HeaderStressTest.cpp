// Clicks and keys on the header and the engine switch in random order, as fast as events come,
// while audio runs on its own thread and learns come and go: nothing crashes, the buttons
// always show the processor's state, and the history still replays to the same states.

#include "StressTestSupport.h"

using namespace editor_testing;

namespace
{
constexpr int events = 600;
constexpr long blocksPerEvent = 4;

void pressKey (CalmoraAudioProcessorEditor& editor, int key, bool shift)
{
    const auto mods = juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0);
    editor.keyPressed (juce::KeyPress (key, mods, 0));
}

void answer (RQ5ConfirmDialog& dialog, int how)
{
    switch (how)
    {
        case 0: dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); break;
        case 1: dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
        case 2: click (dialog.getConfirmButton()); break;
        default: click (dialog.getCancelButton()); break;
    }
}

TEST (HeaderStress, RandomClicksAndKeysWhileAudioAndLearnsRunLeaveAHistoryThatReplays)
{
    testing_support::ProcessorHarness harness;
    auto& processor = *harness.processor;
    ScratchSettings settings;
    restoreLegacyProject (processor);
    processor.timerCallback();
    const auto initial = processor.stateFingerprint();
    auto editor = openEditor (processor, settings);

    AudioThread audio (harness);

    const char* const dragged[] = { "outputGain", "calmoAmount", "rsDepth", "resoAmount" };
    juce::Random random (20261214);
    int switches = 0, learns = 0, flips = 0, busyEvents = 0;
    for (int event = 0; event < events; ++event)
    {
        // A few blocks of audio between two events, so that learns get somewhere (bounded: the
        // audio thread only has to make progress, however slowly).
        audio.waitForBlocks (blocksPerEvent);

        // Learn presses are rare enough for an automatic learn to run a few seconds of audio
        // before the next press ends it with what it has found.
        enum
        {
            learnPress = 10
        };
        int choice = learnPress;
        if (random.nextInt (60) != 0)
            if (choice = random.nextInt (12); choice >= learnPress)
                ++choice;
        switch (choice)
        {
            case 0:
                click (editor->getSlotAButton());
                ++flips;
                break;
            case 1:
                click (editor->getSlotBButton());
                ++flips;
                break;
            case 2: click (editor->getCopySlotButton()); break;
            case 3: click (editor->getUndoButton()); break;
            case 4: click (editor->getRedoButton()); break;
            case 5: pressKey (*editor, 'z', false); break;
            case 6: pressKey (*editor, 'y', false); break;
            case 7: pressKey (*editor, 'z', true); break;
            case 8:
                // Only what a user can reach: the button shows with the legacy engine.
                if (editor->getSwitchButton().isVisible())
                {
                    click (editor->getSwitchButton());
                    ++switches;
                }
                break;
            case 9:
                if (auto* dialog = editor->getOverlayDialog(); dialog != nullptr && dialog->isVisible())
                    answer (*dialog, random.nextInt (4));
                break;
            case learnPress:
                processor.toggleLearn();
                ++learns;
                break;
            case 11:
            {
                const auto* id = dragged[random.nextInt (4)];
                auto* parameter = processor.getParameterTree().getParameter (id);
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (random.nextFloat());
                parameter->endChangeGesture();
                break;
            }
            default: rq5test::pumpMessages(); break;
        }

        if (random.nextInt (3) == 0)
        {
            processor.timerCallback();
            editor->tick();
        }

        if (processor.isLearnBusy())
            ++busyEvents;

        // The buttons show the processor's slots whatever happened before.
        const int slot = processor.activeSlot();
        ASSERT_EQ (editor->getSlotAButton().getToggleState(), slot == 0) << "event " << event;
        ASSERT_EQ (editor->getSlotBButton().getToggleState(), slot == 1) << "event " << event;
        ASSERT_EQ (editor->getCopySlotButton().getButtonText(), slot == 0 ? "A>B" : "B>A") << "event " << event;
        ASSERT_LE (confirmDialogsOn (editor->getCanvas()), 1) << "event " << event;
    }

    // A learn still running gets to finish, with audio still flowing.
    settleLearns (processor);
    if (HasFatalFailure())
        return;
    if (auto* dialog = editor->getOverlayDialog(); dialog != nullptr && dialog->isVisible())
        answer (*dialog, 1);
    rq5test::pumpMessages();
    for (int tick = 0; tick < 5; ++tick)
        processor.timerCallback();

    audio.stop();
    EXPECT_GT (audio.processedBlocks(), 0);
    EXPECT_EQ (audio.nonFiniteSamples(), 0);
    std::cout << "[          ] " << switches << " switch requests, " << learns << " learn presses, " << flips << " slot clicks, "
              << busyEvents << " events during a learn, " << audio.processedBlocks() << " audio blocks" << std::endl;
    // The events did meet a running learn (the seed and the blocks per event see to that).
    EXPECT_GT (busyEvents, 0);

    expectHistoryReplays (processor, initial);
}
} // namespace
