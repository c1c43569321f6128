#pragma once

#include "editor/LookAndFeel_RQ5.h"
#include "editor/ModuleCard.h"
#include "editor/ModulePowerButton.h"
#include "editor/NoiseMonitorButton.h"
#include "editor/ReductionKnob.h"
#include "plugin/CalmoraAudioProcessor.h"

// The RESONANCE card and its controls: the power switch, DELTA and the DEPTH, FOCUS and
// SHARPNESS knobs. On the legacy engine the first knob and the power switch act on the legacy
// resonance parameters (the knob reads AMOUNT) and the rest are dimmed.
class ResonanceModule : public ModuleCard
{
public:
    explicit ResonanceModule (CalmoraAudioProcessor& processor);

    // Binds the first knob and the power switch to the parameters of the engine generation;
    // returns whether they changed (false when already bound to that generation).
    bool bindToEngine (int generation);
    // Dims what the legacy engine has no use for; its resonance delta goes off.
    void setEngineMode (bool legacy);
    // One editor tick: the card's fade and the knobs.
    void tick();

    void resized() override;

    ModulePowerButton& getPower() noexcept { return power; }
    NoiseMonitorButton& getDelta() noexcept { return delta; }
    ReductionKnob& getDepthKnob() noexcept { return depthKnob; }
    ReductionKnob& getFocusKnob() noexcept { return focusKnob; }
    ReductionKnob& getSharpnessKnob() noexcept { return sharpnessKnob; }

private:
    CalmoraAudioProcessor& processor;
    // 0 matches no engine generation, so the first binding always runs.
    int boundGeneration = 0;

    ModulePowerButton power { juce::Colour (LookAndFeel_RQ5::Palette::resonanceAccent) };
    NoiseMonitorButton delta { "DELTA", "Resonance delta" };
    ReductionKnob depthKnob, focusKnob, sharpnessKnob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResonanceModule)
};
