// The header's buttons (A/B slots, undo and redo, help) and the offer to move a legacy project
// to the second-generation engine.
#include "editor/CalmoraAudioProcessorEditor.h"

namespace
{
constexpr int buttonTop = 7, buttonHeight = 22, grooveTop = 4, grooveHeight = 28, groupGap = 3;

// Lays out one group of header buttons leftwards from x, `gap` apart and inside a groove;
// returns the groove's bounds and leaves x at its left edge.
juce::Rectangle<int> layoutButtonGroup (int& x, std::initializer_list<std::pair<juce::Component*, int>> rightToLeft)
{
    const int start = x;
    x -= groupGap;
    bool first = true;
    for (const auto& [button, width] : rightToLeft)
    {
        if (! first)
            x -= groupGap;
        first = false;
        x -= width;
        button->setBounds (x, buttonTop, width, buttonHeight);
    }
    x -= groupGap;
    return { x, grooveTop, start - x, grooveHeight };
}
} // namespace

void CalmoraAudioProcessorEditor::initialiseHeader()
{
    header.onHelp = [this] { showHelpMenu(); };

    for (auto* button :
         std::initializer_list<juce::Component*> { &slotAButton, &slotBButton, &copySlotButton, &undoButton, &redoButton })
    {
        canvas.addAndMakeVisible (button);
        button->setBufferedToImage (true);
    }
    header.setBufferedToImage (true);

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

    slotAButton.onClick = [this]
    {
        processor.selectSlot (0);
        refreshHeaderButtons();
    };
    slotBButton.onClick = [this]
    {
        processor.selectSlot (1);
        refreshHeaderButtons();
    };
    copySlotButton.onClick = [this]
    {
        processor.copyActiveToOther();
        refreshHeaderButtons();
    };
    undoButton.onClick = [this]
    {
        processor.undoOrRedo (true);
        refreshHeaderButtons();
    };
    redoButton.onClick = [this]
    {
        processor.undoOrRedo (false);
        refreshHeaderButtons();
    };

    switchButton.setTooltip ("Use the new engine. The sound of this project will change.");
    switchButton.onClick = [this] { requestEngineSwitch(); };
    overlay.onClosed = [this] { repaint(); };
}

void CalmoraAudioProcessorEditor::layoutHeader()
{
    header.setBounds (0, 0, designWidth, HeaderComponent::height);

    // Right to left from the canvas's right margin: the Quality box, when shown, then the
    // history group, then the A/B group.
    int x = isLegacy() ? designWidth - 16 : 801;
    historyGrooveBounds = layoutButtonGroup (x, { { &redoButton, 32 }, { &undoButton, 32 } });
    x -= 10;
    slotGrooveBounds = layoutButtonGroup (x, { { &copySlotButton, 40 }, { &slotBButton, 28 }, { &slotAButton, 28 } });

    // On the legacy card (160 × 136 in legacy mode), centred below its notice.
    constexpr int cardWidth = 160, cardHeight = 136;
    constexpr int middle = cardHeight / 2;
    switchButton.setBounds (10, middle - 3, cardWidth - 20, 26);

    if (auto* dialog = overlay.current())
        dialog->setBounds (0, 0, designWidth, designHeight);
}

void CalmoraAudioProcessorEditor::placeUpdateNotice()
{
    // The banner comes a moment after the window opens, when the user may be reaching for a
    // control: it goes to the header's free stretch, between the header's own drawing and the
    // A/B buttons, and covers none of them.
    if (services != nullptr)
        services->getUpdateNotice().setArea (juce::Rectangle<int>::leftTopRightBottom (
            (int) std::ceil (header.getContentRight()), 0, slotGrooveBounds.getX(), HeaderComponent::height));
}

void CalmoraAudioProcessorEditor::refreshHeaderButtons()
{
    const int slot = processor.activeSlot();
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
    if (! processor.isLearnBusy() && ! processor.isAbTreePending())
    {
        const juce::ScopedTryLock lock (processor.getStateLock());
        if (lock.isLocked())
            history = processor.getStepHistory().availability();
    }

    const auto tip = [] (const char* verb, const juce::String& step, const char* keys)
    { return juce::String (verb) + (step.isNotEmpty() ? " " + step : juce::String()) + " (" + keys + ")"; };

    undoButton.setEnabled (history.canUndo);
    undoButton.setTooltip (tip ("Undo", history.undoName, "Ctrl+Z"));
    redoButton.setEnabled (history.canRedo);
    redoButton.setTooltip (tip ("Redo", history.redoName, "Ctrl+Shift+Z"));
}

//==============================================================================
void CalmoraAudioProcessorEditor::requestEngineSwitch()
{
    if (overlay.isOpen())
        return;

    auto& dialog = overlay.open (std::make_unique<RQ5ConfirmDialog> (switchTitle, switchMessage, "Switch", "Cancel"));
    dialog.onResult = [this, &dialog] (bool confirmed) { answerEngineSwitch (dialog, confirmed); };
}

void CalmoraAudioProcessorEditor::answerEngineSwitch (RQ5ConfirmDialog& dialog, bool confirmed)
{
    if (confirmed && processor.getDspVersion() != 2)
    {
        processor.switchToSecondGeneration();
        // The layout and the RESONANCE controls' binding follow at once rather than at the next
        // tick (a drag in between would move the legacy parameter).
        refreshResonanceBinding();
        refreshEngineMode();
        refreshHeaderButtons();
    }

    // The dialog is still inside its own callback: hidden now, destroyed on the next turn of the
    // message loop (or with the editor, if that goes first).
    dialog.setVisible (false);
    overlay.closeLater (&dialog);
    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
void CalmoraAudioProcessorEditor::setHelpMenuShower (HelpMenuShower shower)
{
    helpMenuShower = std::move (shower);
    header.setHelpVisible (helpMenuShower != nullptr);
}

void CalmoraAudioProcessorEditor::showHelpMenu()
{
    if (helpMenuShower != nullptr)
        helpMenuShower (header, header.getHelpArea().getSmallestIntegerContainer());
}

//==============================================================================
void CalmoraAudioProcessorEditor::setUpKeyboardAccess()
{
    // The window's name for screen readers.
    setTitle ("RQ-5");
    // Tab stays inside the editor; the framework's traverser orders each parent's children by
    // these numbers (the cards order their own controls the same way).
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    int order = 0;
    for (auto* stop : std::initializer_list<juce::Component*> { &header, &slotAButton, &slotBButton, &copySlotButton, &undoButton,
                                                                &redoButton, &qualityBox })
        stop->setExplicitFocusOrder (++order);
    eqKeys.addTo (canvas, order + 1);
    eqKeys.onEnterPanel = [this] (int band)
    {
        eqCurve.selectBand (band);
        if (bandPanel.isVisible())
            bandPanel.getPowerButton().grabKeyboardFocus();
    };
    order += EqHandleKeys::numBands;
    for (auto* stop :
         std::initializer_list<juce::Component*> { &resoHandles, &dbScale, &noiseCard, &resonanceCard, &legacyCard, &bandPanel })
        stop->setExplicitFocusOrder (++order);
    order = 0;
    for (auto* stop : std::initializer_list<juce::Component*> { &noisePower, &noiseDelta, &learnButton, &sourceBox, &amountKnob })
        stop->setExplicitFocusOrder (++order);
    order = 0;
    for (auto* stop :
         std::initializer_list<juce::Component*> { &resonancePower, &resonanceDelta, &resonanceKnob, &focusKnob, &sharpnessKnob })
        stop->setExplicitFocusOrder (++order);

    // Space as well as Return presses the framework's buttons and opens the boxes' menus.
    for (auto* button : std::initializer_list<juce::Button*> { &slotAButton, &slotBButton, &copySlotButton, &undoButton,
                                                               &redoButton, &switchButton })
        keyActivations.push_back (
            std::make_unique<KeyboardAccess::Activation> (*button, KeyboardAccess::Activation::clickOf (*button)));
    for (auto* box : std::initializer_list<juce::ComboBox*> { &qualityBox, &sourceBox })
        keyActivations.push_back (
            std::make_unique<KeyboardAccess::Activation> (*box, KeyboardAccess::Activation::popupOf (*box)));

    // The selected slot reads as checked.
    slotAButton.setTitle ("Settings A");
    slotBButton.setTitle ("Settings B");
    for (auto* slot : { &slotAButton, &slotBButton })
        slot->setToggleable (true);
    copySlotButton.setTitle (copySlotButton.getTooltip());
    legacyCard.setTitle ("Legacy engine");

    // Pictures and texts with no action of their own are no elements for screen readers; the
    // Source box carries its label's name.
    for (auto* decoration :
         std::initializer_list<juce::Component*> { &background, &backdrop, &postSpectrum, &analyzerScale, &eqCurve, &abGroove,
                                                   &historyGroove, &learnOverlay, &sourceLabel, &eqCurve.getHandleLayer() })
        decoration->setAccessible (false);
}

std::vector<juce::Component*> CalmoraAudioProcessorEditor::getKeyboardFocusOrder()
{
    auto stops = juce::KeyboardFocusTraverser().getAllComponents (this);
    stops.erase (std::remove_if (stops.begin(), stops.end(), [] (juce::Component* c) { return orvo::ui::isInOverlayDialog (c); }),
                 stops.end());
    return stops;
}

void CalmoraAudioProcessorEditor::moveKeyboardFocus (bool forwards)
{
    const auto stops = getKeyboardFocusOrder();
    if (stops.empty())
        return;

    // From the editor itself (after a click) the first or last control; round from the ends.
    const auto at = std::find (stops.begin(), stops.end(), getCurrentlyFocusedComponent());
    juce::Component* next = nullptr;
    if (at == stops.end())
        next = forwards ? stops.front() : stops.back();
    else if (forwards)
        next = std::next (at) == stops.end() ? stops.front() : *std::next (at);
    else
        next = at == stops.begin() ? stops.back() : *std::prev (at);
    next->grabKeyboardFocus();
}
