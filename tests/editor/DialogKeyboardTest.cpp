// An open dialog keeps the keyboard: clicks inside it leave the focus there, its keys reach
// neither the processor (undo) nor the host (Space, function keys), and Escape closes it from
// wherever its focus is. Events go through the window's peer, as a user's do.

#include "HeaderTestSupport.h"

#include "WindowMouse.h"
#include "services/FeedbackDialog.h"

using namespace editor_testing;

namespace
{
// Opens the editor in a real window on a legacy project. Members are destroyed in reverse order,
// so the editor goes before the settings and the processor it uses.
class DialogKeyboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! testing_support::haveDisplay())
            GTEST_SKIP() << "no X display (DISPLAY is not set); run under xvfb-run";
        restoreLegacyProject (processor);
        editor = openEditor (processor, settings);
        mouse = std::make_unique<WindowMouse> (*editor);
        ASSERT_TRUE (mouse->isOpen());
        // Owned by the editor's window, so it is valid only while the editor stays open.
        peer = editor->getPeer();
    }

    void TearDown() override { mouse.reset(); }

    // A left click at a point of `target`, through the window.
    void clickOn (juce::Component& target, juce::Point<int> local) { mouse->click (target, local.toFloat()); }

    // True means something in the window consumed the key; false is what would let it pass on to
    // the host.
    bool press (const juce::KeyPress& key) { return peer->handleKeyPress (key); }

    testing_support::ProcessorHarness harness;
    CalmoraAudioProcessor& processor = *harness.processor;
    ScratchSettings settings;
    std::unique_ptr<CalmoraAudioProcessorEditor> editor;
    std::unique_ptr<WindowMouse> mouse;
    juce::ComponentPeer* peer = nullptr;
};
} // namespace

TEST_F (DialogKeyboard, TheEngineSwitchQuestionKeepsItsKeysAfterAClickOnItsPanel)
{
    // Gives undo a step to take back; without it the Ctrl+Z check below would pass even if the key
    // got through.
    dragTo (processor, "outputGain", -6.0f);
    ASSERT_TRUE (processor.canUndo());

    click (editor->getSwitchButton());
    auto* dialog = editor->getOverlayDialog();
    ASSERT_NE (dialog, nullptr);
    std::vector<bool> answers;
    // The original callback is copied and still called, so the editor handles the answer as usual
    // while the test records it.
    auto answer = dialog->onResult;
    dialog->onResult = [&answers, answer] (bool confirmed)
    {
        answers.push_back (confirmed);
        answer (confirmed);
    };

    clickOn (*dialog, dialog->getPanelBounds().getTopLeft() + juce::Point<int> (12, 12));
    EXPECT_TRUE (dialog->hasKeyboardFocus (true)) << "a click on the panel leaves the focus in the question";

    // Consumption alone proves little, since an undo would consume the key too; the unchanged -6
    // dB shows that the question took it.
    EXPECT_TRUE (press (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0))) << "consumed by the question";
    EXPECT_FLOAT_EQ (plainValue (processor, "outputGain"), -6.0f) << "Ctrl+Z undid behind the open question";
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::spaceKey))) << "Space went on to the host";
    // Neither the click on the panel nor Space may have pressed one of the question's buttons.
    EXPECT_TRUE (answers.empty());

    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Exactly one answer, a refusal: a second callback would make the list longer.
    EXPECT_EQ (answers, std::vector<bool> { false });
    // Lets any removal still waiting in the message queue happen before the editor is asked for
    // its dialog.
    rq5test::pumpMessages();
    EXPECT_EQ (editor->getOverlayDialog(), nullptr);
    EXPECT_EQ (processor.getDspVersion(), 1);
}

TEST_F (DialogKeyboard, TheFeedbackFormKeepsTypingInItsFieldAndEscapeClosesItFromThere)
{
    editor->getServices().openFeedbackDialog();
    auto* form = editor->getServices().getFeedbackDialog();
    ASSERT_NE (form, nullptr);
    auto& field = form->getTextEditor();

    // The field itself is never clicked, so the typing below reaches it only if the category click
    // left the focus in place.
    auto& category = form->getCategoryButton (orvo::ui::FeedbackDialog::bugReport);
    clickOn (category, category.getLocalBounds().getCentre());
    EXPECT_TRUE (form->hasKeyboardFocus (true)) << "the click on a category took the focus out of the form";

    // The third argument carries the character a text field inserts. The spaces in the phrase also
    // show that Space is typed rather than handed to the host.
    for (const char c : juce::String ("hum is back"))
        EXPECT_TRUE (press (juce::KeyPress (c, juce::ModifierKeys(), (juce::juce_wchar) c)));
    EXPECT_EQ (field.getText(), "hum is back");
    EXPECT_TRUE (field.hasKeyboardFocus (false));

    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::F5Key))) << "an unused key went on to the host";

    // Sent while the field has the focus, so the form must get Escape even though a child sees the
    // key first. The form and field references are not used after this.
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    rq5test::pumpMessages();
    EXPECT_EQ (editor->getServices().getFeedbackDialog(), nullptr) << "Escape in the typed-in field did not close the form";
}
