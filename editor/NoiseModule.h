#pragma once

#include "editor/KeyboardAccess.h"
#include "editor/LearnButtonComponent.h"
#include "editor/LookAndFeel_RQ5.h"
#include "editor/ModuleCard.h"
#include "editor/ModulePowerButton.h"
#include "editor/NoiseMonitorButton.h"
#include "editor/ReductionKnob.h"
#include "editor/SourceBox.h"
#include "editor/SpectrumFeed.h"
#include "plugin/CalmoraAudioProcessor.h"

#include <functional>

// The NOISE card and its controls: the power switch, DELTA, LEARN, the Source choice and the
// AMOUNT knob. It binds them to the processor, lays them out in card coordinates and keeps
// them current on every editor tick. The learn messages over the spectrum are not the card's.
class NoiseModule : public ModuleCard
{
public:
    NoiseModule (CalmoraAudioProcessor& processor, SpectrumFeed& feed);

    // Runs after a choice from the Source menu, which is an undo step.
    std::function<void()> onUndoStep;

    // The legacy engine has no Source choice; LEARN moves to the middle of the card.
    void setEngineMode (bool legacy);
    // One editor tick: the Source text, the card's fade, the controls that show the learn state.
    void tick();

    // The Source menu as the box shows it, and the handling of a choice from it (item id).
    juce::PopupMenu buildSourceMenu();
    void chooseSource (int itemId);

    void resized() override;

    ModulePowerButton& getPower() noexcept { return power; }
    NoiseMonitorButton& getDelta() noexcept { return delta; }
    LearnButtonComponent& getLearnButton() noexcept { return learnButton; }
    juce::Label& getSourceLabel() noexcept { return sourceLabel; }
    SourceBox& getSourceBox() noexcept { return sourceBox; }
    ReductionKnob& getAmountKnob() noexcept { return amountKnob; }

private:
    int currentSourceIndex();
    void syncSourceText();

    CalmoraAudioProcessor& processor;
    bool legacy = false;

    ModulePowerButton power { juce::Colour (LookAndFeel_RQ5::Palette::noiseAccent) };
    NoiseMonitorButton delta { "DELTA", "Noise delta" };
    LearnButtonComponent learnButton;
    juce::Label sourceLabel { {}, "SOURCE" };
    SourceBox sourceBox;
    juce::String shownSourceName;
    ReductionKnob amountKnob;

    // Space and Return open the Source menu (gone before the box).
    KeyboardAccess::Activation sourceKeys { sourceBox, KeyboardAccess::Activation::popupOf (sourceBox) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseModule)
};
