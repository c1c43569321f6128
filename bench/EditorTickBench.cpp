// The editor's per-tick work at its largest size (1280 × 759): the display copy, smoothing,
// curve and image rebuild and repaint scheduling of one 33 ms timer tick, on a display of 100 %
// and of 200 % (the images are built per physical pixel); and what a repaint then costs: the
// spectrum layer alone (images blitted, paths stroked) and the whole window.
// Everything is shown: four EQ bands with the band panel open, the resonance range.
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
    // displayScale: the screen's scale (2 for a 200 % display), which the first paint tells.
    explicit OpenEditor (float displayScale = 1.0f)
    {
        for (const auto& [id, value] : { std::pair<const char*, float> { "eq1En", 1.0f },
                                         { "eq2En", 1.0f },
                                         { "eq2Gain", 5.0f },
                                         { "eq3En", 1.0f },
                                         { "eq3Gain", -6.0f },
                                         { "eq4En", 1.0f },
                                         { "rsOn", 1.0f } })
            harness.setParameter (id, value);
        // The update check stays off: a benchmark asks no service anything.
        orvo::update::UpdateCore::Config noCheck;
        noCheck.checkAllowed = false;
        EditorServices::Options services;
        services.updateCore = std::make_shared<orvo::update::UpdateCore> (noCheck);
        editor = std::make_unique<CalmoraAudioProcessorEditor> (
            *harness.processor, orvo::ui::UiSettingsOpener::forFile (settings.getFile()), services);
        editor->setSize (width, height);
        editor->getEqCurve().selectBand (1);
        // One full paint tells the spectrum the screen's pixel scale (its shading image is built
        // at that resolution from then on).
        editor->createComponentSnapshot (editor->getLocalBounds(), true, displayScale);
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

// Argument: the display's scale in percent.
void editorTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OpenEditor open ((float) state.range (0) / 100.0f);
    const int curvesBefore = open.editor->getEqCurve().getNumCurveComputations();
    const int overlaysBefore = open.editor->getEqParamCache().getNumResponseComputations();
    for (auto _ : state)
    {
        state.PauseTiming();
        open.feedAudio();
        state.ResumeTiming();
        open.editor->tick();
    }
    // Without an EQ change neither the curve nor the output overlay is computed again.
    state.counters["eqCurveComputations"] = open.editor->getEqCurve().getNumCurveComputations() - curvesBefore;
    state.counters["eqOverlayComputations"] = open.editor->getEqParamCache().getNumResponseComputations() - overlaysBefore;
    state.counters["imagePixelScale"] = open.editor->getPostSpectrum().getImagePixelScale();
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
    const int curvesBefore = open.editor->getEqCurve().getNumCurveComputations();
    for (auto _ : state)
    {
        state.PauseTiming();
        open.feedAndTick();
        state.ResumeTiming();
        benchmark::DoNotOptimize (open.editor->createComponentSnapshot (open.editor->getLocalBounds(), true, 1.0f));
    }
    state.counters["eqCurveComputations"] = open.editor->getEqCurve().getNumCurveComputations() - curvesBefore;
}

// The parts of the window that repaint on every tick whatever the audio does, while a learn
// runs and both modules are on, each at the scale of a 1280-wide window: argument 0 the LEARN
// button (its liquid is redrawn on every paint while learning), 1 the four knobs (their orbs'
// liquid).
void moduleCardsRepaintWhileLearning (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OpenEditor open;
    auto& processor = *open.harness.processor;
    for (const char* id : { "nrEnabled", "rsOn" })
        open.harness.setParameter (id, 1.0f);
    const auto controls = open.editor->getModuleControls();
    std::vector<juce::Component*> painted { &controls.learnButton };
    if (state.range (0) == 1)
        painted = { &controls.amountKnob, &controls.resonanceKnob, &controls.focusKnob, &controls.sharpnessKnob };

    juce::Image image (juce::Image::ARGB, width, height, true);
    const float scale = (float) width / 945.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (! processor.isLearnBusy())
            processor.toggleLearn();
        open.feedAndTick();
        state.ResumeTiming();
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        for (auto* component : painted)
            component->paintEntireComponent (g, false);
    }
    state.counters["learning"] = open.editor->getFeed().learn.isActive() ? 1.0 : 0.0;
}
} // namespace

BENCHMARK (editorTick)->ArgName ("displayPercent")->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (spectrumRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (wholeWindowPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (moduleCardsRepaintWhileLearning)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
