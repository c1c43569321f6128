// The module cards' placing: the NOISE and RESONANCE sections, the legacy card with its notice
// and switch button, and the learn messages over the spectrum.
#include "editor/CalmoraAudioProcessorEditor.h"

CalmoraAudioProcessorEditor::ModuleControls CalmoraAudioProcessorEditor::getModuleControls() noexcept
{
    return { noiseModule,
             resonanceModule,
             legacyCard,
             noiseModule.getAmountKnob(),
             resonanceModule.getDepthKnob(),
             resonanceModule.getFocusKnob(),
             resonanceModule.getSharpnessKnob(),
             noiseModule.getPower(),
             resonanceModule.getPower(),
             noiseModule.getDelta(),
             resonanceModule.getDelta(),
             noiseModule.getLearnButton(),
             learnOverlay,
             noiseModule.getSourceBox(),
             noiseModule.getSourceLabel(),
             legacyLabel,
             headerSection.getSlotGroove(),
             headerSection.getHistoryGroove() };
}

void CalmoraAudioProcessorEditor::setUpModules()
{
    // Above the spectrum layers; the message bar over the cards.
    for (auto* card : std::initializer_list<juce::Component*> { &noiseModule, &resonanceModule, &legacyCard })
        canvas.addAndMakeVisible (card);
    canvas.addAndMakeVisible (learnOverlay);

    legacyCard.addAndMakeVisible (legacyLabel);
    legacyCard.addAndMakeVisible (switchButton);
    legacyLabel.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 12.075f));
    legacyLabel.setColour (juce::Label::textColourId, juce::Colour (LookAndFeel_RQ5::Palette::warningOrange));
    legacyLabel.setJustificationType (juce::Justification::centred);

    // One delta is heard at a time: turning one on turns the other off first.
    noiseModule.getDelta().onTurningOn = [this] { resonanceModule.getDelta().switchOff(); };
    resonanceModule.getDelta().onTurningOn = [this] { noiseModule.getDelta().switchOff(); };
    noiseModule.onUndoStep = [this] { headerSection.refresh(); };

    feed.learn = LearnSnapshot::of (processor);
    learnOverlay.startFrom (isLegacy() ? 0 : (processor.isLearnPending() ? LearnSnapshot::resultRunning : feed.learn.result));
}

void CalmoraAudioProcessorEditor::layOutModules()
{
    const bool legacy = isLegacy();

    // The card row is centred: 566 units from 189, or with the legacy card 738 units from 103.
    noiseModule.setBounds (legacy ? 103 : 189, 389, 258, 136);
    resonanceModule.setBounds (noiseModule.getRight() + 12, 389, 296, 136);
    legacyCard.setBounds (resonanceModule.getRight() + 12, 389, legacy ? 160 : 0, 136);
    learnOverlay.setBounds (40, 63, 865, 24);

    const int middle = juce::jmax (0, legacyCard.getHeight()) / 2, width = legacyCard.getWidth();
    legacyLabel.setBounds (0, middle - 23, juce::jmax (0, width - 20) + 20, 16);
    // Centred below the notice on the legacy card (160 × 136 in legacy mode).
    constexpr int cardWidth = 160, cardHeight = 136;
    switchButton.setBounds (10, cardHeight / 2 - 3, cardWidth - 20, 26);
}

void CalmoraAudioProcessorEditor::applyEngineModeToModules (bool legacy)
{
    noiseModule.setEngineMode (legacy);
    resonanceModule.setEngineMode (legacy);
    legacyLabel.setVisible (legacy);
    legacyCard.setVisible (legacy);
}

void CalmoraAudioProcessorEditor::refreshResonanceBinding()
{
    const int generation = processor.getDspVersion();
    if (resonanceModule.bindToEngine (generation))
        resoHandles.setLegacyMode (generation == 1);
}

void CalmoraAudioProcessorEditor::tickModules()
{
    noiseModule.tick();
    resonanceModule.tick();
    legacyCard.stepFade (true);
    // Hovering the RESONANCE card shows the range its knobs act on (the handles repaint only
    // when this changes).
    resoHandles.setCardHovered (resonanceModule.isVisible() && resonanceModule.isHovered());
}

void CalmoraAudioProcessorEditor::followLearn()
{
    feed.learn = LearnSnapshot::of (processor);
    learnOverlay.follow (feed.learn, ! isLegacy() && processor.isLearnPending());
}
