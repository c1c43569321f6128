// The plug-in's cost as a host sees it: CPU per second of 48 kHz audio for the whole chain with
// noise reduction on against a learned profile, with and without the four EQ bands, and the
// worst single block as a share of the
// block's duration (the number that decides dropouts), including the block that ends a learn.
#include "support/NoiseProfileFixtures.h"
#include "support/ProcessorHarness.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;

struct ChainSetup
{
    ChainSetup (int channels, int blockSize, bool highQuality, bool reduce, bool equalise = false)
        : harness (channels, sampleRate, blockSize), processor (*harness.processor)
    {
        // The quality is chosen before playback starts, as a saved project would.
        harness.setParameter ("quality", highQuality ? 1.0f : 0.0f);
        processor.handleUpdateNowIfNeeded();
        processor.prepareToPlay (sampleRate, blockSize);
        if (reduce)
        {
            const auto profile = testing_support::whiteNoiseProfileXml (sampleRate, highQuality, 0.01f);
            for (int c = 0; c < 2; ++c)
                processor.getEngine (c).restoreProfileXml (*profile);
            harness.setParameter ("nrEnabled", 1.0f);
        }
        if (equalise)
        {
            // A high-pass, two peaks and a low-pass: every band does work.
            for (const char* id : { "eq1En", "eq2En", "eq3En", "eq4En" })
                harness.setParameter (id, 1.0f);
            harness.setParameter ("eq2Gain", 4.0f);
            harness.setParameter ("eq3Gain", -6.0f);
        }
        noise = testing_support::gaussianNoise (channels, blockSize * 64, 0.01f, 3);
        block.setSize (channels, blockSize);
    }

    void processNext()
    {
        const int n = block.getNumSamples();
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.copyFrom (c, 0, noise, c, (position % 64) * n, n);
        ++position;
        processor.processBlock (block, harness.midi);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    testing_support::ProcessorHarness harness;
    CalmoraAudioProcessor& processor;
    juce::AudioBuffer<float> noise, block;
    int position = 0;
};

// args: quality (0 Low Latency, 1 High Quality), noise reduction (0 off: FFT-only floor, 1 on),
// equaliser (0 all bands off, 1 all four on)
void stereoChain (benchmark::State& state)
{
    ChainSetup setup (2, 512, state.range (0) != 0, state.range (1) != 0, state.range (2) != 0);
    for (auto _ : state)
        setup.processNext();
    const double audioSeconds = (double) state.iterations() * 512 / sampleRate;
    state.counters["x real time"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// args: block size, quality. Plays 20 s with a learn that starts at once and ends on the way.
void worstBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    double worstShare = 0.0, learnEndShare = 0.0;
    for (auto _ : state)
    {
        ChainSetup setup (2, blockSize, state.range (1) != 0, true);
        setup.processor.toggleLearn();
        const double blockSeconds = blockSize / sampleRate;
        const int blocks = (int) (20.0 * sampleRate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            const bool learningBefore = setup.processor.getEngine (0).learning.load();
            const auto start = std::chrono::steady_clock::now();
            setup.processNext();
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            worstShare = std::max (worstShare, seconds / blockSeconds);
            if (learningBefore && ! setup.processor.getEngine (0).learning.load())
                learnEndShare = std::max (learnEndShare, seconds / blockSeconds);
        }
    }
    state.counters["worst block / block duration"] = worstShare;
    state.counters["learn-end block / block duration"] = learnEndShare;
}
} // namespace

BENCHMARK (stereoChain)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 }, { 0 } })
    ->Args ({ 0, 1, 1 })
    ->Args ({ 1, 1, 1 })
    ->ArgNames ({ "hq", "nr", "eq" })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (worstBlock)
    ->ArgsProduct ({ { 64, 128, 512 }, { 0, 1 } })
    ->ArgNames ({ "block", "hq" })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
