// Users' projects from earlier releases: the state files those releases wrote
// (tests/data/states/<version>/, never regenerated) restore what they held and sound as their
// settings say. Renders are checked by measurement, never against output of our own.
#include "app/DemoSignal.h"
#include "app/OfflineRenderer.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "support/CapturingLogger.h"
#include "support/EngineAccess.h"
#include "support/NoiseProfileFixtures.h"
#include "support/ParameterContract.h"
#include "support/ProcessorHarness.h"
#include "support/StateTestSupport.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <thread>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::MemoryBlock frozenState (const char* path)
{
    juce::MemoryBlock data;
    const auto file = juce::File (RQ5_FROZEN_STATES_DIR).getChildFile (path);
    if (! file.loadFileAsData (data))
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
    return data;
}

// A processor that restored the file on the message thread, as a host reopening a project does.
std::unique_ptr<CalmoraAudioProcessor> reopen (const char* path)
{
    auto processor = std::make_unique<CalmoraAudioProcessor>();
    const auto data = frozenState (path);
    processor->setStateInformation (data.getData(), (int) data.getSize());
    return processor;
}

float plain (CalmoraAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

using Values = std::map<juce::String, float>;

// The published default of every parameter with `changed` on top (steps snapped, as the
// framework stores them).
float expectedValue (const parameter_contract::Parameter& row, const Values& changed)
{
    const auto found = changed.find (row.id);
    const float value = found != changed.end() ? found->second : row.defaultValue;
    return row.kind == parameter_contract::Kind::continuous
               ? juce::NormalisableRange<float> (row.min, row.max, row.step, row.skew).snapToLegalValue (value)
               : value;
}

bool excludedFromSlots (const char* id)
{
    return juce::StringArray { "isLearning", "hostBypass", "quality" }.contains (id);
}

//==============================================================================================
// Measurements of renders through a freshly reopened project.

struct Render
{
    juce::AudioBuffer<float> output;
    int latency = 0;
};

Render renderThrough (CalmoraAudioProcessor& processor, const juce::AudioBuffer<float>& input)
{
    rq5::OfflineRenderer renderer (processor, rate, blockSize);
    juce::String error;
    EXPECT_TRUE (renderer.prepare (input.getNumChannels(), error)) << error;
    Render result;
    result.latency = renderer.getLatency();
    result.output = renderer.renderAligned (input);
    renderer.release();
    return result;
}

Render render (const char* path, const juce::AudioBuffer<float>& input)
{
    return renderThrough (*reopen (path), input);
}

juce::AudioBuffer<float> sine (double hz, double seconds)
{
    juce::AudioBuffer<float> tone (2, (int) (seconds * rate));
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            tone.setSample (channel, i, 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    return tone;
}

// Gain (dB) of the processor for a steady tone, over its second half.
double toneGainDb (CalmoraAudioProcessor& processor, double hz)
{
    const auto tone = sine (hz, 0.6);
    const int half = tone.getNumSamples() / 2;
    return rmsDb (renderThrough (processor, tone).output, half, half) - rmsDb (tone, half, half);
}

double toneGainDb (const char* path, double hz)
{
    return toneGainDb (*reopen (path), hz);
}

// |H| of the analogue second-order high-pass s² / (s² + s/Q + 1) (dB); the bilinear design
// departs from it by far less than the tolerance this far below the Nyquist frequency.
double secondOrderHighPassDb (double hz, double cornerHz, double q)
{
    const double x = hz / cornerHz;
    return 20.0 * std::log10 (x * x / std::sqrt ((1.0 - x * x) * (1.0 - x * x) + x * x / (q * q)));
}

// Hiss with 50 Hz hum, the same kind of recording the projects learned from (a stretch after
// the one they learned).
const juce::AudioBuffer<float>& hissAndHum()
{
    static const juce::AudioBuffer<float> noise = []
    {
        const auto demo = rq5::DemoSignal::generate();
        juce::AudioBuffer<float> stretch (2, (int) (1.5 * rate));
        for (int channel = 0; channel < 2; ++channel)
            stretch.copyFrom (channel, 0, demo.noise, channel, (int) (rq5::DemoSignal::leadSeconds * rate),
                              stretch.getNumSamples());
        return stretch;
    }();
    return noise;
}

// Skipped at the start of a measurement: the engines fade in after a prepare.
constexpr int settle = (int) (0.5 * rate);

double reductionDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    const int length = input.getNumSamples() - settle;
    return rmsDb (input, settle, length) - rmsDb (output, settle, length);
}

// Power (dB) of the demo's eight hum lines, by a single-bin DFT at each one.
double humLinesDb (const juce::AudioBuffer<float>& audio)
{
    double power = 0.0;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int harmonic = 1; harmonic <= rq5::DemoSignal::humHarmonics; ++harmonic)
        {
            const double w = juce::MathConstants<double>::twoPi * rq5::DemoSignal::humHz * harmonic / rate;
            double re = 0.0, im = 0.0;
            for (int i = settle; i < audio.getNumSamples(); ++i)
            {
                re += audio.getSample (channel, i) * std::cos (w * i);
                im += audio.getSample (channel, i) * std::sin (w * i);
            }
            power += re * re + im * im;
        }
    return 10.0 * std::log10 (power + 1e-30);
}

// Power (dB) of white noise that the project let through in a band of `octaves` around `hz`,
// relative to the input's in the same band (averaged periodograms of 4096-sample frames).
struct BandGain
{
    juce::AudioBuffer<float> input, output;

    double at (double hz, double octaves) const { return bandDb (output, hz, octaves) - bandDb (input, hz, octaves); }

    static double bandDb (const juce::AudioBuffer<float>& audio, double hz, double octaves)
    {
        constexpr int order = 12, size = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> frame (2 * size);
        const int low = (int) std::floor (hz * std::pow (2.0, -octaves / 2) * size / rate);
        const int high = (int) std::ceil (hz * std::pow (2.0, octaves / 2) * size / rate);
        double power = 0.0;
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            for (int start = settle; start + size <= audio.getNumSamples(); start += size)
            {
                std::fill (frame.begin(), frame.end(), 0.0f);
                for (int i = 0; i < size; ++i)
                    frame[(size_t) i] = audio.getSample (channel, start + i)
                                        * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / size));
                fft.performFrequencyOnlyForwardTransform (frame.data());
                for (int bin = low; bin <= high; ++bin)
                    power += (double) frame[(size_t) bin] * frame[(size_t) bin];
            }
        return 10.0 * std::log10 (power + 1e-30);
    }
};

BandGain bandsThrough (CalmoraAudioProcessor& processor, const juce::AudioBuffer<float>& input)
{
    return { input, renderThrough (processor, input).output };
}

BandGain bandsThrough (const char* path, const juce::AudioBuffer<float>& input)
{
    return bandsThrough (*reopen (path), input);
}

BandGain whiteNoiseThrough (const char* path)
{
    return bandsThrough (path, gaussianNoise (2, (int) (1.5 * rate), 0.05f, 17));
}

//==============================================================================================

struct Marks
{
    int pins = 0, exclusions = 0;
};

// What a frozen project holds and how it must sound; a new case starts as a fresh instance
// on the second-generation engine in High Quality.
struct FrozenCase
{
    const char* name;
    const char* path;  // under tests/data/states
    Values changed {}; // parameters that differ from their published defaults
    int dspVersion = 2;
    bool learnedProfiles = false; // both channels' engines of that generation have a profile in use
    bool humLines = false;        // and cancel the hum lines learned with it
    Marks marks {};
    int activeSlot = 0;
    bool slotsWritten = false;
    Values slotA {}, slotB {}; // a written slot holds every parameter but the three excluded ones
    int latencyAt48k = 5120;
    std::function<void (const FrozenCase&)> renders = [] (const FrozenCase&) {};

    FrozenCase holding (Values values) const { return with (&FrozenCase::changed, std::move (values)); }
    FrozenCase onEngine (int version) const { return with (&FrozenCase::dspVersion, version); }
    FrozenCase learned (bool withHum) const
    {
        return with (&FrozenCase::learnedProfiles, true).with (&FrozenCase::humLines, withHum);
    }
    FrozenCase marked (Marks m) const { return with (&FrozenCase::marks, m); }
    FrozenCase slots (int active, Values a, Values b) const
    {
        return with (&FrozenCase::activeSlot, active)
            .with (&FrozenCase::slotsWritten, true)
            .with (&FrozenCase::slotA, std::move (a))
            .with (&FrozenCase::slotB, std::move (b));
    }
    FrozenCase latency (int samples) const { return with (&FrozenCase::latencyAt48k, samples); }
    FrozenCase sounding (std::function<void (const FrozenCase&)> check) const
    {
        return with (&FrozenCase::renders, std::move (check));
    }

private:
    template <typename Member, typename Value>
    FrozenCase with (Member member, Value value) const
    {
        auto copy = *this;
        copy.*member = std::move (value);
        return copy;
    }
};

// Test names show the file rather than the case's bytes.
void PrintTo (const FrozenCase& c, std::ostream* os)
{
    *os << c.path;
}

const Values slotASettings { { "outputGain", -6.0f }, { "eq2En", 1.0f }, { "eq2Gain", 4.0f } };
const Values slotBSettings { { "outputGain", 6.0f }, { "eq2Gain", 4.0f }, { "rsStereo", 2.0f }, { "nrFloor", -30.0f } };

Values plus (Values values, const Values& more)
{
    for (const auto& [id, value] : more)
        values[id] = value;
    return values;
}

void learnedProjectRemovesNoiseAndHum (const FrozenCase& c)
{
    const auto& input = hissAndHum();
    const auto through = render (c.path, input);
    EXPECT_GT (reductionDb (input, through.output), 20.0) << "hiss and hum together";
    EXPECT_LT (humLinesDb (through.output), humLinesDb (input) - 30.0) << "the hum lines";
}

const FrozenCase frozenCases[] = {
    FrozenCase { "Defaults", "2.0.0/defaults.rq5state" }.sounding (
        [] (const FrozenCase& c)
        {
            const auto& input = hissAndHum();
            EXPECT_NEAR (reductionDb (input, render (c.path, input).output), 0.0, 0.1) << "nothing is removed";
            EXPECT_NEAR (toneGainDb (c.path, 1000.0), 0.0, 0.1);
        }),
    FrozenCase { "LearnedHum", "2.0.0/learned-hum.rq5state" }
        .holding ({ { "nrEnabled", 1.0f } })
        .learned (true)
        .sounding (learnedProjectRemovesNoiseAndHum),
    FrozenCase { "ResonanceMarks", "2.0.0/resonance-marks.rq5state" }
        .holding ({ { "rsOn", 1.0f }, { "rsDepth", 18.0f }, { "rsThresh", 15.0f } })
        .marked ({ 2, 1 })
        .sounding (
            [] (const FrozenCase& c)
            {
                // Pins always cut, by their own depth: 12 dB at 1 kHz, 6 dB at 5 kHz; white noise
                // has no resonance of its own to cut, and 2.5 kHz lies beyond both pins' reach.
                const auto gain = whiteNoiseThrough (c.path);
                EXPECT_NEAR (gain.at (1000.0, 1.0 / 6), -12.0, 1.5);
                EXPECT_NEAR (gain.at (5000.0, 1.0 / 6), -6.0, 1.5);
                EXPECT_GT (gain.at (2500.0, 1.0 / 6), -1.5);
            }),
    FrozenCase { "AbSlotB", "2.0.0/ab-slot-b.rq5state" }
        .holding (slotBSettings)
        .slots (1, slotASettings, slotBSettings)
        .sounding (
            [] (const FrozenCase& c)
            {
                EXPECT_NEAR (toneGainDb (c.path, 1000.0), 6.0, 0.2) << "B: output +6 dB, band 2 off";

                // Pressing A brings back A's settings: -6 dB output and band 2's +4 dB at 1 kHz.
                const auto processor = reopen (c.path);
                ASSERT_TRUE (processor->selectSlot (0));
                EXPECT_FLOAT_EQ (plain (*processor, "outputGain"), -6.0f);
                EXPECT_FLOAT_EQ (plain (*processor, "eq2En"), 1.0f);
                EXPECT_FLOAT_EQ (plain (*processor, "nrFloor"), -25.0f);
                EXPECT_FLOAT_EQ (plain (*processor, "rsStereo"), 1.0f);
                EXPECT_NEAR (toneGainDb (*processor, 1000.0), -2.0, 0.2);
            }),
    FrozenCase { "HighQualityEq", "2.0.0/high-quality-eq.rq5state" }
        .holding ({ { "eq1En", 1.0f }, { "eq1Freq", 200.0f }, { "eq2En", 1.0f }, { "eq2Gain", 6.0f } })
        .sounding (
            [] (const FrozenCase& c)
            {
                EXPECT_NEAR (toneGainDb (c.path, 1000.0), 6.0, 0.2) << "a peak band's full gain at its frequency";
                // Two octaves below the 200 Hz corner of the high-pass (Q 0.71 on its step grid).
                EXPECT_NEAR (toneGainDb (c.path, 50.0), secondOrderHighPassDb (50.0, 200.0, 0.71), 0.5);
            }),
    FrozenCase { "LowLatencyEq", "2.0.0/low-latency-eq.rq5state" }
        .holding ({ { "quality", 0.0f }, { "eq3En", 1.0f }, { "eq3Gain", -9.0f }, { "eq3Q", 2.0f } })
        .latency (2560)
        .sounding ([] (const FrozenCase& c) { EXPECT_NEAR (toneGainDb (c.path, 2000.0), -9.0, 0.2); }),
    FrozenCase { "LegacyEngine", "2.0.0/legacy-engine.rq5state" }
        .holding ({ { "nrEnabled", 1.0f }, { "resoEnabled", 1.0f }, { "resoAmount", 0.25f } })
        .onEngine (1)
        .learned (false)
        .latency (2560)
        .sounding (
            [] (const FrozenCase& c)
            {
                const auto& input = hissAndHum();
                // Hiss across the 1 to 8 kHz octaves; the hum it leaves (it has no hum removal).
                EXPECT_LT (bandsThrough (c.path, input).at (2828.0, 3.0), -10.0);

                // The user's switch to the second generation: the profiles carried, so the hiss
                // stays removed at once; the legacy resonance (on, amount 0.25) carried once.
                const auto processor = reopen (c.path);
                ASSERT_TRUE (processor->switchToSecondGeneration());
                EXPECT_EQ (processor->getDspVersion(), 2);
                EXPECT_FLOAT_EQ (plain (*processor, "rsOn"), 1.0f);
                EXPECT_FLOAT_EQ (plain (*processor, "rsDepth"), 6.0f);
                EXPECT_FLOAT_EQ (plain (*processor, "rsLow"), 200.0f);
                EXPECT_FLOAT_EQ (plain (*processor, "rsHigh"), 8000.0f);
                for (int channel = 0; channel < 2; ++channel)
                    EXPECT_TRUE (testing_support::engineOf (*processor, channel).profileReady.load()) << channel;
                EXPECT_LT (bandsThrough (*processor, input).at (2828.0, 3.0), -10.0);
                EXPECT_EQ (renderThrough (*processor, sine (1000.0, 0.1)).latency, 5120);
            }),
    // Known parts load; "dspVersion" 3 is taken as the newest generation this release has.
    FrozenCase { "NewerVersion", "2.0.0/newer-version.rq5state" }
        .holding (plus (slotBSettings, { { "nrEnabled", 1.0f } }))
        .learned (true)
        .marked ({ 2, 1 })
        .slots (1, plus (slotASettings, { { "nrEnabled", 1.0f } }), plus (slotBSettings, { { "nrEnabled", 1.0f } }))
        .sounding (
            [] (const FrozenCase& c)
            {
                learnedProjectRemovesNoiseAndHum (c);

                // Its unknown slot property and the third slot do not get in the way of a flip.
                const auto processor = reopen (c.path);
                ASSERT_TRUE (processor->selectSlot (0));
                EXPECT_FLOAT_EQ (plain (*processor, "outputGain"), -6.0f);
            }),
};

class FrozenStateTest : public ::testing::TestWithParam<FrozenCase>
{};

// Everything the project held, in the processor that restored it.
void expectRestored (const FrozenCase& c, CalmoraAudioProcessor& processor)
{
    // The learn switch is never saved: it keeps the new instance's off.
    for (const auto& row : parameter_contract::parameters)
        EXPECT_NEAR (plain (processor, row.id), expectedValue (row, c.changed), 1e-4f) << row.id;

    EXPECT_EQ (processor.getDspVersion(), c.dspVersion);
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        const bool profileInUse = c.dspVersion == 1 ? testing_support::legacyEngineOf (processor, channel).profileReady.load()
                                                    : testing_support::engineOf (processor, channel).profileReady.load();
        EXPECT_EQ (profileInUse, c.learnedProfiles);

        auto& engine = testing_support::engineOf (processor, channel);
        EXPECT_EQ (engine.getProfileStore().areLinesLoaded(), c.humLines);
        if (c.humLines)
        {
            const auto& lines = engine.getProfileStore().getHumLines();
            EXPECT_NEAR (lines.fundamentalHz, rq5::DemoSignal::humHz, 0.1);
            EXPECT_GE (lines.numLines, rq5::DemoSignal::humHarmonics) << "every harmonic of the recording's hum";
            EXPECT_GE (engine.getHumCanceller().getLoadedLines().numLines, rq5::DemoSignal::humHarmonics)
                << "the canceller runs them";
        }
    }

    const auto marks = processor.getResonanceMarks();
    EXPECT_EQ (marks.numPins, c.marks.pins);
    EXPECT_EQ (marks.numExclusions, c.marks.exclusions);
    if (c.marks.pins == 2 && c.marks.exclusions == 1)
    {
        EXPECT_FLOAT_EQ (marks.pins[0].hz, 1000.0f);
        EXPECT_FLOAT_EQ (marks.pins[0].cutDb, 12.0f);
        EXPECT_FLOAT_EQ (marks.pins[0].widthOct, 0.5f);
        EXPECT_FLOAT_EQ (marks.pins[1].hz, 5000.0f);
        EXPECT_FLOAT_EQ (marks.pins[1].cutDb, 6.0f);
        EXPECT_FLOAT_EQ (marks.pins[1].widthOct, 1.0f);
        EXPECT_FLOAT_EQ (marks.exclusions[0].hz, 250.0f);
        EXPECT_FLOAT_EQ (marks.exclusions[0].widthOct, 1.0f);
    }

    EXPECT_FALSE (processor.isAbTreePending());
    EXPECT_EQ (processor.activeSlot(), c.activeSlot);
    const auto& slots = processor.getAbSlotTree();
    ASSERT_GE (slots.getNumChildren(), 2);
    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (index == 0 ? "slot A" : "slot B");
        const auto slot = slots.getChild (index);
        if (! c.slotsWritten)
        {
            EXPECT_EQ (slot.getNumProperties(), 0);
            continue;
        }
        for (const auto& row : parameter_contract::parameters)
            if (! excludedFromSlots (row.id))
            {
                ASSERT_TRUE (slot.hasProperty (row.id)) << row.id;
                EXPECT_NEAR ((double) slot[row.id], expectedValue (row, index == 0 ? c.slotA : c.slotB), 1e-4) << row.id;
            }
    }
}

TEST_P (FrozenStateTest, RestoresWhatTheProjectHeld)
{
    const auto& c = GetParam();
    CapturingLogger log;
    const auto processor = reopen (c.path);
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
    expectRestored (c, *processor);
}

TEST_P (FrozenStateTest, ReplacesAnotherProjectInAnInstanceThatIsPlaying)
{
    // A host recalling the project into a running instance that holds another one: prepared,
    // with audio through it, and with a profile, hum lines, marks and slots of its own (or none).
    const auto& c = GetParam();
    ProcessorHarness harness (2, rate, blockSize);
    const auto other = frozenState (c.learnedProfiles ? "2.0.0/ab-slot-b.rq5state" : "2.0.0/newer-version.rq5state");
    harness.processor->setStateInformation (other.getData(), (int) other.getSize());
    harness.run (gaussianNoise (2, (int) (0.25 * rate), 0.05f, 3), blockSize);

    const auto data = frozenState (c.path);
    harness.processor->setStateInformation (data.getData(), (int) data.getSize());
    expectRestored (c, *harness.processor);
    EXPECT_EQ (harness.latency(), c.latencyAt48k);
}

TEST_P (FrozenStateTest, RestoresTheSameFromAHostThread)
{
    // Hosts may restore from any thread; the slots then wait for the message thread's timer.
    const auto& c = GetParam();
    CalmoraAudioProcessor processor;
    const auto data = frozenState (c.path);
    std::thread host ([&] { processor.setStateInformation (data.getData(), (int) data.getSize()); });
    host.join();
    processor.timerCallback();
    expectRestored (c, processor);
}

TEST_P (FrozenStateTest, LatencyAndRendersAreAsItsSettingsSay)
{
    const auto& c = GetParam();
    EXPECT_EQ (render (c.path, sine (1000.0, 0.1)).latency, c.latencyAt48k);
    c.renders (c);
}

TEST_P (FrozenStateTest, SavesBackAsAStateOfThisRelease)
{
    // Reopened and saved again, the project is written as this release writes it: the same
    // state again on the next reopen, nothing it did not know carried along.
    const auto& c = GetParam();
    const auto saved = saveState (*reopen (c.path));
    const auto document = documentOf (saved);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getIntAttribute ("stateVersion"), 1);
    EXPECT_EQ (document->getIntAttribute ("dspVersion"), c.dspVersion);
    for (auto* child : document->getChildIterator())
    {
        EXPECT_TRUE (juce::StringArray ({ "PARAM", "NoiseProfileL", "NoiseProfileR", "NoiseProfileV2L", "NoiseProfileV2R",
                                          "ResoMarksV2", "OrvoAB" })
                         .contains (child->getTagName()))
            << child->getTagName();
        if (child->hasTagName ("PARAM"))
        {
            EXPECT_NE (parameter_contract::find (child->getStringAttribute ("id").toRawUTF8()), nullptr)
                << child->getStringAttribute ("id");
        }
    }

    CalmoraAudioProcessor again;
    again.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (saveState (again), saved);
}

INSTANTIATE_TEST_SUITE_P (Release2_0_0, FrozenStateTest, ::testing::ValuesIn (frozenCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (FrozenState, ANewerStateFormatIsRefusedAndChangesNothing)
{
    // A state version after this release's: refused as a whole, whatever it holds.
    auto processor = reopen ("2.0.0/high-quality-eq.rq5state");
    const auto before = saveState (*processor);

    CapturingLogger log;
    const auto newer = frozenState ("2.0.0/newer-state-version.rq5state");
    processor->setStateInformation (newer.getData(), (int) newer.getSize());
    EXPECT_EQ (log.lines,
               juce::StringArray ("[RQ-5] setStateInformation: state version 2 newer than plugin (1); aborting restore"));
    EXPECT_EQ (saveState (*processor), before);
    EXPECT_TRUE (processor->getResonanceMarks().isEmpty());
}
} // namespace
