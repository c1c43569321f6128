// The editor's per-tick work at its largest size (1280 × 759): the display copy, smoothing,
// curve and image rebuild and repaint scheduling of one 33 ms timer tick; and what a repaint
// then costs: the spectrum layer alone (images blitted, paths stroked) and the whole window.
#include "editor/CalmoraAudioProcessorEditor.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr int width = 1280, height = 759;

struct OpenEditor
{
    OpenEditor()
    {
        // The update check stays off: a benchmark asks no service anything.
        orvo::update::UpdateCore::Config noCheck;
        noCheck.checkAllowed = false;
        EditorServices::Options services;
        services.updateCore = std::make_shared<orvo::update::UpdateCore> (noCheck);
        editor = std::make_unique<CalmoraAudioProcessorEditor> (
            *harness.processor, orvo::ui::UiSettingsOpener::forFile (settings.getFile()), services);
        editor->setSize (width, height);
        // One full paint tells the spectrum the screen's pixel scale (its shading image is built
        // at that resolution from then on).
        editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        for (int tick = 0; tick < 20; ++tick)
            feedAndTick();
    }

    ~OpenEditor() { editor.reset(); }

    // About one tick's worth of audio (three 512-sample blocks at 48 kHz), so the spectra move.
    void feedAudio()
    {
        for (int b = 0; b < 3; ++b)
        {
            auto block = noise;
            block.applyGain (0.2f + 0.6f * random.nextFloat());
            harness.processBlock (block);
        }
    }

    void feedAndTick()
    {
        feedAudio();
        editor->tick();
    }

    testing_support::ProcessorHarness harness;
    juce::TemporaryFile settings { "ui.settings" };
    juce::AudioBuffer<float> noise = testing_support::whiteNoise (2, 512, 0.3f, 11);
    juce::Random random { 5 };
    std::unique_ptr<CalmoraAudioProcessorEditor> editor;
};

void editorTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OpenEditor open;
    for (auto _ : state)
    {
        state.PauseTiming();
        open.feedAudio();
        state.ResumeTiming();
        open.editor->tick();
    }
}

void spectrumRepaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OpenEditor open;
    auto& spectrum = open.editor->getPostSpectrum();
    juce::Image image (juce::Image::ARGB, width, height, true);
    const float scale = (float) width / 945.0f;
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        spectrum.paintEntireComponent (g, false);
    }
}

void wholeWindowPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OpenEditor open;
    for (auto _ : state)
    {
        state.PauseTiming();
        open.feedAndTick();
        state.ResumeTiming();
        benchmark::DoNotOptimize (open.editor->createComponentSnapshot (open.editor->getLocalBounds(), true, 1.0f));
    }
}
} // namespace

BENCHMARK (editorTick)->Unit (benchmark::kMillisecond);
BENCHMARK (spectrumRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (wholeWindowPaint)->Unit (benchmark::kMillisecond);
