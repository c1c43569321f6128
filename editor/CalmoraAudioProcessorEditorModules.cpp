// The module cards: LEARN with its messages, the NOISE and RESONANCE controls, the Source
// choice, the legacy notice, and the grooves behind the header's button groups.
#include "editor/CalmoraAudioProcessorEditor.h"

#include "plugin/ParameterLayout.h"

namespace
{
namespace Tips
{
constexpr const char* amount = "Amount: how much of the learned noise to remove";
constexpr const char* depth = "Depth: the most RESONANCE can cut at one frequency";
constexpr const char* legacyAmount = "Amount: how strongly RESONANCE smooths out ringing frequencies";
constexpr const char* focus = "Focus: lower tames short, harsh peaks. Higher tames ringing that lasts.";
constexpr const char* sharpness =
    "Sharpness: higher makes narrow cuts at the ringing frequency. Lower makes wider, gentler cuts.";
constexpr const char* noiseDelta = "Delta: hear only what NOISE removes";
constexpr const char* resonanceDelta = "Delta: hear only what RESONANCE removes";
constexpr const char* source = "What you are cleaning. Sets the noise settings that suit that kind of sound.";
} // namespace Tips

// Alpha of the controls the legacy engine has no use for.
constexpr float legacyDimmedAlpha = 0.35f;
} // namespace

CalmoraAudioProcessorEditor::ModuleControls CalmoraAudioProcessorEditor::getModuleControls() noexcept
{
    return { noiseCard,     resonanceCard, legacyCard,     amountKnob,  resonanceKnob,  focusKnob,
             sharpnessKnob, noisePower,    resonancePower, noiseDelta,  resonanceDelta, learnButton,
             learnOverlay,  sourceBox,     sourceLabel,    legacyLabel, abGroove,       historyGroove };
}

void CalmoraAudioProcessorEditor::setUpModules()
{
    // Above the spectrum layers; the message bar over the cards; the grooves under the header's buttons.
    for (auto* card : { &noiseCard, &resonanceCard, &legacyCard })
        canvas.addAndMakeVisible (card);
    canvas.addAndMakeVisible (learnOverlay);
    for (auto* groove : { &abGroove, &historyGroove })
    {
        canvas.addAndMakeVisible (groove);
        groove->setBufferedToImage (true);
    }

    for (auto* child : std::initializer_list<juce::Component*> { &noisePower, &noiseDelta, &learnButton, &sourceLabel, &sourceBox,
                                                                 &amountKnob })
        noiseCard.addAndMakeVisible (child);
    for (auto* child :
         std::initializer_list<juce::Component*> { &resonancePower, &resonanceDelta, &resonanceKnob, &focusKnob, &sharpnessKnob })
        resonanceCard.addAndMakeVisible (child);
    legacyCard.addAndMakeVisible (legacyLabel);

    sourceLabel.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 9.975f));
    sourceLabel.setColour (juce::Label::textColourId, juce::Colour (0xBFB4945C));
    sourceLabel.setJustificationType (juce::Justification::bottomLeft);
    sourceLabel.setBorderSize ({});
    sourceLabel.setInterceptsMouseClicks (false, false);
    legacyLabel.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 12.075f));
    legacyLabel.setColour (juce::Label::textColourId, juce::Colour (LookAndFeel_RQ5::Palette::warningOrange));
    legacyLabel.setJustificationType (juce::Justification::centred);

    auto& tree = processor.getParameterTree();
    noisePower.setTitle ("Noise on/off");
    noisePower.setTooltip ("Turn NOISE on or off");
    noisePower.onStateChange = [this] (bool on) { noiseCard.setPowered (on); };
    noisePower.bind (*tree.getParameter (ParameterIds::nrEnabled));
    resonancePower.setTitle ("Resonance on/off");
    resonancePower.setTooltip ("Turn RESONANCE on or off");
    resonancePower.onStateChange = [this] (bool on) { resonanceCard.setPowered (on); };

    amountKnob.setTooltip (Tips::amount);
    focusKnob.setTooltip (Tips::focus);
    sharpnessKnob.setTooltip (Tips::sharpness);

    noiseDelta.setTooltip (Tips::noiseDelta);
    resonanceDelta.setTooltip (Tips::resonanceDelta);
    // Monitoring outlives a closed window: a reopened one shows what is being heard.
    noiseDelta.setOn (isNoiseDeltaOn());
    resonanceDelta.setOn (processor.isResonanceMonitorOn());
    noiseDelta.onToggle = [this] (bool on) { setNoiseDelta (on); };
    resonanceDelta.onToggle = [this] (bool on) { setResonanceDelta (on); };

    sourceBox.setTitle ("Source");
    sourceBox.setTooltip (Tips::source);
    sourceBox.menuBuilder = [this] { return buildSourceMenu(); };
    sourceBox.onResult = [this] (int itemId) { chooseSource (itemId); };

    learnButton.onClick = [this] { processor.toggleLearn(); };

    syncSourceText();
    feed.learn = LearnSnapshot::of (processor);
    learnOverlay.startFrom (isLegacy() ? 0 : (processor.isLearnPending() ? LearnSnapshot::resultRunning : feed.learn.result));
}

void CalmoraAudioProcessorEditor::layOutModules()
{
    const bool legacy = isLegacy();

    // The card row is centred: 566 units from 189, or with the legacy card 738 units from 103.
    noiseCard.setBounds (legacy ? 103 : 189, 389, 258, 136);
    resonanceCard.setBounds (noiseCard.getRight() + 12, 389, 296, 136);
    legacyCard.setBounds (resonanceCard.getRight() + 12, 389, legacy ? 160 : 0, 136);
    learnOverlay.setBounds (40, 63, 865, 24);

    // The header's button groups run leftwards from the right edge, or from the Quality box.
    int x = legacy ? designWidth - 16 : 801;
    historyGroove.setBounds (ButtonGroove::layOutGroup (x, { 32, 32 }));
    x -= 10;
    abGroove.setBounds (ButtonGroove::layOutGroup (x, { 40, 28, 28 }));

    const int noiseWidth = noiseCard.getWidth();
    noisePower.setBounds (8, 9, 18, 18);
    noiseDelta.setBounds (noiseWidth - 74, 8, 64, 20);
    const int learnY = legacy ? juce::jmax (0, noiseCard.getHeight() - 32) / 2 + 12 : 44;
    learnButton.setBounds (14, learnY, 128, 40);
    sourceLabel.setBounds (14, learnY + 48, 128, 12);
    sourceBox.setBounds (14, learnY + 60, 128, 24);
    amountKnob.setBounds (160, 34, 84, 100);

    resonancePower.setBounds (8, 9, 18, 18);
    resonanceDelta.setBounds (resonanceCard.getWidth() - 74, 8, 64, 20);
    for (auto [i, knob] : { std::pair { 0, &resonanceKnob }, std::pair { 1, &focusKnob }, std::pair { 2, &sharpnessKnob } })
        knob->setBounds (14 + 92 * i, 34, 84, 100);

    const int middle = juce::jmax (0, legacyCard.getHeight()) / 2, width = legacyCard.getWidth();
    legacyLabel.setBounds (0, middle - 23, juce::jmax (0, width - 20) + 20, 16);
}

void CalmoraAudioProcessorEditor::applyEngineModeToModules (bool legacy)
{
    for (auto* control : std::initializer_list<juce::Component*> { &focusKnob, &sharpnessKnob, &resonanceDelta })
    {
        control->setEnabled (! legacy);
        control->setAlpha (legacy ? legacyDimmedAlpha : 1.0f);
    }
    sourceBox.setVisible (! legacy);
    sourceLabel.setVisible (! legacy);

    // The legacy engine has no resonance delta; one left on would keep the second generation
    // monitoring after a switch back.
    if (legacy && resonanceDelta.isOn())
    {
        resonanceDelta.setOn (false);
        writeResonanceMonitor (false);
    }

    legacyLabel.setVisible (legacy);
    legacyCard.setVisible (legacy);
}

void CalmoraAudioProcessorEditor::refreshResonanceBinding()
{
    const int generation = processor.getDspVersion();
    if (generation == boundResonanceGeneration)
        return;
    boundResonanceGeneration = generation;

    const bool legacy = generation == 1;
    resonanceKnob.rebind (legacy ? ParameterIds::resoAmount : ParameterIds::rsDepth,
                          legacy ? ParameterIds::resoEnabled : ParameterIds::rsOn,
                          legacy ? ReductionKnob::percentText : ReductionKnob::parameterText);
    resonanceKnob.setCaption (legacy ? "AMOUNT" : "DEPTH");
    resonanceKnob.setTooltip (legacy ? Tips::legacyAmount : Tips::depth);
    resonancePower.bind (*processor.getParameterTree().getParameter (legacy ? ParameterIds::resoEnabled : ParameterIds::rsOn));
    resoHandles.setLegacyMode (legacy);
}

void CalmoraAudioProcessorEditor::refreshModuleCards()
{
    syncSourceText();
    // A card holding the keyboard focus stays lit, so the ring and its control can be seen.
    noiseCard.stepFade (processor.isLearnBusy() || sourceBox.isPopupActive() || noiseCard.hasKeyboardFocus (true));
    resonanceCard.stepFade (resonanceCard.hasKeyboardFocus (true));
    legacyCard.stepFade (true);
    // Hovering the RESONANCE card shows the range its knobs act on (the handles repaint only
    // when this changes).
    resoHandles.setCardHovered (resonanceCard.isVisible() && resonanceCard.isHovered());
}

void CalmoraAudioProcessorEditor::followLearn()
{
    feed.learn = LearnSnapshot::of (processor);
    learnOverlay.follow (feed.learn, ! isLegacy() && processor.isLearnPending());

    learnButton.repaint();
    for (auto* knob : { &amountKnob, &resonanceKnob, &focusKnob, &sharpnessKnob })
        knob->repaint();
}

//==============================================================================
void CalmoraAudioProcessorEditor::setNoiseDelta (bool on)
{
    if (on && resonanceDelta.isOn())
    {
        resonanceDelta.setOn (false);
        writeResonanceMonitor (false);
    }
    writeNoiseMonitor (on);
}

void CalmoraAudioProcessorEditor::setResonanceDelta (bool on)
{
    if (on && noiseDelta.isOn())
    {
        noiseDelta.setOn (false);
        writeNoiseMonitor (false);
    }
    writeResonanceMonitor (on);
}

void CalmoraAudioProcessorEditor::writeNoiseMonitor (bool on)
{
    processor.setNoiseMonitor (on);
}

void CalmoraAudioProcessorEditor::writeResonanceMonitor (bool on)
{
    processor.setResonanceMonitor (on);
}

//==============================================================================
int CalmoraAudioProcessorEditor::currentSourceIndex()
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.getParameterTree().getParameter (ParameterIds::source));
    return choice != nullptr ? choice->getIndex() : 0;
}

void CalmoraAudioProcessorEditor::syncSourceText()
{
    const auto& names = ParameterLayout::sourceNames();
    const auto name = names[juce::jlimit (0, names.size() - 1, currentSourceIndex())];
    if (name == shownSourceName)
        return;
    shownSourceName = name;
    sourceBox.setText (name, juce::dontSendNotification);
}

juce::PopupMenu CalmoraAudioProcessorEditor::buildSourceMenu()
{
    juce::PopupMenu menu;
    const auto& names = ParameterLayout::sourceNames();
    const int current = currentSourceIndex();
    for (int index = 0; index < names.size(); ++index)
        menu.addItem (index + 1, names[index], true, index == current);
    return menu;
}

void CalmoraAudioProcessorEditor::chooseSource (int itemId)
{
    const int index = juce::jlimit (0, ParameterLayout::sourceNames().size() - 1, itemId - 1);
    if (index != currentSourceIndex())
        processor.selectSource (index);
    syncSourceText();
    // The choice is an undo step: the history buttons show it at once, not a tick later.
    refreshHeaderButtons();
}
