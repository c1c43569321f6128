// The header: A/B slot buttons and the copy button over the processor's slots and history, the
// undo and redo buttons with the names of their steps, the layout of both button groups, and
// the help button and menu.

#include "HeaderTestSupport.h"

#include <thread>

using namespace editor_testing;

namespace
{
// Drives the editor's header from outside, by clicks, keys, parameter gestures or direct processor
// calls, and compares what the buttons show with the processor's slots and history. A click pumps
// the message loop, so its effect is there when the call returns. A change made on the processor
// directly reaches the buttons with the next editor tick, so those tests tick before they look.
// The last test needs no editor: it feeds mouse events to a bare header component.
class HeaderTest : public ::testing::Test
{
protected:
    HeaderTest() { editor = openEditor (processor, settings); }

    float gainDb() { return plainValue (processor, "outputGain"); }
    void setGainDb (float db) { harness.setParameter ("outputGain", db); }

    // The order of these members matters: the reference binds to the harness's processor, and the
    // editor, declared last, is destroyed before the settings and the processor it was opened
    // with.
    testing_support::ProcessorHarness harness;
    CalmoraAudioProcessor& processor = *harness.processor;
    ScratchSettings settings;
    std::unique_ptr<CalmoraAudioProcessorEditor> editor;
};

TEST_F (HeaderTest, SlotButtonsFlipTheSettingsAndShowWhichSlotIsActive)
{
    auto& a = editor->getSlotAButton();
    auto& b = editor->getSlotBButton();
    auto& copy = editor->getCopySlotButton();
    EXPECT_TRUE (a.getToggleState());
    EXPECT_FALSE (b.getToggleState());
    EXPECT_EQ (copy.getButtonText(), "A>B");
    EXPECT_EQ (copy.getTooltip(), "Copy A to B");

    setGainDb (4.0f);
    click (b); // B was never used: it takes the present settings
    EXPECT_EQ (processor.activeSlot(), 1);
    EXPECT_FALSE (a.getToggleState());
    EXPECT_TRUE (b.getToggleState());
    EXPECT_EQ (copy.getButtonText(), "B>A");
    EXPECT_EQ (copy.getTooltip(), "Copy B to A");
    EXPECT_FLOAT_EQ (gainDb(), 4.0f);

    // Each slot keeps its own gain: B goes to -6 while A stays at 4, so the flip back must read 4
    // again.
    setGainDb (-6.0f);
    click (a);
    EXPECT_EQ (processor.activeSlot(), 0);
    EXPECT_FLOAT_EQ (gainDb(), 4.0f);
    EXPECT_TRUE (a.getToggleState());
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo Switch to A (Ctrl+Z)");

    // Clicking the active slot again is no step at all.
    click (a);
    // A second flip step would carry the same name, so the tip alone proves little. The single
    // undo below settles it by landing in B at -6 dB.
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo Switch to A (Ctrl+Z)");

    // One undo takes back the whole flip: slot and settings.
    click (editor->getUndoButton());
    EXPECT_EQ (processor.activeSlot(), 1);
    EXPECT_FLOAT_EQ (gainDb(), -6.0f);
    EXPECT_TRUE (b.getToggleState());
    EXPECT_EQ (copy.getButtonText(), "B>A");
    EXPECT_EQ (editor->getRedoButton().getTooltip(), "Redo Switch to A (Ctrl+Shift+Z)");

    click (editor->getRedoButton());
    EXPECT_EQ (processor.activeSlot(), 0);
    EXPECT_FLOAT_EQ (gainDb(), 4.0f);
}

TEST_F (HeaderTest, TheCopyButtonCopiesTheActiveSlotOntoTheOtherWithoutChangingTheSound)
{
    setGainDb (4.0f);
    click (editor->getCopySlotButton());
    EXPECT_FLOAT_EQ (gainDb(), 4.0f);
    EXPECT_EQ (processor.activeSlot(), 0);
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo Copy A to B (Ctrl+Z)");

    // Moves A away after the copy. An unused B would take the present -2 on its first visit, so
    // the 4 read there can only come from the copy.
    setGainDb (-2.0f);
    click (editor->getSlotBButton());
    EXPECT_FLOAT_EQ (gainDb(), 4.0f) << "B holds the copy of A";

    // From B the button copies the other way.
    setGainDb (7.0f);
    click (editor->getCopySlotButton());
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo Copy B to A (Ctrl+Z)");
    click (editor->getSlotAButton());
    EXPECT_FLOAT_EQ (gainDb(), 7.0f);

    // Undoing the flip and then the copy leaves B active and A as it was before the copy.
    click (editor->getUndoButton());
    // The first undo takes back the flip to A, the second the copy made while B was active, so B
    // stays active and A is at -2 again instead of 7.
    click (editor->getUndoButton());
    EXPECT_EQ (processor.activeSlot(), 1);
    // The gain parameter shows the active slot only, so reading A means flipping to it.
    click (editor->getSlotAButton());
    EXPECT_FLOAT_EQ (gainDb(), -2.0f);
}

TEST_F (HeaderTest, HistoryButtonsFollowTheHistoryAndNameTheirSteps)
{
    auto& undo = editor->getUndoButton();
    auto& redo = editor->getRedoButton();
    struct Expected
    {
        bool undoEnabled, redoEnabled;
        const char* undoTip;
        const char* redoTip;
    };
    // Ticks first, because that is when the buttons pick up changes made past them, then compares
    // both buttons. The stage's name goes into any failure message.
    const auto check = [&] (const Expected& expected, const char* after)
    {
        editor->tick();
        EXPECT_EQ (undo.isEnabled(), expected.undoEnabled) << after;
        EXPECT_EQ (redo.isEnabled(), expected.redoEnabled) << after;
        EXPECT_EQ (undo.getTooltip(), expected.undoTip) << after;
        EXPECT_EQ (redo.getTooltip(), expected.redoTip) << after;
    };

    check ({ false, false, "Undo (Ctrl+Z)", "Redo (Ctrl+Shift+Z)" }, "opening");

    // A finished drag the processor's timer has not committed yet is already undoable.
    auto* gain = processor.getParameterTree().getParameter ("outputGain");
    // The gesture is spelled out because dragTo would also run the processor's timer, and the
    // state before that commit is the one to check.
    gain->beginChangeGesture();
    gain->setValueNotifyingHost (gain->convertTo0to1 (3.0f));
    gain->endChangeGesture();
    check ({ true, false, "Undo Edit (Ctrl+Z)", "Redo (Ctrl+Shift+Z)" }, "a drag before its commit");
    // The commit must not turn the drag into a second step. The two undos further down empty the
    // history, which leaves room for just the drag and the flip.
    processor.timerCallback();
    check ({ true, false, "Undo Edit (Ctrl+Z)", "Redo (Ctrl+Shift+Z)" }, "the committed drag");

    click (editor->getSlotBButton());
    check ({ true, false, "Undo Switch to B (Ctrl+Z)", "Redo (Ctrl+Shift+Z)" }, "flip to B");

    click (undo);
    check ({ true, true, "Undo Edit (Ctrl+Z)", "Redo Switch to B (Ctrl+Shift+Z)" }, "one undo");
    click (undo);
    check ({ false, true, "Undo (Ctrl+Z)", "Redo Edit (Ctrl+Shift+Z)" }, "two undos");
    EXPECT_FLOAT_EQ (gainDb(), 0.0f);

    click (redo);
    check ({ true, true, "Undo Edit (Ctrl+Z)", "Redo Switch to B (Ctrl+Shift+Z)" }, "one redo");
    EXPECT_FLOAT_EQ (gainDb(), 3.0f);

    // A new step forgets what could be redone.
    dragTo (processor, "outputGain", -5.0f);
    check ({ true, false, "Undo Edit (Ctrl+Z)", "Redo (Ctrl+Shift+Z)" }, "a new drag");
}

TEST_F (HeaderTest, WhileALearnWaitsForSignalUndoAndRedoAreOffAndCtrlZDoesNothing)
{
    // Gives the history a step, so that a disabled undo button below is due to the learn and not
    // to an empty history.
    dragTo (processor, "outputGain", 3.0f);
    editor->tick();
    ASSERT_TRUE (editor->getUndoButton().isEnabled());

    processor.toggleLearn(); // armed: it starts with the first block that carries signal
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    // A block without signal keeps the learn waiting, where noise could start it.
    harness.processBlock (silence);
    ASSERT_TRUE (processor.isLearnBusy());

    editor->tick();
    EXPECT_FALSE (editor->getUndoButton().isEnabled());
    EXPECT_FALSE (editor->getRedoButton().isEnabled());
    // The editor still reports the key as handled during the learn, yet the gain stays at 3 dB.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FLOAT_EQ (gainDb(), 3.0f);

    processor.toggleLearn(); // disarmed
    ASSERT_FALSE (processor.isLearnBusy());
    editor->tick();
    EXPECT_TRUE (editor->getUndoButton().isEnabled());
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FLOAT_EQ (gainDb(), 0.0f);
    EXPECT_TRUE (editor->getRedoButton().isEnabled()) << "the key refreshes the buttons at once";
}

TEST_F (HeaderTest, ABusyStateLockTurnsUndoOffForATickInsteadOfBlocking)
{
    dragTo (processor, "outputGain", 3.0f);
    editor->tick();
    ASSERT_TRUE (editor->getUndoButton().isEnabled());

    // One event tells this thread that the lock is taken, the other lets its holder go. The lock
    // has to be held by another thread, since a JUCE critical section lets its own thread enter
    // again.
    juce::WaitableEvent held, release;
    std::thread other (
        [&]
        {
            const juce::ScopedLock lock (processor.getStateLock());
            held.signal();
            release.wait();
        });
    held.wait();
    editor->tick(); // would hang here if the refresh waited for the lock
    // Must stay an EXPECT: an ASSERT would leave the test with the other thread still waiting and
    // unjoined, and destroying a joinable std::thread ends the program.
    EXPECT_FALSE (editor->getUndoButton().isEnabled());
    // Has to come before the join, which would otherwise wait forever for a thread that waits for
    // this event.
    release.signal();
    other.join();

    editor->tick();
    EXPECT_TRUE (editor->getUndoButton().isEnabled());
}

TEST_F (HeaderTest, ButtonGroupsAreLaidOutFromTheRightEdgeInTheirGrooves)
{
    using R = juce::Rectangle<int>;
    // Rectangles are x, y, width, height, listed from the right edge leftwards.
    struct Layout
    {
        int generation;
        R redo, undo, historyGroove, copy, b, a, slotGroove;
    };
    // Buttons in a group stand 3 apart and their groove reaches 3 beyond them: undo spans 731 to
    // 763, redo 766 to 798, the groove 728 to 801. The slot groove ends at 718, 10 before the
    // history groove. The second layout is the first moved right by 128, its history groove ending
    // at 856 + 73 = 929, which is 945 - 16.
    const Layout layouts[] = {
        // Left of the Quality box.
        { 2,
          { 766, 7, 32, 22 },
          { 731, 7, 32, 22 },
          { 728, 4, 73, 28 },
          { 675, 7, 40, 22 },
          { 644, 7, 28, 22 },
          { 613, 7, 28, 22 },
          { 610, 4, 108, 28 } },
        // The legacy engine has no Quality box: the groups start 16 from the canvas's right edge.
        { 1,
          { 894, 7, 32, 22 },
          { 859, 7, 32, 22 },
          { 856, 4, 73, 28 },
          { 803, 7, 40, 22 },
          { 772, 7, 28, 22 },
          { 741, 7, 28, 22 },
          { 738, 4, 108, 28 } },
    };
    for (const auto& expected : layouts)
    {
        // Switches the engine under an open editor; the tick then has to move the groups.
        processor.setDspVersion (expected.generation, false);
        editor->tick();
        EXPECT_EQ (editor->getRedoButton().getBounds(), expected.redo) << expected.generation;
        EXPECT_EQ (editor->getUndoButton().getBounds(), expected.undo) << expected.generation;
        EXPECT_EQ (editor->getHistoryGrooveBounds(), expected.historyGroove) << expected.generation;
        EXPECT_EQ (editor->getCopySlotButton().getBounds(), expected.copy) << expected.generation;
        EXPECT_EQ (editor->getSlotBButton().getBounds(), expected.b) << expected.generation;
        EXPECT_EQ (editor->getSlotAButton().getBounds(), expected.a) << expected.generation;
        EXPECT_EQ (editor->getSlotGrooveBounds(), expected.slotGroove) << expected.generation;
    }
    EXPECT_EQ (editor->getHeader().getBounds(), juce::Rectangle<int> (0, 0, 945, 55));
    // Titles, which JUCE uses as accessible names, stay plain while the tooltips change with the
    // steps.
    EXPECT_EQ (editor->getUndoButton().getTitle(), "Undo");
    EXPECT_EQ (editor->getRedoButton().getTitle(), "Redo");
}

TEST_F (HeaderTest, TipsComeThroughTheTooltipWindowThatWaitsASecond)
{
    // Counts all matches among the canvas's direct children, so a second tooltip window fails the
    // test too.
    int windows = 0;
    for (auto* child : editor->getCanvas().getChildren())
        if (auto* window = dynamic_cast<orvo::ui::DelayedTooltipWindow*> (child))
        {
            ++windows;
            EXPECT_EQ (window->getDelayMs(), 1000);
        }
    EXPECT_EQ (windows, 1);
}

TEST_F (HeaderTest, TheHelpButtonExistsOnlyWithAMenuAndShowsItAtTheButton)
{
    auto& header = editor->getHeader();
    // The editor's online services answer the help button from the start.
    EXPECT_TRUE (header.isHelpVisible());

    editor->setHelpMenuShower (nullptr);
    EXPECT_FALSE (header.isHelpVisible());
    EXPECT_TRUE (header.getHelpArea().isEmpty());

    juce::Component* shownAt = nullptr;
    juce::Rectangle<int> shownArea;
    editor->setHelpMenuShower (
        [&] (juce::Component& anchor, juce::Rectangle<int> area)
        {
            shownAt = &anchor;
            shownArea = area;
        });
    EXPECT_TRUE (header.isHelpVisible());
    const auto area = header.getHelpArea();
    // Calls the callback directly; the path from a mouse press to it is tested on the bare
    // component below.
    header.onHelp();
    EXPECT_EQ (shownAt, &header);
    // The help area has float coordinates, and the menu gets the smallest whole-pixel rectangle
    // that contains it.
    EXPECT_EQ (shownArea, area.getSmallestIntegerContainer());
    EXPECT_EQ (area.getWidth(), 16.0f);
    EXPECT_EQ (area.getHeight(), 16.0f);
    EXPECT_EQ (area.getY(), 11.0f);
    // Right of the product name and the maker's name, which start at the left margin.
    EXPECT_GT (area.getX(), 150.0f);
    EXPECT_LT (area.getRight(), 400.0f);

    editor->setHelpMenuShower (nullptr);
    EXPECT_FALSE (header.isHelpVisible());
}

TEST (HeaderComponent, TakesClicksOnlyOnTheVisibleHelpButtonAndRunsItsCallback)
{
    HeaderComponent header;
    header.setBounds (0, 0, 945, 55);
    int helpCalls = 0;
    header.onHelp = [&helpCalls] { ++helpCalls; };

    // Hidden help: nothing in the header takes a click, so clicks reach what lies beneath.
    for (const auto& point : { juce::Point<int> (20, 15), juce::Point<int> (300, 20), juce::Point<int> (900, 40) })
        EXPECT_FALSE (header.hitTest (point.x, point.y));

    // Comes before the area is read, since a hidden help button has an empty one.
    header.setHelpVisible (true);
    const auto centre = header.getHelpArea().getCentre();
    EXPECT_TRUE (header.hitTest ((int) centre.x, (int) centre.y));
    EXPECT_FALSE (header.hitTest (20, 15)) << "the product name is not clickable";
    EXPECT_FALSE (header.hitTest ((int) header.getHelpArea().getRight() + 3, (int) centre.y));

    header.mouseMove (rq5test::mouseEventAt (header, centre, {}));
    EXPECT_EQ (header.getHoveredArea(), HeaderComponent::help);
    EXPECT_EQ (header.getPressedArea(), HeaderComponent::none);

    // The callback runs on the press, without waiting for the release.
    header.mouseDown (rq5test::mouseEventAt (header, centre));
    EXPECT_EQ (helpCalls, 1);
    EXPECT_EQ (header.getPressedArea(), HeaderComponent::help);

    // Releasing away from the button clears the hover as well as the press, because the hover
    // follows the release position.
    header.mouseUp (rq5test::mouseEventAt (header, { 5.0f, 5.0f }, {}));
    EXPECT_EQ (header.getPressedArea(), HeaderComponent::none);
    EXPECT_EQ (header.getHoveredArea(), HeaderComponent::none);

    header.mouseMove (rq5test::mouseEventAt (header, centre, {}));
    // The exit event still lies on the button's centre, so it is the exit itself that must clear
    // the hover, not the position.
    header.mouseExit (rq5test::mouseEventAt (header, centre, {}));
    EXPECT_EQ (header.getHoveredArea(), HeaderComponent::none);

    // A press beside the button runs nothing.
    header.mouseDown (rq5test::mouseEventAt (header, { 5.0f, 5.0f }));
    EXPECT_EQ (helpCalls, 1);
}
} // namespace
