#pragma once

#include "editor/AnalyzerScaleComponent.h"
#include "editor/DisplayDbRange.h"
#include "editor/EditorBackground.h"
#include "editor/EditorSizeKeeper.h"
#include "editor/EqResponse.h"
#include "editor/HeaderComponent.h"
#include "editor/LookAndFeel_RQ5.h"
#include "editor/PostSpectrumComponent.h"
#include "editor/SpectrumBackdrop.h"
#include "editor/SpectrumDbScale.h"
#include "editor/SpectrumFeed.h"
#include "plugin/CalmoraAudioProcessor.h"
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

    // `settings` is where the window width and spectrum range are kept between openings.
    explicit CalmoraAudioProcessorEditor (CalmoraAudioProcessor& processor,
                                          orvo::ui::UiSettingsOpener settings = orvo::ui::UiSettingsOpener());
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

    //==============================================================================
    // The header: A/B slots, undo and redo, help; and the offer to leave the legacy engine.

    // The help menu's handler receives the chosen item (HelpMenu::Item). The online services
    // install it; until something does, the help button is not shown.
    void setHelpMenuHandler (std::function<void (int item)> handler, bool offerManual);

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

    juce::ComboBox qualityBox;
    std::unique_ptr<juce::ComboBoxParameterAttachment> qualityAttachment;

    juce::TextButton switchButton { "SWITCH TO v2" };
    juce::TextButton slotAButton { "A" }, slotBButton { "B" }, copySlotButton { "A>B" };
    orvo::ui::HistoryButton undoButton { orvo::ui::HistoryButton::undo }, redoButton { orvo::ui::HistoryButton::redo };
    juce::Rectangle<int> slotGrooveBounds, historyGrooveBounds;
    HeaderComponent header;
    std::function<void (int)> helpHandler;
    bool helpOffersManual = false;

    EqResponse eqResponse;
    EngineHost::DisplaySpectra copiedSpectra;

    const orvo::ui::UiSettingsOpener settings;
    EditorSizeKeeper sizeKeeper;

    // At most one in-editor modal dialog (the engine switch confirmation).
    orvo::ui::OverlaySlot<RQ5ConfirmDialog> overlay { canvas };

    // 0 matches no engine generation, so the first refresh always runs.
    int shownEngineGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalmoraAudioProcessorEditor)
};
