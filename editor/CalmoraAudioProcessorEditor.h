#pragma once

#include "editor/AnalyzerScaleComponent.h"
#include "editor/DisplayDbRange.h"
#include "editor/EditorBackground.h"
#include "editor/EditorSizeKeeper.h"
#include "editor/EqResponse.h"
#include "editor/LookAndFeel_RQ5.h"
#include "editor/PostSpectrumComponent.h"
#include "editor/SpectrumBackdrop.h"
#include "editor/SpectrumDbScale.h"
#include "editor/SpectrumFeed.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "services/EditorServices.h"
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
    EditorServices& getServices() noexcept { return *services; }

private:
    void timerCallback() override;
    void refreshEngineMode();
    void updateSpectrumFeed();
    void loadSpectrumRange();
    void saveSpectrumRange();
    bool isLegacy() const { return processor.getDspVersion() == 1; }
    bool isNoiseDeltaOn();

    CalmoraAudioProcessor& processor;
    LookAndFeel_RQ5 lookAndFeel;
    juce::Component canvas;
    juce::TooltipWindow tooltipWindow { &canvas, 700 };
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

    EqResponse eqResponse;
    EngineHost::DisplaySpectra copiedSpectra;

    // Created after the canvas's other children, so the update notice lies on top of them.
    std::unique_ptr<EditorServices> services;

    const orvo::ui::UiSettingsOpener settings;
    EditorSizeKeeper sizeKeeper;

    // 0 matches no engine generation, so the first refresh always runs.
    int shownEngineGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalmoraAudioProcessorEditor)
};
