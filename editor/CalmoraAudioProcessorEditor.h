#pragma once

#include "editor/AnalyzerScaleComponent.h"
#include "editor/ButtonGroove.h"
#include "editor/DisplayDbRange.h"
#include "editor/EQCurveComponent.h"
#include "editor/EditorBackground.h"
#include "editor/EditorSizeKeeper.h"
#include "editor/EqBandPanel.h"
#include "editor/EqParamCache.h"
#include "editor/EqResponse.h"
#include "editor/HeaderComponent.h"
#include "editor/LearnButtonComponent.h"
#include "editor/LearnStatusOverlay.h"
#include "editor/LookAndFeel_RQ5.h"
#include "editor/ModuleCard.h"
#include "editor/ModulePowerButton.h"
#include "editor/NoiseMonitorButton.h"
#include "editor/PostSpectrumComponent.h"
#include "editor/ReductionKnob.h"
#include "editor/ResoRangeHandles.h"
#include "editor/SourceBox.h"
#include "editor/SpectrumBackdrop.h"
#include "editor/SpectrumDbScale.h"
#include "editor/SpectrumFeed.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "services/EditorServices.h"
#include "ui/DelayedTooltipWindow.h"
#include "ui/HistoryButton.h"
#include "ui/OverlaySlot.h"
#include "ui/RQ5ConfirmDialog.h"
#include "ui/UiSettingsOpener.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in window. Everything is laid out on one 945 × 560 design canvas, the editor's
// only child besides the host's corner resizer, which one affine transform scales to the
// window; nothing inside ever sees the real window size. A 33 ms timer polls the processor for
// display data and for what is not a parameter (the engine generation).
class CalmoraAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int designWidth = 945, designHeight = 560;
    static constexpr int minWidth = 756, maxWidth = 1280;
    static constexpr int timerPeriodMs = 33;
    // Ticks between the last change of the spectrum range and its save (about half a second).
    static constexpr int rangeSaveTicks = 15;

    static constexpr const char* spectrumTopKey = "spectrumTopDb";
    static constexpr const char* spectrumBottomKey = "spectrumBottomDb";

    // The spectrum range the settings hold, as a newly opened editor shows it.
    static DisplayDbRange readSpectrumRange (const juce::PropertiesFile& file);

    // `settings` is where the window width and spectrum range are kept between openings;
    // `services` replaces parts of the online services (tests and snapshots stay offline).
    explicit CalmoraAudioProcessorEditor (CalmoraAudioProcessor& processor,
                                          orvo::ui::UiSettingsOpener settings = orvo::ui::UiSettingsOpener(),
                                          EditorServices::Options services = {});
    ~CalmoraAudioProcessorEditor() override;

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;

    // One refresh, as the timer runs it (headless snapshots and tests drive it directly).
    void tick() { timerCallback(); }

    // For tests and snapshots.
    juce::Component& getCanvas() noexcept { return canvas; }
    const SpectrumFeed& getFeed() const noexcept { return feed; }
    const DisplayDbRange& getDisplayRange() const noexcept { return displayRange; }
    PostSpectrumComponent& getPostSpectrum() noexcept { return postSpectrum; }
    SpectrumDbScale& getDbScale() noexcept { return dbScale; }
    juce::ComboBox& getQualityBox() noexcept { return qualityBox; }
    EQCurveComponent& getEqCurve() noexcept { return eqCurve; }
    EqBandPanel& getBandPanel() noexcept { return bandPanel; }
    ResoRangeHandles& getResoHandles() noexcept { return resoHandles; }
    EqParamCache& getEqParamCache() noexcept { return eqParams; }

    //=======================================================================    // The header: A/B slots, undo and redo, help; and the offer to leave the legacy engine.

    // Shows the help menu at the header's help button, given as the header and the button's
    // area in it. The online services install it; until something does, the button is not shown.
    using HelpMenuShower = std::function<void (juce::Component& anchor, juce::Rectangle<int> area)>;
    void setHelpMenuShower (HelpMenuShower shower);

    // What the "SWITCH TO v2" button does: asks for confirmation in the overlay, unless a
    // dialog is open already.
    void requestEngineSwitch();

    HeaderComponent& getHeader() noexcept { return header; }
    juce::TextButton& getSlotAButton() noexcept { return slotAButton; }
    juce::TextButton& getSlotBButton() noexcept { return slotBButton; }
    juce::TextButton& getCopySlotButton() noexcept { return copySlotButton; }
    orvo::ui::HistoryButton& getUndoButton() noexcept { return undoButton; }
    orvo::ui::HistoryButton& getRedoButton() noexcept { return redoButton; }
    juce::TextButton& getSwitchButton() noexcept { return switchButton; }
    // The dialog in the overlay, or null.
    RQ5ConfirmDialog* getOverlayDialog() const noexcept { return overlay.current(); }
    // Where the grooves behind the two header button groups go.
    juce::Rectangle<int> getSlotGrooveBounds() const noexcept { return slotGrooveBounds; }
    juce::Rectangle<int> getHistoryGrooveBounds() const noexcept { return historyGrooveBounds; }

    static constexpr const char* switchTitle = "Switch to the v2 engine?";
    static constexpr const char* switchMessage =
        "This project was saved with RQ-5 v1. The v2 engine sounds different. Your noise profile and RESONANCE "
        "settings are carried over. To go back, press UNDO (Ctrl+Z).";

    // The module cards and their controls.
    struct ModuleControls
    {
        ModuleCard &noiseCard, &resonanceCard, &legacyCard;
        ReductionKnob &amountKnob, &resonanceKnob, &focusKnob, &sharpnessKnob;
        ModulePowerButton &noisePower, &resonancePower;
        NoiseMonitorButton &noiseDelta, &resonanceDelta;
        LearnButtonComponent& learnButton;
        LearnStatusOverlay& learnOverlay;
        SourceBox& sourceBox;
        juce::Label &sourceLabel, &legacyLabel;
        ButtonGroove &abGroove, &historyGroove;
    };
    ModuleControls getModuleControls() noexcept;
    // The Source menu as the box shows it, and the handling of a choice from it (item id).
    juce::PopupMenu buildSourceMenu();
    void chooseSource (int itemId);

    EditorServices& getServices() noexcept { return *services; }

private:
    void timerCallback() override;
    void refreshEngineMode();
    void updateSpectrumFeed();
    void loadSpectrumRange();
    void saveSpectrumRange();
    bool isLegacy() const { return processor.getDspVersion() == 1; }
    bool isNoiseDeltaOn();

    void initialiseHeader();
    void layoutHeader();
    void refreshHeaderButtons();
    void answerEngineSwitch (RQ5ConfirmDialog& dialog, bool confirmed);
    void showHelpMenu();
    // The module cards (CalmoraAudioProcessorEditorModules.cpp).
    void setUpModules();
    void layOutModules();
    void refreshResonanceBinding();
    void applyEngineModeToModules (bool legacy);
    void refreshModuleCards();
    void followLearn();
    void syncSourceText();
    void setNoiseDelta (bool on);
    void setResonanceDelta (bool on);
    void writeNoiseMonitor (bool on);
    void writeResonanceMonitor (bool on);
    int currentSourceIndex();

    CalmoraAudioProcessor& processor;
    LookAndFeel_RQ5 lookAndFeel;
    juce::Component canvas;
    // Tips show once the mouse has rested on a control for a second.
    orvo::ui::DelayedTooltipWindow tooltipWindow { &canvas };
    EditorBackground background;

    SpectrumFeed feed;
    DisplayDbRange displayRange;
    SpectrumBackdrop backdrop;
    PostSpectrumComponent postSpectrum { feed, displayRange };
    AnalyzerScaleComponent analyzerScale;
    SpectrumDbScale dbScale { displayRange };
    int rangeSaveCountdown = 0;

    // The module cards: LEARN and its messages, the knobs, power and delta switches, the Source
    // choice and the legacy notice; the grooves behind the header's button groups.
    LearnButtonComponent learnButton { feed };
    LearnStatusOverlay learnOverlay;
    ReductionKnob amountKnob { processor.getParameterTree(), ParameterIds::calmoAmount, ParameterIds::nrEnabled, "AMOUNT",
                               false };
    ReductionKnob resonanceKnob { processor.getParameterTree(), ParameterIds::rsDepth, ParameterIds::rsOn, "DEPTH", true,
                                  ReductionKnob::parameterText };
    ReductionKnob focusKnob { processor.getParameterTree(), ParameterIds::rsFocus, ParameterIds::rsOn, "FOCUS", true,
                              ReductionKnob::parameterText };
    ReductionKnob sharpnessKnob { processor.getParameterTree(), ParameterIds::rsSharp, ParameterIds::rsOn, "SHARPNESS", true,
                                  ReductionKnob::parameterText };
    NoiseMonitorButton noiseDelta { "DELTA", "Noise delta" }, resonanceDelta { "DELTA", "Resonance delta" };
    ModulePowerButton noisePower { juce::Colour (LookAndFeel_RQ5::Palette::noiseAccent) };
    ModulePowerButton resonancePower { juce::Colour (LookAndFeel_RQ5::Palette::resonanceAccent) };
    juce::Label sourceLabel { {}, "SOURCE" };
    SourceBox sourceBox;
    juce::String shownSourceName;
    juce::Label legacyLabel { {}, "Legacy engine (v1.0 sound)" };
    ButtonGroove abGroove, historyGroove;
    ModuleCard noiseCard { "NOISE", juce::Colour (LookAndFeel_RQ5::Palette::noiseAccent), 34 };
    ModuleCard resonanceCard { "RESONANCE", juce::Colour (LookAndFeel_RQ5::Palette::resonanceAccent), 34 };
    ModuleCard legacyCard { {}, juce::Colour (LookAndFeel_RQ5::Palette::goldAccent), 0 };
    EQCurveComponent eqCurve;
    ResoRangeHandles resoHandles;
    EqBandPanel bandPanel;

    juce::ComboBox qualityBox;
    std::unique_ptr<juce::ComboBoxParameterAttachment> qualityAttachment;

    juce::TextButton switchButton { "SWITCH TO v2" };
    juce::TextButton slotAButton { "A" }, slotBButton { "B" }, copySlotButton { "A>B" };
    orvo::ui::HistoryButton undoButton { orvo::ui::HistoryButton::undo }, redoButton { orvo::ui::HistoryButton::redo };
    juce::Rectangle<int> slotGrooveBounds, historyGrooveBounds;
    HeaderComponent header;
    HelpMenuShower helpMenuShower;

    EqParamCache eqParams;
    EngineHost::DisplaySpectra copiedSpectra;

    // Created after the canvas's other children, so the update notice lies on top of them.
    std::unique_ptr<EditorServices> services;

    const orvo::ui::UiSettingsOpener settings;
    EditorSizeKeeper sizeKeeper;

    // At most one in-editor modal dialog (the engine switch confirmation).
    orvo::ui::OverlaySlot<RQ5ConfirmDialog> overlay { canvas };

    // 0 matches no engine generation, so the first refresh always runs.
    int shownEngineGeneration = 0;
    int boundResonanceGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalmoraAudioProcessorEditor)
};
