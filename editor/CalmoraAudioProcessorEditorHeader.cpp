// The header section's place on the canvas and the update banner beside it, the offer to move a
// legacy project to the second-generation engine, and the keyboard access across the sections.
#include "editor/CalmoraAudioProcessorEditor.h"

void CalmoraAudioProcessorEditor::initialiseHeader()
{
    headerSection.addTo (canvas);

    switchButton.setTooltip ("Use the new engine. The sound of this project will change.");
    switchButton.onClick = [this] { requestEngineSwitch(); };
    overlay.onClosed = [this] { repaint(); };
}

void CalmoraAudioProcessorEditor::placeUpdateNotice()
{
    // The banner comes a moment after the window opens, when the user may be reaching for a
    // control: it goes to the header's free stretch, between the header's own drawing and the
    // A/B buttons, and covers none of them.
    if (services != nullptr)
        services->getUpdateNotice().setArea (headerSection.getFreeArea());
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
        headerSection.refresh();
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
    headerSection.setHelpMenuShower (std::move (shower));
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
    headerSection.setFocusOrder (order);
    eqKeys.addTo (canvas, order + 1);
    eqKeys.onEnterPanel = [this] (int band)
    {
        eqCurve.selectBand (band);
        if (bandPanel.isVisible())
            bandPanel.getPowerButton().grabKeyboardFocus();
    };
    order += EqHandleKeys::numBands;
    for (auto* stop : std::initializer_list<juce::Component*> { &resoHandles, &dbScale, &noiseModule, &resonanceModule,
                                                                &legacyCard, &bandPanel })
        stop->setExplicitFocusOrder (++order);
    legacyCard.setTitle ("Legacy engine");

    // Pictures and texts with no action of their own are no elements for screen readers (the
    // sections leave out their own).
    for (auto* decoration : std::initializer_list<juce::Component*> { &background, &backdrop, &postSpectrum, &analyzerScale,
                                                                      &eqCurve, &learnOverlay, &eqCurve.getHandleLayer() })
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
