#include "editor/ResonanceModule.h"

#include "plugin/ParameterTable.h"

namespace
{
namespace Tips
{
constexpr const char* depth = "Depth: the most RESONANCE can cut at one frequency";
constexpr const char* legacyAmount = "Amount: how strongly RESONANCE smooths out ringing frequencies";
constexpr const char* focus = "Focus: lower tames short, harsh peaks. Higher tames ringing that lasts.";
constexpr const char* sharpness =
    "Sharpness: higher makes narrow cuts at the ringing frequency. Lower makes wider, gentler cuts.";
constexpr const char* delta = "Delta: hear only what RESONANCE removes";
} // namespace Tips

// Alpha of the controls the legacy engine has no use for.
constexpr float legacyDimmedAlpha = 0.35f;
} // namespace

ResonanceModule::ResonanceModule (CalmoraAudioProcessor& p)
    : ModuleCard ("RESONANCE", juce::Colour (LookAndFeel_RQ5::Palette::resonanceAccent), 34), processor (p),
      depthKnob (p.getParameterTree(), ParameterIds::rsDepth, ParameterIds::rsOn, "DEPTH", true, ReductionKnob::parameterText),
      focusKnob (p.getParameterTree(), ParameterIds::rsFocus, ParameterIds::rsOn, "FOCUS", true, ReductionKnob::parameterText),
      sharpnessKnob (p.getParameterTree(), ParameterIds::rsSharp, ParameterIds::rsOn, "SHARPNESS", true,
                     ReductionKnob::parameterText)
{
    for (auto* child : std::initializer_list<juce::Component*> { &power, &delta, &depthKnob, &focusKnob, &sharpnessKnob })
        addAndMakeVisible (child);

    power.setTitle ("Resonance on/off");
    power.setTooltip ("Turn RESONANCE on or off");
    power.onStateChange = [this] (bool on) { setPowered (on); };

    focusKnob.setTooltip (Tips::focus);
    sharpnessKnob.setTooltip (Tips::sharpness);

    delta.setTooltip (Tips::delta);
    // Monitoring outlives a closed window: a reopened one shows what is being heard.
    delta.setOn (processor.isResonanceMonitorOn());
    delta.onToggle = [this] (bool on) { processor.setResonanceMonitor (on); };

    // Tab order inside the card.
    int order = 0;
    for (auto* stop : std::initializer_list<juce::Component*> { &power, &delta, &depthKnob, &focusKnob, &sharpnessKnob })
        stop->setExplicitFocusOrder (++order);
}

void ResonanceModule::resized()
{
    power.setBounds (8, 9, 18, 18);
    delta.setBounds (getWidth() - 74, 8, 64, 20);
    for (auto [i, knob] : { std::pair { 0, &depthKnob }, std::pair { 1, &focusKnob }, std::pair { 2, &sharpnessKnob } })
        knob->setBounds (14 + 92 * i, 34, 84, 100);
}

bool ResonanceModule::bindToEngine (int generation)
{
    if (generation == boundGeneration)
        return false;
    boundGeneration = generation;

    const bool legacy = generation == 1;
    depthKnob.rebind (legacy ? ParameterIds::resoAmount : ParameterIds::rsDepth,
                      legacy ? ParameterIds::resoEnabled : ParameterIds::rsOn,
                      legacy ? ReductionKnob::percentText : ReductionKnob::parameterText);
    depthKnob.setCaption (legacy ? "AMOUNT" : "DEPTH");
    depthKnob.setTooltip (legacy ? Tips::legacyAmount : Tips::depth);
    power.bind (*processor.getParameterTree().getParameter (legacy ? ParameterIds::resoEnabled : ParameterIds::rsOn));
    return true;
}

void ResonanceModule::setEngineMode (bool legacy)
{
    for (auto* control : std::initializer_list<juce::Component*> { &focusKnob, &sharpnessKnob, &delta })
    {
        control->setEnabled (! legacy);
        control->setAlpha (legacy ? legacyDimmedAlpha : 1.0f);
    }
    // The legacy engine has no resonance delta; one left on would keep the second generation
    // monitoring after a switch back.
    if (legacy)
        delta.switchOff();
}

void ResonanceModule::tick()
{
    // A card holding the keyboard focus stays lit, so the ring and its control can be seen.
    stepFade (hasKeyboardFocus (true));
    for (auto* knob : { &depthKnob, &focusKnob, &sharpnessKnob })
        knob->repaint();
}
