/*
 * Lays out the noise card and connects its controls to the processor. Changes travel two ways:
 * callbacks set in the constructor pass the user's actions on, while tick, called repeatedly by
 * the owner, brings the source name, the fade and the repaints up to date. The source parameter is
 * the only record of the choice; the box merely shows its name. Legacy mode hides the source
 * controls and moves the learn button.
 */
#include "editor/NoiseModule.h"

#include "editor/LearnSnapshot.h"
#include "plugin/ParameterLayout.h"

namespace
{
namespace Tips
{
constexpr const char* amount = "Amount: how much of the learned noise to remove";
constexpr const char* delta = "Delta: hear only what NOISE removes";
constexpr const char* source = "What you are cleaning. Sets the noise settings that suit that kind of sound.";
} // namespace Tips
} // namespace

NoiseModule::NoiseModule (CalmoraAudioProcessor& p, SpectrumFeed& feed)
    : ModuleCard ("NOISE", juce::Colour (LookAndFeel_RQ5::Palette::noiseAccent), 34), processor (p), learnButton (feed),
      amountKnob (p.getParameterTree(), ParameterIds::calmoAmount, ParameterIds::nrEnabled, "AMOUNT", false)
{
    for (auto* child :
         std::initializer_list<juce::Component*> { &power, &delta, &learnButton, &sourceLabel, &sourceBox, &amountKnob })
        addAndMakeVisible (child);

    sourceLabel.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 9.975f));
    sourceLabel.setColour (juce::Label::textColourId, juce::Colour (0xBFB4945C));
    sourceLabel.setJustificationType (juce::Justification::bottomLeft);
    // Removes the label's default border, which would indent the text from the left edge it shares
    // with the box below.
    sourceLabel.setBorderSize ({});
    sourceLabel.setInterceptsMouseClicks (false, false);
    // The Source box carries its label's name for screen readers.
    sourceLabel.setAccessible (false);

    power.setTitle ("Noise on/off");
    power.setTooltip ("Turn NOISE on or off");
    // Must be set before bind, which reports the parameter's state at once; otherwise the card
    // could start out with the wrong powered look.
    power.onStateChange = [this] (bool on) { setPowered (on); };
    power.bind (*processor.getParameterTree().getParameter (ParameterIds::nrEnabled));

    amountKnob.setTooltip (Tips::amount);

    delta.setTooltip (Tips::delta);
    // Monitoring outlives a closed window: a reopened one shows what is being heard.
    delta.setOn (processor.isNoiseMonitorOn());
    // Attached after setOn, so restoring the state above cannot write back to the processor.
    delta.onToggle = [this] (bool on) { processor.setNoiseMonitor (on); };

    sourceBox.setTitle ("Source");
    sourceBox.setTooltip (Tips::source);
    sourceBox.menuBuilder = [this] { return buildSourceMenu(); };
    sourceBox.onResult = [this] (int itemId) { chooseSource (itemId); };

    learnButton.onClick = [this] { processor.toggleLearn(); };

    // Tab order inside the card.
    int order = 0;
    // Numbering starts at 1 because JUCE takes 0 to mean that no explicit order is set.
    for (auto* stop : std::initializer_list<juce::Component*> { &power, &delta, &learnButton, &sourceBox, &amountKnob })
        stop->setExplicitFocusOrder (++order);

    syncSourceText();
}

void NoiseModule::resized()
{
    power.setBounds (8, 9, 18, 18);
    delta.setBounds (getWidth() - 74, 8, 64, 20);
    // In legacy mode the button is centred in the space below the 32 px title band: for a height
    // of 150, y is 59 + 12 = 71, so its middle lies at 91, halfway between 32 and 150.
    const int learnY = legacy ? juce::jmax (0, getHeight() - 32) / 2 + 12 : 44;
    learnButton.setBounds (14, learnY, 128, 40);
    sourceLabel.setBounds (14, learnY + 48, 128, 12);
    sourceBox.setBounds (14, learnY + 60, 128, 24);
    amountKnob.setBounds (160, 34, 84, 100);
}

void NoiseModule::setEngineMode (bool isLegacy)
{
    legacy = isLegacy;
    sourceBox.setVisible (! legacy);
    sourceLabel.setVisible (! legacy);
    // Called directly because the card's own size has not changed, so JUCE would not lay it out
    // again.
    resized();
}

void NoiseModule::tick()
{
    // Picks up source changes that were not made through this box.
    syncSourceText();
    // A card holding the keyboard focus stays lit, so the ring and its control can be seen.
    stepFade (processor.isLearnBusy() || sourceBox.isPopupActive() || hasKeyboardFocus (true));
    learnButton.repaint();
    amountKnob.repaint();
}

//==============================================================================
int NoiseModule::currentSourceIndex()
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.getParameterTree().getParameter (ParameterIds::source));
    // A missing parameter, or one of another type, reads as the first source.
    return choice != nullptr ? choice->getIndex() : 0;
}

void NoiseModule::syncSourceText()
{
    const auto& names = ParameterLayout::sourceNames();
    const auto name = names[juce::jlimit (0, names.size() - 1, currentSourceIndex())];
    // Runs on each tick, so the box is touched only when the name differs.
    if (name == shownSourceName)
        return;
    shownSourceName = name;
    sourceBox.setText (name, juce::dontSendNotification);
}

juce::PopupMenu NoiseModule::buildSourceMenu()
{
    juce::PopupMenu menu;
    const auto& names = ParameterLayout::sourceNames();
    const int current = currentSourceIndex();
    // Item ids are the index plus one, since JUCE popup menus reserve 0 for no selection.
    // chooseSource subtracts it again: id 3 is index 2.
    for (int index = 0; index < names.size(); ++index)
        menu.addItem (index + 1, names[index], true, index == current);
    return menu;
}

void NoiseModule::chooseSource (int itemId)
{
    const int index = juce::jlimit (0, ParameterLayout::sourceNames().size() - 1, itemId - 1);
    // Picking the source already in use does not select it again in the processor.
    if (index != currentSourceIndex())
        processor.selectSource (index);
    syncSourceText();
    // The history buttons show the step at once, not a tick later.
    if (onUndoStep != nullptr)
        onUndoStep();
}
