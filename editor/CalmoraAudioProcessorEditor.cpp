#include "editor/CalmoraAudioProcessorEditor.h"

CalmoraAudioProcessorEditor::CalmoraAudioProcessorEditor (CalmoraAudioProcessor& p, orvo::ui::UiSettingsOpener opener,
                                                          EditorServices::Options servicesOptions)
    : juce::AudioProcessorEditor (p), processor (p), eqCurve (p.getParameterTree()), resoHandles (p.getParameterTree()),
      bandPanel (p.getParameterTree()), eqParams (p.getParameterTree()), settings (std::move (opener)),
      sizeKeeper (designWidth, designHeight, minWidth, maxWidth, settings)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (canvas);

    // Bottom to top.
    for (auto* child :
         std::initializer_list<juce::Component*> { &background, &backdrop, &postSpectrum, &analyzerScale, &dbScale })
        canvas.addAndMakeVisible (child);

    // The static layers are drawn once into images, not at 30 Hz.
    for (auto* buffered : std::initializer_list<juce::Component*> { &analyzerScale, &dbScale })
        buffered->setBufferedToImage (true);

    dbScale.setPlotTop (69.0f);
    dbScale.setPlotBottom (540.0f);
    dbScale.onRangeChange = [this]
    {
        postSpectrum.markDirty();
        postSpectrum.repaint();
        rangeSaveCountdown = rangeSaveTicks;
    };

    // The EQ curve and resonance range above the scales, the band panel above the dB scale.
    canvas.addAndMakeVisible (eqCurve, canvas.getIndexOfChildComponent (&analyzerScale) + 1);
    canvas.addAndMakeVisible (resoHandles, canvas.getIndexOfChildComponent (&eqCurve) + 1);
    canvas.addChildComponent (bandPanel, canvas.getIndexOfChildComponent (&dbScale) + 1);
    for (auto* buffered : std::initializer_list<juce::Component*> { &eqCurve, &resoHandles, &bandPanel })
        buffered->setBufferedToImage (true);
    eqCurve.onBandSelected = [this] (int band) { bandPanel.showBand (band, eqCurve.getBounds()); };
    eqCurve.setSampleRate (processor.getStoredSampleRate());

    // The top layers, bottom to top: the cards (the switch button on the legacy card), the
    // message bar, then the header section: its band, the Quality box, the grooves and the
    // buttons.
    setUpModules();
    initialiseHeader();

    setWantsKeyboardFocus (true);
    canvas.addMouseListener (this, true);
    setUpKeyboardAccess();

    headerSection.refresh();
    loadSpectrumRange();
    refreshResonanceBinding();
    refreshEngineMode();
    services = std::make_unique<EditorServices> (canvas, processor, std::move (servicesOptions));
    // The EQ handles over everything, the update notice included, so that a handle stays in
    // reach wherever its band is; only dialogs (and tips) come above them.
    auto& handleLayer = eqCurve.getHandleLayer();
    canvas.addAndMakeVisible (handleLayer);
    handleLayer.setBufferedToImage (true);
    handleLayer.setBounds (eqCurve.getBounds());
    // The header's help button shows the services' menu: feedback form, manual, support page.
    setHelpMenuShower ([this] (juce::Component& anchor, juce::Rectangle<int> area) { services->showHelpMenu (anchor, area); });
    placeUpdateNotice();
    sizeKeeper.attach (*this);
    // The corner resizer is the mouse's: no element for screen readers.
    if (resizableCorner != nullptr)
        resizableCorner->setAccessible (false);
    startTimer (timerPeriodMs);
}

CalmoraAudioProcessorEditor::~CalmoraAudioProcessorEditor()
{
    stopTimer();
    // A menu still open (help, Source, Quality) draws with this look-and-feel, which goes with
    // the window: it closes now instead of on its next timer tick. Menus are modal, so an open
    // one that uses it is the only menu open in the process.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != this && &window->getLookAndFeel() == &lookAndFeel)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            break;
        }
    // The notice and an open feedback form are children of the canvas: they go first.
    services.reset();
    canvas.removeMouseListener (this);
    setLookAndFeel (nullptr);
    sizeKeeper.saveWidth (getWidth());
    // A range changed in the last half second before closing would otherwise be lost.
    if (rangeSaveCountdown > 0)
        saveSpectrumRange();
}

//==============================================================================
void CalmoraAudioProcessorEditor::resized()
{
    canvas.setBounds (0, 0, designWidth, designHeight);
    // At width 0 (the constructor's first layout, a host minimising the window) a scale of 0
    // would have no inverse and break every coordinate conversion: keep the last one.
    if (getWidth() > 0)
    {
        const float scale = (float) getWidth() / (float) designWidth;
        canvas.setTransform (juce::AffineTransform::scale (scale, scale));
    }

    for (auto* layer :
         std::initializer_list<juce::Component*> { &background, &backdrop, &postSpectrum, &analyzerScale, &dbScale })
        layer->setBounds (0, 0, designWidth, designHeight);

    headerSection.layOut (designWidth);
    if (auto* dialog = overlay.current())
        dialog->setBounds (0, 0, designWidth, designHeight);
    placeUpdateNotice();
    layOutModules();
    eqCurve.setBounds (0, 0, designWidth, designHeight);
    eqCurve.getHandleLayer().setBounds (eqCurve.getBounds());
    eqKeys.place();
    resoHandles.setBounds (0, 0, designWidth, designHeight);
    bandPanel.showBand (eqCurve.getSelectedBand(), eqCurve.getBounds());
}

bool CalmoraAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::tabKey) && ! KeyboardAccess::hasShortcutModifier (key))
    {
        // An open dialog keeps its own Tab order.
        if (orvo::ui::isInOverlayDialog (getCurrentlyFocusedComponent()))
            return false;
        moveKeyboardFocus (! key.getModifiers().isShiftDown());
        return true;
    }

    if (! key.getModifiers().isCtrlDown())
        return false;

    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    const bool shift = key.getModifiers().isShiftDown();
    if (code != 'Z' && code != 'Y')
        return false;

    processor.undoOrRedo (code == 'Z' && ! shift);
    headerSection.refresh();
    return true;
}

void CalmoraAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    // After any click the shortcuts work, except that a text field keeps the focus it took and
    // an open dialog keeps the keyboard (its keys must not reach the processor or the host).
    if (dynamic_cast<juce::TextEditor*> (event.originalComponent) == nullptr
        && ! orvo::ui::isInOverlayDialog (event.originalComponent))
        grabKeyboardFocus();
}

//==============================================================================
void CalmoraAudioProcessorEditor::timerCallback()
{
    refreshResonanceBinding();
    refreshEngineMode();
    headerSection.refresh();
    tickModules();
    updateSpectrumFeed();
    followLearn();
    postSpectrum.tick();

    resoHandles.update();
    if (eqParams.pollChanged())
    {
        eqKeys.place();
        eqCurve.redraw();
        if (bandPanel.isVisible())
            bandPanel.repaint();
    }

    if (rangeSaveCountdown > 0 && --rangeSaveCountdown == 0)
        saveSpectrumRange();
}

void CalmoraAudioProcessorEditor::refreshEngineMode()
{
    const int generation = processor.getDspVersion();
    if (generation == shownEngineGeneration)
        return;
    shownEngineGeneration = generation;

    headerSection.setEngineMode (generation == 1);
    switchButton.setVisible (generation == 1);
    applyEngineModeToModules (generation == 1);
    resized();
}

void CalmoraAudioProcessorEditor::updateSpectrumFeed()
{
    const double rate = processor.getStoredSampleRate();
    postSpectrum.setSampleRate ((float) rate);

    // More frames than arrive between two ticks: the data keeps flowing while the editor is
    // open and stops soon after it closes.
    processor.requestDisplayFrames();
    const bool copied = processor.copyDisplaySpectra (copiedSpectra);
    eqCurve.setSampleRate (rate);
    feed.update (copied ? &copiedSpectra : nullptr, &eqParams.response (rate), processor.isNoiseMonitorOn());
}

//==============================================================================
DisplayDbRange CalmoraAudioProcessorEditor::readSpectrumRange (const juce::PropertiesFile& file)
{
    return DisplayDbRange::fromStored (file.getDoubleValue (spectrumTopKey, DisplayDbRange::defaultTop),
                                       file.getDoubleValue (spectrumBottomKey, DisplayDbRange::defaultBottom));
}

void CalmoraAudioProcessorEditor::loadSpectrumRange()
{
    displayRange = readSpectrumRange (*settings.open());
}

void CalmoraAudioProcessorEditor::saveSpectrumRange()
{
    settings.write (
        [this] (juce::PropertiesFile& file)
        {
            file.setValue (spectrumTopKey, (double) displayRange.top);
            file.setValue (spectrumBottomKey, (double) displayRange.bottom);
        });
}
