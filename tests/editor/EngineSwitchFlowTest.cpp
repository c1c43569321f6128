// The offer to move a legacy project to the second-generation engine: the "SWITCH TO v2"
// button, its confirmation in the editor's overlay, and what confirming or cancelling does.

#include "HeaderTestSupport.h"

using namespace editor_testing;

namespace
{
class EngineSwitchFlow : public ::testing::Test
{
protected:
    EngineSwitchFlow()
    {
        restoreLegacyProject (processor);
        editor = openEditor (processor, settings);
    }

    RQ5ConfirmDialog& openDialog()
    {
        click (editor->getSwitchButton());
        auto* dialog = editor->getOverlayDialog();
        if (dialog == nullptr)
            throw std::runtime_error ("no confirmation dialog opened");
        return *dialog;
    }

    testing_support::ProcessorHarness harness;
    CalmoraAudioProcessor& processor = *harness.processor;
    ScratchSettings settings;
    std::unique_ptr<CalmoraAudioProcessorEditor> editor;
};

TEST_F (EngineSwitchFlow, TheSwitchButtonSitsOnTheLegacyCardOnlyWhileTheLegacyEngineRuns)
{
    auto& button = editor->getSwitchButton();
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getButtonText(), "SWITCH TO v2");
    EXPECT_EQ (button.getTooltip(), "Use the new engine. The sound of this project will change.");
    // The legacy card is the third of the row starting at 103 (258 + 12 + 296 + 12 further), at
    // y 389 and 160 × 136; the button sits 10 in from its sides, 3 above its middle.
    auto& card = editor->getModuleControls().legacyCard;
    EXPECT_EQ (button.getParentComponent(), &card);
    EXPECT_EQ (editor->getCanvas().getLocalArea (&card, button.getBounds()), juce::Rectangle<int> (691, 454, 140, 26));
    // Drawn over the card, not hidden under it.
    EXPECT_TRUE (card.isParentOf (&button));

    processor.setDspVersion (2, false);
    editor->tick();
    EXPECT_FALSE (button.isVisible());
}

TEST_F (EngineSwitchFlow, ConfirmingSwitchesAsOneUndoStepAndTheEditorRebuildsAtOnce)
{
    ASSERT_FALSE (processor.canUndo());
    auto& dialog = openDialog();
    EXPECT_EQ (dialog.getTitle(), "Switch to the v2 engine?");
    EXPECT_EQ (dialog.getMessage(),
               "This project was saved with RQ-5 v1. The v2 engine sounds different. Your noise profile and RESONANCE "
               "settings are carried over. To go back, press UNDO (Ctrl+Z).");
    EXPECT_EQ (dialog.getConfirmButton().getButtonText(), "Switch");
    EXPECT_EQ (dialog.getCancelButton().getButtonText(), "Cancel");
    EXPECT_EQ (dialog.getParentComponent(), &editor->getCanvas());
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 945, 560));
    // Over everything but what always floats on top (the tooltip window).
    const auto& children = editor->getCanvas().getChildren();
    for (int i = children.indexOf (&dialog) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop()) << children[i]->getName();
    EXPECT_EQ (processor.getDspVersion(), 1) << "nothing happens before the answer";

    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

    // Switched, and the editor shows it without waiting for its timer.
    EXPECT_EQ (processor.getDspVersion(), 2);
    EXPECT_TRUE (processor.hasNoiseProfile (0));
    EXPECT_FALSE (editor->getSwitchButton().isVisible());
    EXPECT_TRUE (editor->getQualityBox().isVisible());
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo Switch engine (Ctrl+Z)");
    EXPECT_EQ (editor->getModuleControls().resonanceKnob.getCaption(), "DEPTH")
        << "the RESONANCE knob still drives the legacy amount until the next tick";

    // Hidden at once; destroyed on the next turn of the message loop, not inside its callback.
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (editor->getOverlayDialog(), &dialog);
    rq5test::pumpMessages();
    EXPECT_EQ (editor->getOverlayDialog(), nullptr);
    EXPECT_EQ (confirmDialogsOn (editor->getCanvas()), 0);

    // One step: one undo returns to the legacy engine and leaves nothing more to undo.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (processor.getDspVersion(), 1);
    EXPECT_FALSE (processor.canUndo());
    editor->tick();
    EXPECT_TRUE (editor->getSwitchButton().isVisible());
    EXPECT_FALSE (editor->getQualityBox().isVisible());

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (processor.getDspVersion(), 2);
}

TEST_F (EngineSwitchFlow, EveryWayOfCancellingChangesNothing)
{
    const auto start = processor.stateFingerprint();
    const auto latency = processor.getLatencySamples();

    const std::vector<std::pair<const char*, std::function<void (RQ5ConfirmDialog&)>>> ways {
        { "Cancel button", [] (RQ5ConfirmDialog& d) { click (d.getCancelButton()); } },
        { "Escape", [] (RQ5ConfirmDialog& d) { d.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "click beside the panel",
          [] (RQ5ConfirmDialog& d) {
              d.mouseDown (rq5test::mouseEventAt (d, { 5.0f, 5.0f }));
          } },
    };
    for (const auto& [name, cancel] : ways)
    {
        cancel (openDialog());
        rq5test::pumpMessages();
        EXPECT_EQ (editor->getOverlayDialog(), nullptr) << name;
        EXPECT_EQ (processor.getDspVersion(), 1) << name;
        EXPECT_EQ (processor.stateFingerprint(), start) << name;
        EXPECT_EQ (processor.getLatencySamples(), latency) << name;
        EXPECT_FALSE (processor.canUndo()) << name;
        editor->tick();
        EXPECT_TRUE (editor->getSwitchButton().isVisible()) << name;
    }
}

TEST_F (EngineSwitchFlow, ASecondRequestOpensNoSecondDialog)
{
    auto& first = openDialog();
    click (editor->getSwitchButton());
    editor->requestEngineSwitch();
    EXPECT_EQ (editor->getOverlayDialog(), &first);
    EXPECT_EQ (confirmDialogsOn (editor->getCanvas()), 1);

    // Answered but not yet destroyed: still no second dialog.
    first.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    editor->requestEngineSwitch();
    EXPECT_EQ (editor->getOverlayDialog(), &first);
    EXPECT_EQ (confirmDialogsOn (editor->getCanvas()), 1);

    rq5test::pumpMessages();
    EXPECT_EQ (confirmDialogsOn (editor->getCanvas()), 0);
    auto& next = openDialog();
    EXPECT_TRUE (next.isVisible());
    EXPECT_EQ (confirmDialogsOn (editor->getCanvas()), 1);
}

TEST_F (EngineSwitchFlow, AnEditorClosedBeforeItsAnsweredDialogIsDestroyedLeavesNothingBehind)
{
    auto& dialog = openDialog();
    dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_EQ (processor.getDspVersion(), 2);
    editor.reset(); // the deferred destruction finds the editor gone
    rq5test::pumpMessages();
    EXPECT_EQ (processor.getDspVersion(), 2);
    EXPECT_TRUE (processor.undoOrRedo (true));
    EXPECT_EQ (processor.getDspVersion(), 1);
}
} // namespace
