// CPU cost of the processor's chain per second of audio, as a host would drive it.
#include "support/ProcessorHarness.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 48000.0;

void processorChain (benchmark::State& state)
{
    // Declared before the harness so that JUCE is initialised when the processor is built and shut
    // down after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    const int channels = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));

    testing_support::ProcessorHarness harness (channels, sampleRate, blockSize);

    juce::AudioBuffer<float> block (channels, blockSize);
    // The fixed seed gives every run with the same arguments the same starting samples.
    juce::Random random (1);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (c, i, random.nextFloat() * 0.1f);

    for (auto _ : state)
    {
        harness.processor->processBlock (block, harness.midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // An iteration covers blockSize frames whatever the channel count: 64 frames are about 1.33
    // ms, 512 about 10.7 ms. Stereo therefore shows its extra cost as a lower rate.
    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["x real time"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processorChain)->ArgsProduct ({ { 1, 2 }, { 64, 512 } })->ArgNames ({ "channels", "block" });

BENCHMARK_MAIN();
