// The plug-in's cost as a host sees it: CPU per second of 48 kHz audio for the whole chain with
// noise reduction on against a learned profile, with and without the four EQ bands, 40 hum
// lines and the resonance module in each stereo mode, and the worst single block as a share of the block's duration (the number that
// decides dropouts), including the block that ends a learn and the one that takes its hum
// analysis. The legacy engine's chain is measured the same way, and the chain while an editor
// asks for display frames.
#include "CpuClock.h"
#include "support/EngineAccess.h"
#include "support/NoiseProfileFixtures.h"
#include "support/ProcessorHarness.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;

// CPU time of this thread: on a shared machine a block's wall time also holds the time the
// thread waited for a core, which says nothing about the plug-in.
double threadCpuSeconds()
{
    return bench_support::cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
}

struct ChainSetup
{
    ChainSetup (int channels, int blockSize, bool highQuality, bool reduce, bool equalise = false, int humLines = 0,
                float humLevel = 0.0f, int resonance = 0)
        : harness (channels, sampleRate, blockSize), processor (*harness.processor)
    {
        // The quality is chosen before playback starts, as a saved project would.
        harness.setParameter ("quality", highQuality ? 1.0f : 0.0f);
        processor.handleUpdateNowIfNeeded();
        processor.prepareToPlay (sampleRate, blockSize);
        if (reduce)
        {
            const auto profile = humLines > 0
                                     ? testing_support::whiteNoiseProfileWithHumXml (sampleRate, highQuality, 0.01f, humLines)
                                     : testing_support::whiteNoiseProfileXml (sampleRate, highQuality, 0.01f);
            for (int c = 0; c < 2; ++c)
                testing_support::engineOf (processor, c).restoreProfileXml (*profile);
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
        // Resonance 1, 2, 3: on at 12 dB with the stereo mode independent, link, mid/side.
        harness.setParameter ("rsOn", resonance > 0 ? 1.0f : 0.0f);
        if (resonance > 0)
        {
            harness.setParameter ("rsDepth", 12.0f);
            harness.setParameter ("rsStereo", (float) (resonance - 1));
        }
        // Blocks replayed in a loop; with a hum of 40 harmonics of 50 Hz when asked, over 960
        // blocks so the loop holds whole periods (960 samples) at every block size.
        loopBlocks = humLevel > 0.0f ? 960 : 64;
        noise = testing_support::gaussianNoise (channels, blockSize * loopBlocks, 0.01f, 3);
        if (humLevel > 0.0f)
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < noise.getNumSamples(); ++i)
                {
                    double hum = 0.0;
                    for (int h = 1; h <= 40; ++h)
                        hum += std::cos (juce::MathConstants<double>::twoPi * 50.0 * h * i / sampleRate + h) / h;
                    noise.setSample (c, i, noise.getSample (c, i) + humLevel * (float) hum);
                }
        block.setSize (channels, blockSize);
    }

    void processNext()
    {
        const int n = block.getNumSamples();
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.copyFrom (c, 0, noise, c, (position % loopBlocks) * n, n);
        ++position;
        processor.processBlock (block, harness.midi);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    testing_support::ProcessorHarness harness;
    CalmoraAudioProcessor& processor;
    juce::AudioBuffer<float> noise, block;
    int loopBlocks = 64, position = 0;
};

// args: quality (0 Low Latency, 1 High Quality), noise reduction (0 off: FFT-only floor, 1 on),
// equaliser (0 all bands off, 1 all four on), hum lines loaded (0 or 40), resonance (0 off; 1, 2,
// 3 on with the stereo mode independent, link, mid/side)
void stereoChain (benchmark::State& state)
{
    ChainSetup setup (2, 512, state.range (0) != 0, state.range (1) != 0, state.range (2) != 0, (int) state.range (3), 0.0f,
                      (int) state.range (4));
    for (auto _ : state)
        setup.processNext();
    const double audioSeconds = (double) state.iterations() * 512 / sampleRate;
    state.counters["x real time"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// The High Quality chain while an editor is open: display frames requested every 32 ms (three
// blocks), as the editor's timer does; arg: hum lines loaded and present in the signal (0 or
// 40), so that the input display re-analyses the frames the canceller worked on.
void stereoChainWithDisplay (benchmark::State& state)
{
    const int humLines = (int) state.range (0);
    ChainSetup setup (2, 512, true, true, false, humLines, humLines > 0 ? 0.01f : 0.0f);
    for (auto _ : state)
    {
        if (setup.position % 3 == 0)
            setup.processor.requestDisplayFrames();
        setup.processNext();
    }
    const double audioSeconds = (double) state.iterations() * 512 / sampleRate;
    state.counters["x real time"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// The legacy engine's chain (a version-1 project): both legacy engines against a profile
// learned from the benchmark's own noise, noise reduction on; arg: legacy resonance cut.
void stereoChainLegacy (benchmark::State& state)
{
    ChainSetup setup (2, 512, false, false);
    setup.processor.setDspVersion (1, false);
    for (int c = 0; c < 2; ++c)
    {
        auto& engine = testing_support::legacyEngineOf (setup.processor, c);
        engine.startLearn (8.0);
        auto learnSignal = testing_support::gaussianNoise (1, (int) (8.5 * sampleRate), 0.01f, 5 + (juce::uint32) c);
        for (int start = 0; start + 512 <= learnSignal.getNumSamples(); start += 512)
            engine.process (learnSignal.getWritePointer (0, start), 512, 1.0f);
        engine.reset();
    }
    setup.harness.setParameter ("nrEnabled", 1.0f);
    setup.harness.setParameter ("resoEnabled", state.range (0) != 0 ? 1.0f : 0.0f);

    for (auto _ : state)
        setup.processNext();
    const double audioSeconds = (double) state.iterations() * 512 / sampleRate;
    state.counters["x real time"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// args: block size, quality, resonance (as for stereoChain). Plays 20 s of humming noise with a learn that starts at once and
// ends on the way, then plays on (in real time's place, with short pauses) until the engines
// take the learn's hum analysis.
void worstBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    double worstShare = 0.0, worstCpuShare = 0.0, learnEndShare = 0.0, humCollectShare = 0.0;
    for (auto _ : state)
    {
        ChainSetup setup (2, blockSize, state.range (1) != 0, true, false, 0, 0.003f, (int) state.range (2));
        setup.processor.toggleLearn();
        const double blockSeconds = blockSize / sampleRate;
        const int blocks = (int) (20.0 * sampleRate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            const bool learningBefore = testing_support::engineOf (setup.processor, 0).learning.load();
            const double cpuStart = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            setup.processNext();
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            worstShare = std::max (worstShare, seconds / blockSeconds);
            worstCpuShare = std::max (worstCpuShare, (threadCpuSeconds() - cpuStart) / blockSeconds);
            if (learningBefore && ! testing_support::engineOf (setup.processor, 0).learning.load())
                learnEndShare = std::max (learnEndShare, seconds / blockSeconds);
        }

        auto& engine = testing_support::engineOf (setup.processor, 0);
        for (int b = 0; b < 20000 && (engine.isHumJobPending() || engine.isLearnJobPending()); ++b)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (500));
            const bool linesBefore = engine.getProfileStore().areLinesLoaded();
            const auto start = std::chrono::steady_clock::now();
            setup.processNext();
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            worstShare = std::max (worstShare, seconds / blockSeconds);
            if (! linesBefore && engine.getProfileStore().areLinesLoaded())
                humCollectShare = std::max (humCollectShare, seconds / blockSeconds);
        }
    }
    state.counters["worst block / block duration"] = worstShare;
    state.counters["worst block CPU / block duration"] = worstCpuShare;
    state.counters["learn-end block / block duration"] = learnEndShare;
    state.counters["hum-collect block / block duration"] = humCollectShare;
}
} // namespace

BENCHMARK (stereoChain)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 }, { 0 }, { 0 }, { 0 } })
    ->Args ({ 0, 1, 1, 0, 0 })
    ->Args ({ 1, 1, 1, 0, 0 })
    ->Args ({ 1, 1, 0, 40, 0 })
    ->Args ({ 1, 1, 1, 40, 0 })
    ->ArgsProduct ({ { 0, 1 }, { 1 }, { 0 }, { 0 }, { 1, 2, 3 } })
    ->Args ({ 1, 1, 1, 0, 2 })  // everything a user turns on: EQ and the linked resonance module
    ->Args ({ 1, 1, 1, 40, 2 }) // ... and 40 hum lines
    ->ArgNames ({ "hq", "nr", "eq", "hum", "rs" })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (stereoChainWithDisplay)->Arg (0)->Arg (40)->ArgNames ({ "hum" })->Unit (benchmark::kMicrosecond);
BENCHMARK (stereoChainLegacy)->Arg (0)->Arg (1)->ArgNames ({ "reso" })->Unit (benchmark::kMicrosecond);
BENCHMARK (worstBlock)
    ->ArgsProduct ({ { 64, 128, 512 }, { 0, 1 }, { 0 } })
    ->Args ({ 128, 1, 2 })
    ->ArgNames ({ "block", "hq", "rs" })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
