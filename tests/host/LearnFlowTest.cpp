// Learn as a DAW drives it: the host switches the momentary "Learn" parameter on during a
// noise passage while playback runs in real-time-sized blocks and its message loop keeps
// turning. The plug-in turns the switch off again by itself from its timer, measures about
// eight seconds of noise, switches noise reduction on, and from then on removes the noise
// down to the floor; the learned profile travels with the project. While the host has the
// plug-in bypassed, pressing Learn does nothing but return the switch to off.

#include "ExpectedParameters.h"
#include "HostTestSupport.h"

#include <iostream>
#include <mutex>
#include <vector>

using namespace rq5host;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int second = 48000;
constexpr int blockSize = 512;
// Audio runs faster than real time to keep the test short, but slowly enough that the
// plug-in's 33 ms timer ticks many times during a learn, as it does in a playing host.
constexpr double playbackSpeed = 4.0;
constexpr float noiseDb = -40.0f;

// The switch must be off again within about one 33 ms timer tick; the bound allows a few
// more ticks for the scheduling of a loaded machine.
constexpr double switchResetLimitMs = 200.0;

// The engines stop once about 8 s of noise-only audio were counted: never before 62 units
// of 0.128 s, that is 7.94 s less at most one hop already buffered at the start, and with
// stationary noise well before 10 s even counting the profile build and the timer tick
// that reports the end.
constexpr double earliestLearnEndSeconds = 7.9;
constexpr double latestLearnEndSeconds = 10.0;

// Noise matching the learned profile comes out at the floor ("Noise Floor", -25 dB).
constexpr double floorDb = 25.0;
constexpr double floorToleranceDb = 1.5;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// What the plug-in tells the host about one parameter, seen from the host's side of the
// VST3 connection (the plug-in calls in from its message thread, which is its own until an
// editor attaches the host's run loop).
class HostParameterWatch : private juce::AudioProcessorParameter::Listener
{
public:
    explicit HostParameterWatch (juce::AudioProcessorParameter& watchedIn) : watched (watchedIn) { watched.addListener (this); }

    ~HostParameterWatch() override { watched.removeListener (this); }

    // Wall-clock time (nowMs) at which the host first saw the value drop below 0.5, or a
    // negative value while it has not.
    double offAtMs() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& event : events)
            if (event.kind == Event::change && event.value < 0.5f)
                return event.atMs;
        return -1.0;
    }

    // The drop to off reached the host inside a gesture (begin before it, end after it), so a
    // host records it as one edit.
    bool offCameAsCompleteGesture() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        bool open = false, offInsideGesture = false, offSeen = false;
        for (const auto& event : events)
        {
            if (event.kind == Event::begin)
            {
                open = true;
            }
            else if (event.kind == Event::change && event.value < 0.5f && ! offSeen)
            {
                offSeen = true;
                offInsideGesture = open;
            }
            else if (event.kind == Event::end)
            {
                if (offInsideGesture)
                    return true;
                open = false;
            }
        }
        return false;
    }

private:
    struct Event
    {
        enum Kind
        {
            begin,
            change,
            end
        } kind;
        float value;
        double atMs;
    };

    void parameterValueChanged (int, float newValue) override { add ({ Event::change, newValue, nowMs() }); }

    void parameterGestureChanged (int, bool starting) override { add ({ starting ? Event::begin : Event::end, 0.0f, nowMs() }); }

    void add (const Event& event)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.push_back (event);
    }

    juce::AudioProcessorParameter& watched;
    mutable std::mutex mutex;
    std::vector<Event> events;
};

void setQuality (juce::AudioPluginInstance& plugin, bool highQuality)
{
    if (auto* quality = findParameter (plugin, "Quality"))
        quality->setValue (expectedParameter ("quality").normalise (highQuality ? 1.0f : 0.0f));
}

// How far the plug-in lowered the noise on `channel`: the input level over
// [start, start + length) minus the output level over the same stretch delayed by the latency.
double reductionDb (const PacedPlayer& player, int channel, int start, int length, int latency)
{
    return rmsDb (player.getInput(), channel, start, length) - rmsDb (player.getOutput(), channel, start + latency, length);
}

struct LearnCase
{
    const char* name;
    bool highQuality;
};

class Vst3LearnFlow : public HostedPluginWithParam<LearnCase>
{};
} // namespace

TEST_P (Vst3LearnFlow, LearnsTheNoiseRemovesItToTheFloorAndKeepsItInTheProject)
{
    const auto& learnCase = GetParam();
    const double testStartMs = nowMs();

    // As a host restoring a project: the quality is set before the plug-in is activated.
    if (! learnCase.highQuality)
        setQuality (*plugin, false);
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, sampleRate, blockSize, 2));
    const int expected = expectedLatency (sampleRate, learnCase.highQuality);
    const int latency = waitForLatency (*plugin, expected, blockSize);
    ASSERT_EQ (latency, expected);

    auto* learn = findParameter (*plugin, "Learn");
    auto* nrEnabled = findParameter (*plugin, "Noise Enabled");
    auto* floor = findParameter (*plugin, "Noise Floor");
    ASSERT_TRUE (learn != nullptr && nrEnabled != nullptr && floor != nullptr);
    ASSERT_LT (nrEnabled->getValue(), 0.5f) << "noise reduction is on before anything was learned";
    ASSERT_NEAR (expectedParameter ("nrFloor").denormalise (floor->getValue()), -floorDb, 0.01);

    const auto input = gaussianNoise (2, 22 * second + latency, 81, noiseDb);
    PacedPlayer player (*plugin, input, sampleRate, blockSize, playbackSpeed);

    // The noise passage is already playing when the user presses Learn.
    player.play (second);
    ASSERT_LT (nrEnabled->getValue(), 0.5f);

    const int pressedAt = player.position();
    const double pressedMs = nowMs();
    HostParameterWatch learnWatch (*learn);
    switchOn (*learn);

    // The plug-in turns the momentary switch off by itself, as a gesture the host records.
    ASSERT_TRUE (player.playUntil ([&] { return learn->getValue() < 0.5f; }, 2 * second))
        << "the Learn switch was still on after 2 s of playback";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return learnWatch.offAtMs() >= 0.0; }, 1000));
    const double switchResetMs = learnWatch.offAtMs() - pressedMs;
    EXPECT_LE (switchResetMs, switchResetLimitMs) << "the Learn switch took " << switchResetMs << " ms to return to off";
    EXPECT_TRUE (learnWatch.offCameAsCompleteGesture()) << "the switch's return to off reached the host outside a gesture";

    // The learn ends on its own after about 8 s of noise and switches noise reduction on.
    ASSERT_TRUE (player.playUntil ([&] { return nrEnabled->getValue() > 0.5f; }, 14 * second))
        << "noise reduction did not switch itself on within 14 s of noise after Learn was pressed";
    const int enabledAt = player.position();
    const double learnEndSeconds = (enabledAt - pressedAt) / sampleRate;
    EXPECT_GE (learnEndSeconds, earliestLearnEndSeconds) << "the learn ended too early";
    EXPECT_LE (learnEndSeconds, latestLearnEndSeconds) << "the learn ended too late";
    EXPECT_LT (learn->getValue(), 0.5f) << "the Learn switch came back on";

    // The noise that follows comes out at the floor, once the switch-on (20 ms ramp) is past.
    const int settle = second / 2;
    const int window = 2 * second;
    ASSERT_LE (enabledAt + settle + window + latency, input.getNumSamples());
    player.play (settle + window + latency);
    double reduction[2];
    for (int channel = 0; channel < 2; ++channel)
    {
        reduction[channel] = reductionDb (player, channel, enabledAt + settle, window, latency);
        EXPECT_NEAR (reduction[channel], floorDb, floorToleranceDb) << "channel " << channel << " after the learn";
    }
    EXPECT_TRUE (isFiniteAndNormal (player.getOutput()));

    // The project is saved and reopened in a new instance: the profile and the switched-on
    // noise reduction come back, and the same noise is reduced by the same amount.
    const auto state = saveState (*plugin);
    auto reopened = createInstance();
    ASSERT_NE (reopened, nullptr);
    restoreState (*reopened, state);
    auto* reopenedEnabled = findParameter (*reopened, "Noise Enabled");
    ASSERT_NE (reopenedEnabled, nullptr);
    EXPECT_GT (reopenedEnabled->getValue(), 0.5f) << "noise reduction is off in the reopened project";

    ASSERT_NO_FATAL_FAILURE (prepare (*reopened, sampleRate, blockSize, 2));
    ASSERT_EQ (waitForLatency (*reopened, expected, blockSize), expected);
    const auto laterNoise = gaussianNoise (2, settle + window + latency, 82, noiseDb);
    PacedPlayer reopenedPlayer (*reopened, laterNoise, sampleRate, blockSize, playbackSpeed);
    reopenedPlayer.play (laterNoise.getNumSamples());
    double reopenedReduction[2];
    for (int channel = 0; channel < 2; ++channel)
    {
        reopenedReduction[channel] = reductionDb (reopenedPlayer, channel, settle, window, latency);
        EXPECT_NEAR (reopenedReduction[channel], floorDb, floorToleranceDb) << "channel " << channel << " after reopening";
        EXPECT_NEAR (reopenedReduction[channel], reduction[channel], 0.5) << "channel " << channel;
    }
    EXPECT_TRUE (isFiniteAndNormal (reopenedPlayer.getOutput()));

    std::cout << "[ measured ] " << learnCase.name << ": switch off after " << switchResetMs << " ms; noise reduction on after "
              << learnEndSeconds << " s of noise (" << (nowMs() - pressedMs) / 1000.0
              << " s wall clock since the press); reduction L/R " << reduction[0] << " / " << reduction[1]
              << " dB, after reopening " << reopenedReduction[0] << " / " << reopenedReduction[1] << " dB; test took "
              << (nowMs() - testStartMs) / 1000.0 << " s" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Stereo48k, Vst3LearnFlow,
                          ::testing::Values (LearnCase { "HighQuality", true }, LearnCase { "LowLatency", false }),
                          [] (const ::testing::TestParamInfo<LearnCase>& info) { return std::string (info.param.name); });

using Vst3LearnWhileBypassed = HostedPlugin;

TEST_F (Vst3LearnWhileBypassed, ReturnsTheSwitchToOffAndLearnsNothing)
{
    const double testStartMs = nowMs();
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, sampleRate, blockSize, 2));
    const int latency = waitForLatency (*plugin, expectedLatency (sampleRate, true), blockSize);
    ASSERT_EQ (latency, expectedLatency (sampleRate, true));

    auto* learn = findParameter (*plugin, "Learn");
    auto* nrEnabled = findParameter (*plugin, "Noise Enabled");
    auto* bypass = plugin->getBypassParameter();
    ASSERT_TRUE (learn != nullptr && nrEnabled != nullptr && bypass != nullptr);

    const auto input = gaussianNoise (2, 16 * second + latency, 83, noiseDb);
    PacedPlayer player (*plugin, input, sampleRate, blockSize, playbackSpeed);

    switchOn (*bypass);
    player.play (second / 2);

    const int pressedAt = player.position();
    const double pressedMs = nowMs();
    HostParameterWatch learnWatch (*learn);
    switchOn (*learn);
    ASSERT_TRUE (player.playUntil ([&] { return learn->getValue() < 0.5f; }, 2 * second))
        << "the Learn switch was still on after 2 s of bypassed playback";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return learnWatch.offAtMs() >= 0.0; }, 1000));
    const double switchResetMs = learnWatch.offAtMs() - pressedMs;
    EXPECT_LE (switchResetMs, switchResetLimitMs) << "the Learn switch took " << switchResetMs << " ms to return to off";

    // The press was dropped, not kept for later: after the bypass is lifted, longer noise than
    // a learn needs plays without noise reduction switching itself on.
    player.play (second / 2);
    bypass->setValueNotifyingHost (0.0f);
    const bool switchedOn = player.playUntil ([&] { return nrEnabled->getValue() > 0.5f; }, 11 * second);
    EXPECT_FALSE (switchedOn) << "noise reduction switched itself on " << (player.position() - pressedAt) / sampleRate
                              << " s after the bypassed press";
    EXPECT_LT (learn->getValue(), 0.5f);

    // No profile exists: with noise reduction switched on by hand the noise passes untouched.
    nrEnabled->setValueNotifyingHost (1.0f);
    const int enabledAt = player.position();
    const int settle = second / 2;
    const int window = second;
    ASSERT_LE (enabledAt + settle + window + latency, input.getNumSamples());
    player.play (settle + window + latency);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (reductionDb (player, channel, enabledAt + settle, window, latency), 0.0, 0.1)
            << "channel " << channel << ": something was learned while bypassed";

    std::cout << "[ measured ] bypassed: switch off after " << switchResetMs << " ms; test took "
              << (nowMs() - testStartMs) / 1000.0 << " s" << std::endl;
}
