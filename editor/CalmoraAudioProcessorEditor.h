#pragma once

#include "editor/AnalyzerScaleComponent.h"
#include "editor/ButtonGroove.h"
#include "editor/DisplayDbRange.h"
#include "editor/EQCurveComponent.h"
#include "editor/EditorBackground.h"
#include "editor/EditorSizeKeeper.h"
#include "editor/EqBandPanel.h"
#include "editor/EqHandleKeys.h"
#include "editor/EqParamCache.h"
#include "editor/EqResponse.h"
#include "editor/HeaderSection.h"
#include "editor/KeyboardAccess.h"
#include "editor/LearnStatusOverlay.h"
#include "editor/LookAndFeel_RQ5.h"
#include "editor/ModuleCard.h"
#include "editor/NoiseModule.h"
#include "editor/PostSpectrumComponent.h"
#include "editor/ResoRangeHandles.h"
#include "editor/ResonanceModule.h"
#include "editor/SpectrumBackdrop.h"
#include "editor/SpectrumDbScale.h"
#include "editor/SpectrumFeed.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "services/EditorServices.h"
#include "ui/DelayedTooltipWindow.h"
#include "ui/OverlaySlot.h"
#include "ui/RQ5ConfirmDialog.h"
#include "ui/UiSettingsOpener.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in window. Everything is laid out on one 945 × 560 design canvas, the editor's
// only child besides the host's corner resizer, which one affine transform scales to the
// window; nothing inside ever sees the real window size. The header and the NOISE and
// RESONANCE cards are sections that own, bind and lay out their controls; the editor places
// them with the spectrum display, the EQ and the dialogs, and hands each the timer's tick. A
// 33 ms timer polls the processor for display data and for what is not a parameter (the engine
// generation).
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
    // Ctrl+Z / Ctrl+Shift+Z / Ctrl+Y, and Tab / Shift+Tab through the controls (wrapping round).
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
    juce::ComboBox& getQualityBox() noexcept { return headerSection.getQualityBox(); }
    EQCurveComponent& getEqCurve() noexcept { return eqCurve; }
    EqBandPanel& getBandPanel() noexcept { return bandPanel; }
    ResoRangeHandles& getResoHandles() noexcept { return resoHandles; }
    EqHandleKeys& getEqHandleKeys() noexcept { return eqKeys; }
    EqParamCache& getEqParamCache() noexcept { return eqParams; }

    //=======================================================================    // The header: A/B slots, undo and redo, help; and the offer to leave the legacy engine.

    // Shows the help menu at the header's help button, given as the header and the button's
    // area in it. The online services install it; until something does, the button is not shown.
    using HelpMenuShower = HeaderSection::HelpMenuShower;
    void setHelpMenuShower (HelpMenuShower shower);

    // What the "SWITCH TO v2" button does: asks for confirmation in the overlay, unless a
    // dialog is open already.
    void requestEngineSwitch();

    HeaderComponent& getHeader() noexcept { return headerSection.getHeader(); }
    juce::TextButton& getSlotAButton() noexcept { return headerSection.getSlotAButton(); }
    juce::TextButton& getSlotBButton() noexcept { return headerSection.getSlotBButton(); }
    juce::TextButton& getCopySlotButton() noexcept { return headerSection.getCopySlotButton(); }
    orvo::ui::HistoryButton& getUndoButton() noexcept { return headerSection.getUndoButton(); }
    orvo::ui::HistoryButton& getRedoButton() noexcept { return headerSection.getRedoButton(); }
    juce::TextButton& getSwitchButton() noexcept { return switchButton; }
    // The dialog in the overlay, or null.
    RQ5ConfirmDialog* getOverlayDialog() const noexcept { return overlay.current(); }
    // Where the grooves behind the two header button groups go.
    juce::Rectangle<int> getSlotGrooveBounds() const noexcept { return headerSection.getSlotGrooveBounds(); }
    juce::Rectangle<int> getHistoryGrooveBounds() const noexcept { return headerSection.getHistoryGrooveBounds(); }

    static constexpr const char* switchTitle = "Switch to the v2 engine?";
    static constexpr const char* switchMessage =
        "This project was saved with RQ-5 v1. The v2 engine sounds different. Your noise profile and RESONANCE "
        "settings are carried over. To go back, press UNDO (Ctrl+Z).";

    // The module cards and their controls (the NOISE and RESONANCE cards are the sections
    // themselves), and the grooves behind the header's button groups.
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
    juce::PopupMenu buildSourceMenu() { return noiseModule.buildSourceMenu(); }
    void chooseSource (int itemId) { noiseModule.chooseSource (itemId); }

    EditorServices& getServices() noexcept { return *services; }

    // The controls Tab visits, in order: the header left to right, the analyser's, the NOISE
    // card's, the RESONANCE card's (or the legacy card's), then the EQ band panel's.
    std::vector<juce::Component*> getKeyboardFocusOrder();

private:
    void timerCallback() override;
    void refreshEngineMode();
    void updateSpectrumFeed();
    void loadSpectrumRange();
    void saveSpectrumRange();
    bool isLegacy() const { return processor.getDspVersion() == 1; }

    // The header section's wiring and the engine switch (CalmoraAudioProcessorEditorHeader.cpp).
    void initialiseHeader();
    void placeUpdateNotice();
    void answerEngineSwitch (RQ5ConfirmDialog& dialog, bool confirmed);
    // The module cards (CalmoraAudioProcessorEditorModules.cpp).
    void setUpModules();
    void layOutModules();
    void refreshResonanceBinding();
    void applyEngineModeToModules (bool legacy);
    void tickModules();
    void followLearn();
    void setUpKeyboardAccess();
    void moveKeyboardFocus (bool forwards);

    CalmoraAudioProcessor& processor;
    LookAndFeel_RQ5 lookAndFeel;
    // A plain container: screen readers see the controls on it, not the canvas itself.
    struct Canvas : juce::Component
    {
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            return createIgnoredAccessibilityHandler (*this);
        }
    };
    Canvas canvas;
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

    // The learn messages over the spectrum, the two module sections, and the legacy card with
    // its notice and the offer to switch engines.
    LearnStatusOverlay learnOverlay;
    NoiseModule noiseModule { processor, feed };
    ResonanceModule resonanceModule { processor };
    juce::Label legacyLabel { {}, "Legacy engine (v1.0 sound)" };
    ModuleCard legacyCard { {}, juce::Colour (LookAndFeel_RQ5::Palette::goldAccent), 0 };
    EQCurveComponent eqCurve;
    ResoRangeHandles resoHandles;
    EqBandPanel bandPanel;
    EqHandleKeys eqKeys { eqCurve };

    juce::TextButton switchButton { "SWITCH TO v2" };
    HeaderSection headerSection { processor };

    EqParamCache eqParams;
    DisplaySpectra copiedSpectra;

    // Created after the canvas's other children, so the update notice lies on top of them (the
    // EQ handles' layer then goes above it).
    std::unique_ptr<EditorServices> services;

    const orvo::ui::UiSettingsOpener settings;
    EditorSizeKeeper sizeKeeper;

    // At most one in-editor modal dialog (the engine switch confirmation).
    orvo::ui::OverlaySlot<RQ5ConfirmDialog> overlay { canvas };

    // 0 matches no engine generation, so the first refresh always runs.
    int shownEngineGeneration = 0;

    // Space as well as Return presses the switch button (gone before it).
    KeyboardAccess::Activation switchKeys { switchButton, KeyboardAccess::Activation::clickOf (switchButton) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalmoraAudioProcessorEditor)
};
