/*
 * Binds the header's buttons, Quality box and help mark to the processor and places them on the
 * editor's canvas. A click runs one processor step and then refresh, which reads the active slot
 * and the undo history back into the buttons; keys reach the same path through the Activation
 * objects. The controls are members that the canvas merely shows, so this object has to outlive
 * their use there. The legacy flag set by setEngineMode decides what layOut does, so a layout has
 * to follow a change of mode.
 */
#include "editor/HeaderSection.h"

#include "plugin/ParameterTable.h"

HeaderSection::HeaderSection (CalmoraAudioProcessor& p) : processor (p)
{
    auto& tree = processor.getParameterTree();
    if (auto* quality = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (ParameterIds::quality)))
        qualityBox.addItemList (quality->choices, 1);
    // Made after the items are added, because the attachment selects the parameter's present
    // choice at once and needs an item to select. Item ids start at 1, as a ComboBox uses 0 for no
    // selection.
    qualityAttachment =
        std::make_unique<juce::ComboBoxParameterAttachment> (*tree.getParameter (ParameterIds::quality), qualityBox);
    qualityBox.setTitle ("Quality");
    qualityBox.setTooltip (
        "High Quality removes noise more cleanly. Low Latency adds less delay for monitoring while recording.");

    header.onHelp = [this] { showHelpMenu(); };

    // The static parts are drawn once into images, not at 30 Hz.
    for (auto* buffered : std::initializer_list<juce::Component*> { &header, &qualityBox, &abGroove, &historyGroove, &slotAButton,
                                                                    &slotBButton, &copySlotButton, &undoButton, &redoButton })
        buffered->setBufferedToImage (true);

    slotAButton.setTooltip ("Settings A");
    slotBButton.setTooltip ("Settings B");
    copySlotButton.setTooltip ("Copy A to B");
    undoButton.setTooltip ("Undo (Ctrl+Z)");
    redoButton.setTooltip ("Redo (Ctrl+Shift+Z)");
    for (auto* history : { &undoButton, &redoButton })
    {
        history->setColour (juce::TextButton::textColourOffId, juce::Colour (0xD9C89B5A));
        history->setDisabledIconOpacity (0.22f);
    }

    // Every button is one step of the processor's; the buttons show its outcome at once.
    const auto press = [this] (juce::Button& button, std::function<void()> step)
    {
        // The step is moved into the button's own callback, since the local `press` and its
        // arguments are gone once the constructor returns.
        button.onClick = [this, step = std::move (step)]
        {
            step();
            refresh();
        };
    };
    press (slotAButton, [this] { processor.selectSlot (0); });
    press (slotBButton, [this] { processor.selectSlot (1); });
    press (copySlotButton, [this] { processor.copyActiveToOther(); });
    press (undoButton, [this] { processor.undoOrRedo (true); });
    press (redoButton, [this] { processor.undoOrRedo (false); });

    // The selected slot reads as checked.
    slotAButton.setTitle ("Settings A");
    slotBButton.setTitle ("Settings B");
    // Toggleable marks the buttons as having an on state but does not make a click flip it;
    // refresh sets it from the processor's active slot.
    for (auto* slot : { &slotAButton, &slotBButton })
        slot->setToggleable (true);
    copySlotButton.setTitle (copySlotButton.getTooltip());

    // Space as well as Return presses the buttons and opens the Quality menu.
    for (auto* button :
         std::initializer_list<juce::Button*> { &slotAButton, &slotBButton, &copySlotButton, &undoButton, &redoButton })
        keyActivations.push_back (
            std::make_unique<KeyboardAccess::Activation> (*button, KeyboardAccess::Activation::clickOf (*button)));
    keyActivations.push_back (
        std::make_unique<KeyboardAccess::Activation> (qualityBox, KeyboardAccess::Activation::popupOf (qualityBox)));

    // The grooves are pictures, no elements for screen readers.
    for (auto* groove : { &abGroove, &historyGroove })
        groove->setAccessible (false);
}

// The grooves come before the buttons so that the buttons paint over them. Every child is made
// visible here, the Quality box too, so hiding it with setEngineMode has to come after this call.
void HeaderSection::addTo (juce::Component& canvas)
{
    for (auto* child : std::initializer_list<juce::Component*> { &header, &qualityBox, &abGroove, &historyGroove, &slotAButton,
                                                                 &slotBButton, &copySlotButton, &undoButton, &redoButton })
        canvas.addAndMakeVisible (child);
}

void HeaderSection::setFocusOrder (int& order)
{
    // The number is raised before use: an order of 0 on entry gives the stops 1 to 7 and leaves 7.
    // JUCE reads an explicit order of 0 as none set.
    for (auto* stop : std::initializer_list<juce::Component*> { &header, &slotAButton, &slotBButton, &copySlotButton, &undoButton,
                                                                &redoButton, &qualityBox })
        stop->setExplicitFocusOrder (++order);
}

void HeaderSection::setEngineMode (bool isLegacy)
{
    legacy = isLegacy;
    qualityBox.setVisible (! legacy);
}

// The Quality box has a fixed place and the history group ends 10 pixels left of it, at 801. In
// legacy mode the group follows the canvas instead: a width of 900 gives 884.
void HeaderSection::layOut (int canvasWidth)
{
    header.setBounds (0, 0, canvasWidth, HeaderComponent::height);
    if (! legacy)
        qualityBox.setBounds (811, 7, 118, 22);

    // Right to left from the canvas's right margin: the Quality box, when shown, then the
    // history group, then the A/B group.
    int x = legacy ? canvasWidth - 16 : 801;
    // Both groups add their rectangles here from right to left: redo and undo at 0 and 1, then
    // copy, B and A at 2 to 4. The widths 40, 28, 28 are therefore those of copy, B and A, and
    // reordering them means changing the indices below.
    std::vector<juce::Rectangle<int>> buttons;
    historyGroove.setBounds (ButtonGroove::layOutGroup (x, { 32, 32 }, &buttons));
    x -= 10;
    abGroove.setBounds (ButtonGroove::layOutGroup (x, { 40, 28, 28 }, &buttons));
    for (auto [button, bounds] : { std::pair<juce::Component*, juce::Rectangle<int>> { &redoButton, buttons[0] },
                                   { &undoButton, buttons[1] },
                                   { &copySlotButton, buttons[2] },
                                   { &slotBButton, buttons[3] },
                                   { &slotAButton, buttons[4] } })
        button->setBounds (bounds);
}

juce::Rectangle<int> HeaderSection::getFreeArea() const
{
    // Valid only after layOut, which places the A/B groove. The header lies at the canvas's
    // origin, so its own coordinates and the groove's can be mixed; the left edge is rounded up to
    // clear the drawing.
    return juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (header.getContentRight()), 0, abGroove.getX(),
                                                     HeaderComponent::height);
}

void HeaderSection::refresh()
{
    const int slot = processor.activeSlot();
    // Sent without notification, as a notified change would run onClick and so select a slot from
    // within a refresh.
    slotAButton.setToggleState (slot == 0, juce::dontSendNotification);
    slotBButton.setToggleState (slot == 1, juce::dontSendNotification);

    const juce::String copyText (slot == 0 ? "A>B" : "B>A");
    if (copySlotButton.getButtonText() != copyText)
    {
        copySlotButton.setButtonText (copyText);
        copySlotButton.setTooltip (slot == 0 ? "Copy A to B" : "Copy B to A");
        copySlotButton.setTitle (copySlotButton.getTooltip());
        copySlotButton.repaint();
    }

    // Never wait for the state lock here: a busy lock disables both buttons for one tick.
    orvo::StepHistory::Availability history;
    // While either condition holds the history is not asked, and both buttons keep the disabled
    // state of a fresh Availability. The result is copied to a local, so the lock is released
    // before the buttons are touched.
    if (! processor.isLearnBusy() && ! processor.isAbTreePending())
    {
        const juce::ScopedTryLock lock (processor.getStateLock());
        if (lock.isLocked())
            history = processor.getStepHistory().availability();
    }

    // With a step named "Gain" this gives "Undo Gain (Ctrl+Z)", and with no step "Undo (Ctrl+Z)".
    const auto tip = [] (const char* verb, const juce::String& step, const char* keys)
    { return juce::String (verb) + (step.isNotEmpty() ? " " + step : juce::String()) + " (" + keys + ")"; };

    undoButton.setEnabled (history.canUndo);
    undoButton.setTooltip (tip ("Undo", history.undoName, "Ctrl+Z"));
    redoButton.setEnabled (history.canRedo);
    redoButton.setTooltip (tip ("Redo", history.redoName, "Ctrl+Shift+Z"));
}

void HeaderSection::setHelpMenuShower (HelpMenuShower shower)
{
    helpMenuShower = std::move (shower);
    // An empty shower hides the help mark, and with it the header's keyboard stop.
    header.setHelpVisible (helpMenuShower != nullptr);
}

void HeaderSection::showHelpMenu()
{
    if (helpMenuShower != nullptr)
        helpMenuShower (header, header.getHelpArea().getSmallestIntegerContainer());
}
