#pragma once

// What every host-level test needs: the bundle loaded through JUCE's VST3 hosting as a DAW
// loads it, a message loop to pump, block-wise rendering and the checks on rendered audio.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace rq5host
{
juce::File bundleFile();

// Every audio-effect class the bundle's factory announces, as a host's plug-in scan lists them.
juce::OwnedArray<juce::PluginDescription> scanBundle();

// The module's one class, scanned once per process (the loaded module is shared).
const juce::PluginDescription& pluginDescription();

// A fresh instance of the plug-in, created on the message thread as a DAW creates it.
std::unique_ptr<juce::AudioPluginInstance> createInstance();

// A fresh instance for every test, created as a DAW creates one; the loaded module is
// shared by all tests of the process.
template <typename Base>
class HostedPluginTest : public Base
{
protected:
    void SetUp() override
    {
        plugin = createInstance();
        ASSERT_NE (plugin, nullptr);
    }

    void TearDown() override { plugin.reset(); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

using HostedPlugin = HostedPluginTest<::testing::Test>;

template <typename Parameter>
using HostedPluginWithParam = HostedPluginTest<::testing::TestWithParam<Parameter>>;

// Runs the host's message loop until `condition` holds or `timeoutMs` passes; returns
// whether it held. The plug-in answers some requests (latency, restarts) asynchronously.
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 10000);
void pumpMessagesFor (int milliseconds);

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

// A host switching a toggle on from its UI or an automation lane: one complete gesture.
void switchOn (juce::AudioProcessorParameter& parameter);

// Requests the same channel set on the main input and output bus (as a host does before
// activating); returns whether the plug-in accepted it.
bool setMainLayout (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& set);

// Sets a mono or stereo layout and prepares; asserts that the layout was accepted.
void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int maxBlockSize, int channels);

// The latency the plug-in must report. Its main FFT size N is 2048 at 44.1 and 48 kHz and
// scales with the rate in powers of two; Low Latency reports 1.25·N, High Quality 1.25·2N
// (its low band runs a transform twice as long).
int expectedLatency (double sampleRate, bool highQuality);

// Keeps the host running (silent blocks when prepared, message loop pumped) until the
// reported latency equals `expected`, then a little longer to catch a late second change.
// Returns the latency the host finally sees.
int waitForLatency (juce::AudioPluginInstance& plugin, int expected, int blockSize);

// Block sizes for rendering: the size of block number `index` (0 is allowed).
using BlockSizes = std::function<int (int index)>;
BlockSizes fixedBlocks (int size);
// Sizes drawn from 0…maxSize with a fixed seed; every fifth block is empty.
BlockSizes variableBlocks (int maxSize, juce::int64 seed);

// Processes `input` block by block through processBlock and returns what came out.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                 const BlockSizes& blockSizes);
void processSilence (juce::AudioPluginInstance& plugin, int channels, int numSamples);

// Uniform white noise in ±amplitude; each channel different so swapped channels show up.
juce::AudioBuffer<float> noise (int channels, int numSamples, juce::int64 seed, float amplitude = 0.5f);

// Gaussian white noise with the given RMS level in dBFS; each channel different.
juce::AudioBuffer<float> gaussianNoise (int channels, int numSamples, juce::int64 seed, float rmsDb);

// RMS level in dB of samples [start, start + length) of one channel (-300 for digital silence).
double rmsDb (const juce::AudioBuffer<float>& buffer, int channel, int start, int length);

// Plays `input` to the plug-in as a running host does: block after block, paced at `speed`
// times real time, with the host's message loop pumped between blocks. The plug-in's timers
// run on wall-clock time (on its own message thread, or on the host's once an editor attached
// the host's run loop), so anything they do needs wall-clock time to pass while audio plays.
// The player keeps a reference to `input` and plays into a copy of it.
class PacedPlayer
{
public:
    PacedPlayer (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                 double speed);

    // Plays until `stop` holds after a block or `maxSamples` more samples were played (or the
    // input ran out); returns whether `stop` held.
    bool playUntil (const std::function<bool()>& stop, int maxSamples);
    void play (int numSamples);

    int position() const { return played; }
    bool finished() const { return played >= output.getNumSamples(); }
    const juce::AudioBuffer<float>& getOutput() const { return output; }
    const juce::AudioBuffer<float>& getInput() const { return input; }
    // Wall-clock milliseconds since the player was created.
    double elapsedMs() const;

private:
    juce::AudioPluginInstance& plugin;
    const juce::AudioBuffer<float>& input;
    juce::AudioBuffer<float> output;
    double sampleRate;
    int blockSize;
    double speed;
    double startMs;
    int played = 0;
    int blocks = 0;
};

// output[n] == input[n − delay] (0 before the delay) for n ≥ from, on every channel.
::testing::AssertionResult isDelayedCopy (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                          int delay, float tolerance, int from = 0);

// Every sample finite and not subnormal.
::testing::AssertionResult isFiniteAndNormal (const juce::AudioBuffer<float>& buffer);

// The chain at its defaults is transparent: only float rounding may separate output and
// delayed input. A one-sample misalignment of the test noise differs by ~0.3.
constexpr float transparentTolerance = 1.0e-5f;

// The plug-in's state as a host stores it in a project.
juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin);
void restoreState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

// The host's state wraps the plug-in component's own bytes; these read and replace them, so
// a test can hand the plug-in exactly the bytes a damaged project would.
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState);
juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentBytes);

// Every host-visible parameter value, in order.
std::vector<float> parameterValues (juce::AudioPluginInstance& plugin);
} // namespace rq5host
