#pragma once

// What the randomised editor tests share: audio on a thread of its own, learns that get to
// finish once the events stop, and the check that the history still replays.

#include "HeaderTestSupport.h"
#include "support/NoiseProfileFixtures.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <map>
#include <thread>

namespace editor_testing
{
// Noise through the processor, block after block as a host's audio thread delivers them, until
// stopped. Noise only, so that learns find something to learn.
class AudioThread
{
public:
    explicit AudioThread (testing_support::ProcessorHarness& harnessToUse)
        : harness (harnessToUse), noise (testing_support::gaussianNoise (2, 48000, 0.01f, 11)), thread ([this] { run(); })
    {}

    ~AudioThread() { stop(); }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    // Waits until `count` more blocks have gone through (bounded: the audio thread only has to
    // make progress, however slowly).
    void waitForBlocks (long count) const
    {
        const long target = blocks.load() + count;
        for (int spin = 0; spin < 1000000 && blocks.load() < target; ++spin)
            std::this_thread::yield();
    }

    long processedBlocks() const { return blocks.load(); }
    long nonFiniteSamples() const { return nonFinite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int position = 0; ! stopping; position = (position + 512) % (noise.getNumSamples() - 512))
        {
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, noise, channel, position, 512);
            harness.processBlock (block);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (! std::isfinite (block.getSample (channel, i)))
                        ++nonFinite;
            ++blocks;
            std::this_thread::yield();
        }
    }

    testing_support::ProcessorHarness& harness;
    const juce::AudioBuffer<float> noise;
    std::atomic<bool> stopping { false };
    std::atomic<long> blocks { 0 }, nonFinite { 0 };
    std::thread thread;
};

// A learn still running gets to finish while audio flows: a second press ends an automatic one
// with what it has found, or disarms one that waits. Iterations, not time.
inline void settleLearns (CalmoraAudioProcessor& processor)
{
    constexpr int settleRounds = 4000;
    for (int round = 0; round < settleRounds && processor.isLearnBusy(); ++round)
    {
        if (round == settleRounds / 2)
            processor.toggleLearn();
        processor.timerCallback();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_FALSE (processor.isLearnBusy());
}

// Every step undone brings back the state the events started from (when the history still holds
// all of their steps), and as many redone the state they left. Steps the events had undone and
// not replaced may still wait beyond it. Prints the steps by name.
inline void expectHistoryReplays (CalmoraAudioProcessor& processor, const juce::String& initial)
{
    // The step history keeps at least this many steps: with fewer, the first is still there.
    constexpr int keptSteps = 1000;

    processor.commitStep();
    const auto final = processor.stateFingerprint();

    int undone = 0;
    std::map<juce::String, int> stepNames;
    while (processor.canUndo())
    {
        ++stepNames[processor.getStepHistory().getUndoDescription()];
        ASSERT_TRUE (processor.undoOrRedo (true)) << "step " << undone;
        ASSERT_LT (++undone, keptSteps + 10);
    }
    EXPECT_GT (undone, 0);
    for (const auto& [name, count] : stepNames)
        std::cout << "[          ] " << count << " steps \"" << name << "\"" << std::endl;
    if (undone < keptSteps)
    {
        EXPECT_EQ (processor.stateFingerprint(), initial);
    }

    for (int redone = 0; redone < undone; ++redone)
        ASSERT_TRUE (processor.undoOrRedo (false)) << redone;
    EXPECT_EQ (processor.stateFingerprint(), final);
}
} // namespace editor_testing
