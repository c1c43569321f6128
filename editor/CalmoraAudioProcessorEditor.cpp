#include "editor/CalmoraAudioProcessorEditor.h"

#include "plugin/ParameterTable.h"

CalmoraAudioProcessorEditor::CalmoraAudioProcessorEditor (CalmoraAudioProcessor& p, orvo::ui::UiSettingsOpener opener,
                                                          EditorServices::Options servicesOptions)
    : juce::AudioProcessorEditor (p), processor (p), eqCurve (p.getParameterTree()), resoHandles (p.getParameterTree()),
      bandPanel (p.getParameterTree()), eqParams (p.getParameterTree()), settings (std::move (opener)),
      sizeKeeper (designWidth, designHeight, minWidth, maxWidth, settings)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (canvas);

    // Bottom to top.
    for (auto* child : std::initializer_list<juce::Component*> { &background, &backdrop, &postSpectrum, &analyzerScale, &dbScale,
                                                                 &header, &qualityBox })
        canvas.addAndMakeVisible (child);

    // The static layers are drawn once into images, not at 30 Hz.
    for (auto* buffered : std::initializer_list<juce::Component*> { &analyzerScale, &dbScale, &qualityBox })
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

    if (auto* quality =
            dynamic_cast<juce::AudioParameterChoice*> (processor.getParameterTree().getParameter (ParameterIds::quality)))
        qualityBox.addItemList (quality->choices, 1);
    qualityAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (
        *processor.getParameterTree().getParameter (ParameterIds::quality), qualityBox);
    qualityBox.setTitle ("Quality");
    qualityBox.setTooltip (
        "High Quality removes noise more cleanly. Low Latency adds less delay for monitoring while recording.");

    initialiseHeader();
    setUpModules();

    // The top layers, bottom to top: the cards (the switch button on the legacy card), the
    // header band, the message bar, the Quality box, the grooves and the header's buttons.
    legacyCard.addAndMakeVisible (switchButton);
    for (auto* child :
         std::initializer_list<juce::Component*> { &header, &learnOverlay, &qualityBox, &abGroove, &historyGroove, &slotAButton,
                                                   &slotBButton, &copySlotButton, &undoButton, &redoButton })
        child->toFront (false);

    setWantsKeyboardFocus (true);
    canvas.addMouseListener (this, true);

    refreshHeaderButtons();
    loadSpectrumRange();
    refreshResonanceBinding();
    refreshEngineMode();
    services = std::make_unique<EditorServices> (canvas, processor, std::move (servicesOptions));
    // The header's help button shows the services' menu: feedback form, manual, support page.
    setHelpMenuShower ([this] (juce::Component& anchor, juce::Rectangle<int> area) { services->showHelpMenu (anchor, area); });
    sizeKeeper.attach (*this);
    startTimer (timerPeriodMs);
}

CalmoraAudioProcessorEditor::~CalmoraAudioProcessorEditor()
{
    stopTimer();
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

    if (! isLegacy())
        qualityBox.setBounds (811, 7, 118, 22);

    layoutHeader();
    layOutModules();
    eqCurve.setBounds (0, 0, designWidth, designHeight);
    resoHandles.setBounds (0, 0, designWidth, designHeight);
    bandPanel.showBand (eqCurve.getSelectedBand(), eqCurve.getBounds());
}

bool CalmoraAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCtrlDown())
        return false;

    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    const bool shift = key.getModifiers().isShiftDown();
    if (code != 'Z' && code != 'Y')
        return false;

    processor.undoOrRedo (code == 'Z' && ! shift);
    refreshHeaderButtons();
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
    refreshHeaderButtons();
    refreshModuleCards();
    updateSpectrumFeed();
    followLearn();
    postSpectrum.tick();

    resoHandles.update();
    if (eqParams.pollChanged())
    {
        eqCurve.repaint();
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

    qualityBox.setVisible (generation != 1);
    switchButton.setVisible (generation == 1);
    applyEngineModeToModules (generation == 1);
    resized();
}

bool CalmoraAudioProcessorEditor::isNoiseDeltaOn()
{
    return isLegacy() ? processor.getLegacyEngine (0).noiseMonitor.load() : processor.getEngine (0).noiseMonitor.load();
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
    feed.update (copied ? &copiedSpectra : nullptr, &eqParams.response (rate), isNoiseDeltaOn());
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
