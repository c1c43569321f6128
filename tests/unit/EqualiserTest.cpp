// The four-band equaliser: its response against the textbook bilinear biquads, the level a
// tone comes out at through the whole chain, neutral settings, coefficient changes while audio
// runs, channel layouts, and designs at the edges of every supported rate.
#include "plugin/Equaliser.h"
#include "support/HumSignals.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <vector>

using testing_support::maxDifferenceDelayed;
using testing_support::ProcessorHarness;
using testing_support::whiteNoise;
using Shape = EqualiserSettings::Shape;

namespace
{
constexpr long double pi = 3.141592653589793238462643383279502884L;

// Reference designs, written out from the bilinear-transform formulas: b and a, a0 not
// normalised away, in long double so they are more precise than what they check.
struct Biquad
{
    long double b0, b1, b2, a0, a1, a2;
};

// The cut shapes do not use gainDb and return a0 as 1. The peak leaves a0 different from 1, so
// anyone using the coefficients has to divide by it, as referenceDb does by taking the whole
// fraction.
Biquad referenceDesign (Shape shape, double sampleRate, double frequency, double q, double gainDb)
{
    const long double fs = sampleRate, f = frequency, Q = q;
    switch (shape)
    {
        case Shape::highPass:
        {
            // The tangent bends the frequency so that the cutoff lands exactly on f after the
            // bilinear transform; at f = fs / 4, n is 1 and the a1 term vanishes. The b
            // coefficients add up to c - 2c + c = 0, which blocks DC.
            const long double n = std::tan (pi * f / fs), c = 1.0L / (1.0L + n / Q + n * n);
            return { c, -2.0L * c, c, 1.0L, 2.0L * c * (n * n - 1.0L), c * (1.0L - n / Q + n * n) };
        }
        case Shape::lowPass:
        {
            // Here n is the reciprocal of the high-pass one. Both the b and the a coefficients add
            // up to 4c, so the gain at DC is exactly 1 for any frequency and Q.
            const long double n = 1.0L / std::tan (pi * f / fs), c = 1.0L / (1.0L + n / Q + n * n);
            return { c, 2.0L * c, c, 1.0L, 2.0L * c * (1.0L - n * n), c * (1.0L - n / Q + n * n) };
        }
        case Shape::peak:
        default:
        {
            // Divided by 40 and not 20 because A acts in the numerator and in the denominator,
            // which makes the gain at the centre A squared. For +6 dB, A is 1.413 and its square
            // 1.995. At 0 dB, A is 1, the two halves are equal and the response is flat.
            const long double A = std::pow (10.0L, (long double) gainDb / 40.0L);
            // The lower limit of 2 Hz keeps the sine, and with it alpha, above zero. The
            // frequencies tested against this reference are 20 Hz or higher, so it does not affect
            // them.
            const long double omega = 2.0L * pi * std::max (f, 2.0L) / fs;
            const long double alpha = std::sin (omega) / (2.0L * Q), c = -2.0L * std::cos (omega);
            return { 1.0L + alpha * A, c, 1.0L - alpha * A, 1.0L + alpha / A, c, 1.0L - alpha / A };
        }
    }
}

// 20 log10 |H (e^jw)| at `frequency`, straight from the transfer function.
double referenceDb (const Biquad& d, double sampleRate, double frequency)
{
    // A delay of one sample at this frequency, a unit-length phasor. Its square is the delay of
    // two samples.
    const auto z1 = std::polar (1.0L, -2.0L * pi * (long double) frequency / (long double) sampleRate);
    const auto numerator = d.b0 + d.b1 * z1 + d.b2 * z1 * z1;
    const auto denominator = d.a0 + d.a1 * z1 + d.a2 * z1 * z1;
    return (double) (20.0L * std::log10 (std::abs (numerator) / std::abs (denominator)));
}

// Turns a measured error into short text for the test report; 0.00123 becomes "1.23e-03". Fixed
// notation would show the very small errors as zero.
std::string scientific (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.2e", value);
    return text;
}

// For amplitude ratios, so 2 is about 6.02 dB. A magnitude of zero gives minus infinity.
double toDb (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

// The argument order differs from the field order: enabled is the first field but the last
// argument, so that it can be left out.
EqualiserSettings::Band band (Shape shape, float frequencyHz, float gainDb, float q, bool enabled = true)
{
    return { enabled, shape, frequencyHz, gainDb, q };
}

// Band `index` as given, the others off at their defaults.
EqualiserSettings only (int index, const EqualiserSettings::Band& b)
{
    EqualiserSettings settings;
    settings.bands[(size_t) index] = b;
    return settings;
}

// The four bands share one frequency, gain and Q, so their effects stack: four peaks of 18 dB make
// 72 dB. The two middle bands are peaks whatever is asked for, and the caller chooses the shape of
// the outer two.
EqualiserSettings allOn (Shape first, Shape last, float frequencyHz, float gainDb, float q)
{
    EqualiserSettings settings;
    settings.bands = { band (first, frequencyHz, gainDb, q), band (Shape::peak, frequencyHz, gainDb, q),
                       band (Shape::peak, frequencyHz, gainDb, q), band (last, frequencyHz, gainDb, q) };
    return settings;
}

juce::AudioBuffer<float> sine (int channels, int numSamples, double sampleRate, double frequency, float amplitude)
{
    juce::AudioBuffer<float> tone (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            tone.setSample (c, i,
                            amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
    return tone;
}

// Amplitude of the tone at `frequency` in the last `length` samples of a channel.
double toneAmplitude (const juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate, int length)
{
    const float* samples = buffer.getReadPointer (channel);
    const std::vector<float> x (samples, samples + buffer.getNumSamples());
    // Measuring at the end of the buffer leaves everything before it for the filters to settle.
    return hum_test::amplitudeAt (x, frequency, buffer.getNumSamples() - length, buffer.getNumSamples(), sampleRate);
}

// The filters must already be designed for these settings through prepare or setShape. Where tests
// pass other settings without a new design, they differ in the enabled flags alone.
juce::AudioBuffer<float> equalise (Equaliser& equaliser, const juce::AudioBuffer<float>& input, const EqualiserSettings& settings,
                                   int blockSize = 512)
{
    return testing_support::processInBlocks (input, blockSize, [&] (auto& block) { equaliser.process (block, settings); });
}

// Reads the parameter in its own units. References built from it use the value the parameter
// really holds, including any rounding to its range, and not the one the test asked for.
float plainValue (CalmoraAudioProcessor& processor, const char* id)
{
    return processor.getParameterTree().getRawParameterValue (id)->load();
}
} // namespace

//==============================================================================
// The designed response equals the textbook biquad's at frequencies across the band.
struct ResponseCase
{
    const char* name;
    int band;
    Shape shape;
    double sampleRate;
    float frequencyHz, gainDb, q;
};

// GoogleTest finds this by argument type, so it has to stay in the same namespace as the struct. A
// failing case is then reported by its name instead of as raw bytes.
void PrintTo (const ResponseCase& c, std::ostream* os)
{
    *os << c.name;
}

class EqualiserResponseTest : public ::testing::TestWithParam<ResponseCase>
{};

TEST_P (EqualiserResponseTest, MatchesTheBilinearBiquadWithin0_01dB)
{
    const auto c = GetParam();
    Equaliser equaliser;
    equaliser.prepare (c.sampleRate, only (c.band, band (c.shape, c.frequencyHz, c.gainDb, c.q)));
    const auto reference = referenceDesign (c.shape, c.sampleRate, c.frequencyHz, c.q, c.gainDb);

    // The band's own frequency, an octave and a decade either side, and a spread up to 0.45 fs.
    std::vector<double> frequencies { c.frequencyHz, c.frequencyHz * 0.5, c.frequencyHz * 2.0, c.frequencyHz * 0.1,
                                      c.frequencyHz * 10.0 };
    // Steps of 1.7 from 20 Hz: 20, 34, 57.8 and so on. The points do not depend on the band's
    // frequency and so also cover regions far from it.
    for (double f = 20.0; f < 0.45 * c.sampleRate; f *= 1.7)
        frequencies.push_back (f);

    double worstError = 0.0;
    for (double f : frequencies)
    {
        // Multiples of the band's frequency can fall outside the compared range. At 44.1 kHz the
        // limit is 19845 Hz, so ten times 5 kHz is left out, and so is the 20 kHz peak's own
        // frequency.
        if (f <= 0.0 || f > 0.45 * c.sampleRate)
            continue;
        const double expected = referenceDb (reference, c.sampleRate, f);
        EXPECT_NEAR (toDb (equaliser.bandMagnitudeAt (c.band, f)), expected, 0.01) << f << " Hz";
        // With the other three bands off, the whole cascade must have the response of the one
        // band, so a disabled band has to count as a gain of 1.
        EXPECT_NEAR (toDb (equaliser.magnitudeAt (f)), expected, 0.01) << f << " Hz (cascade of the one band on)";
        worstError = std::max (worstError, std::abs (toDb (equaliser.bandMagnitudeAt (c.band, f)) - expected));
    }
    RecordProperty ("worstErrorDb", scientific (worstError));
}

// The names become part of the test names, which take letters, digits and underscores but no dots,
// hence "Q0_1" for a Q of 0.1. They also have to be unique. Outer bands appear as cuts and as
// peaks, the middle ones as peaks.
INSTANTIATE_TEST_SUITE_P (
    Shapes, EqualiserResponseTest,
    ::testing::Values (ResponseCase { "highPass100HzAt48k", 0, Shape::highPass, 48000.0, 100.0f, 0.0f, 0.707f },
                       ResponseCase { "highPass20HzQ10At192k", 0, Shape::highPass, 192000.0, 20.0f, 0.0f, 10.0f },
                       ResponseCase { "highPass5kHzQ0_1At44k1", 0, Shape::highPass, 44100.0, 5000.0f, 0.0f, 0.1f },
                       ResponseCase { "lowPass8kHzAt48k", 3, Shape::lowPass, 48000.0, 8000.0f, 0.0f, 0.707f },
                       ResponseCase { "lowPass20HzQ10At192k", 3, Shape::lowPass, 192000.0, 20.0f, 0.0f, 10.0f },
                       ResponseCase { "lowPass3kHzQ4At8k", 3, Shape::lowPass, 8000.0, 3000.0f, 0.0f, 4.0f },
                       ResponseCase { "peak1kHzPlus6At48k", 1, Shape::peak, 48000.0, 1000.0f, 6.0f, 1.0f },
                       ResponseCase { "peak20HzMinus18Q10At192k", 2, Shape::peak, 192000.0, 20.0f, -18.0f, 10.0f },
                       ResponseCase { "peak3kHzPlus18Q0_1At8k", 0, Shape::peak, 8000.0, 3000.0f, 18.0f, 0.1f },
                       ResponseCase { "peak20kHzMinus12Q4At44k1", 3, Shape::peak, 44100.0, 20000.0f, -12.0f, 4.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Through the whole processor, set by its parameters: a tone comes out at the level the design
// predicts, in a mono and a stereo layout.
struct ToneCase
{
    const char* name;
    const char* enable;
    std::vector<std::pair<const char*, float>> parameters;
    Shape shape;
    // The cut shapes have a gain parameter as well. It is read for the reference in the same way
    // as the others, and referenceDesign ignores it.
    const char *frequencyId, *gainId, *qId;
    double toneHz;
};

void PrintTo (const ToneCase& c, std::ostream* os)
{
    *os << c.name;
}

class EqualiserToneTest : public ::testing::TestWithParam<std::tuple<ToneCase, int>>
{};

TEST_P (EqualiserToneTest, AToneComesOutAtTheDesignedLevel)
{
    const auto& [c, channels] = GetParam();
    constexpr double rate = 48000.0;
    ProcessorHarness harness (channels, rate, 512);
    harness.setParameter (c.enable, 1.0f);
    // Parameters that a case does not list keep their defaults. The highPass and lowPass cases
    // thus rely on the default types of bands 1 and 4, while outerPeak has to set eq4Type to 1 to
    // get a peak.
    for (const auto& [id, value] : c.parameters)
        harness.setParameter (id, value);

    // One second measured after the latency and a fifth of a second of settling.
    const int measured = (int) rate;
    // At 48 kHz this is the latency plus 9600 samples of settling plus 48000 measured ones. One
    // second holds a whole number of cycles of each tone used here, so the measurement does not
    // end in the middle of a cycle.
    const int length = harness.latency() + (int) (0.2 * rate) + measured;
    const float amplitude = 0.5f;
    const auto output = harness.run (sine (channels, length, rate, c.toneHz, amplitude), 512);

    auto& processor = *harness.processor;
    // The tones lie beside the band's frequency, for example 1200 Hz with a peak at 1000 Hz. There
    // the level depends on frequency and Q as well as on gain, so an error in any of them shows.
    const auto reference = referenceDesign (c.shape, rate, plainValue (processor, c.frequencyId), plainValue (processor, c.qId),
                                            plainValue (processor, c.gainId));
    const double expectedDb = referenceDb (reference, rate, c.toneHz);
    for (int channel = 0; channel < channels; ++channel)
    {
        const double levelDb = toDb (toneAmplitude (output, channel, c.toneHz, rate, measured) / amplitude);
        EXPECT_NEAR (levelDb, expectedDb, 0.01) << "channel " << channel;
        RecordProperty ("measuredMinusDesignedDb" + std::to_string (channel), scientific (levelDb - expectedDb));
    }
}

// Four shapes times two layouts give eight tests, named like "peak_2ch".
INSTANTIATE_TEST_SUITE_P (
    OnePerShape, EqualiserToneTest,
    ::testing::Combine (
        ::testing::Values (ToneCase { "highPass",
                                      "eq1En",
                                      { { "eq1Freq", 200.0f }, { "eq1Q", 0.707f } },
                                      Shape::highPass,
                                      "eq1Freq",
                                      "eq1Gain",
                                      "eq1Q",
                                      100.0 },
                           ToneCase { "peak",
                                      "eq3En",
                                      { { "eq3Freq", 1000.0f }, { "eq3Gain", 9.0f }, { "eq3Q", 2.0f } },
                                      Shape::peak,
                                      "eq3Freq",
                                      "eq3Gain",
                                      "eq3Q",
                                      1200.0 },
                           ToneCase { "outerPeak",
                                      "eq4En",
                                      { { "eq4Type", 1.0f }, { "eq4Freq", 6000.0f }, { "eq4Gain", -12.0f }, { "eq4Q", 1.5f } },
                                      Shape::peak,
                                      "eq4Freq",
                                      "eq4Gain",
                                      "eq4Q",
                                      5000.0 },
                           ToneCase { "lowPass",
                                      "eq4En",
                                      { { "eq4Freq", 2000.0f }, { "eq4Q", 3.0f } },
                                      Shape::lowPass,
                                      "eq4Freq",
                                      "eq4Gain",
                                      "eq4Q",
                                      4000.0 }),
        ::testing::Values (1, 2)),
    [] (const auto& info)
    { return std::string (std::get<0> (info.param).name) + "_" + std::to_string (std::get<1> (info.param)) + "ch"; });

//==============================================================================
// The cascade the editor will draw is the cascade the audio goes through.
TEST (EqualiserCascade, AToneThroughAllFourBandsComesOutAtMagnitudeAt)
{
    constexpr double rate = 44100.0;
    EqualiserSettings settings;
    settings.bands = { band (Shape::highPass, 80.0f, 0.0f, 0.9f), band (Shape::peak, 700.0f, 7.5f, 1.4f),
                       band (Shape::peak, 2500.0f, -10.0f, 3.0f), band (Shape::lowPass, 9000.0f, 0.0f, 0.6f) };
    Equaliser equaliser;
    equaliser.prepare (rate, settings);

    for (double toneHz : { 60.0, 700.0, 2500.0, 6000.0, 12000.0 })
    {
        // Clears what the previous tone left in the filters but keeps their design, so prepare
        // need not be called again. Of the two seconds that follow, the first is for settling and
        // the second is measured.
        equaliser.reset();
        const auto output = equalise (equaliser, sine (1, (int) rate * 2, rate, toneHz, 0.5f), settings);
        const double levelDb = toDb (toneAmplitude (output, 0, toneHz, rate, (int) rate) / 0.5);
        EXPECT_NEAR (levelDb, toDb (equaliser.magnitudeAt (toneHz)), 0.01) << toneHz << " Hz";
    }
}

//==============================================================================
// Settings that must leave the audio alone.
TEST (EqualiserNeutral, AllBandsOffPassTheChainBitForBit)
{
    ProcessorHarness harness (2, 48000.0, 512);
    // Every shape far from its default, every band off.
    const std::pair<const char*, float> shapes[] = { { "eq1Type", 1.0f },  { "eq1Freq", 300.0f }, { "eq1Gain", 12.0f },
                                                     { "eq2Gain", -9.0f }, { "eq2Q", 6.0f },      { "eq3Freq", 90.0f },
                                                     { "eq3Gain", 18.0f }, { "eq4Freq", 500.0f }, { "eq4Q", 8.0f } };
    for (const auto& [id, value] : shapes)
        harness.setParameter (id, value);

    const auto input = whiteNoise (2, 3 * harness.latency(), 0.5f, 21);
    // Exactly zero is required: with the bands off the output must be the input delayed by the
    // latency, without even a rounding error from a filter that runs at unity gain.
    EXPECT_EQ (maxDifferenceDelayed (harness.run (input, 512), input, harness.latency()), 0.0f);
}

TEST (EqualiserNeutral, APeakAt0dBIsNeutralWhateverItsFrequencyAndQ)
{
    const std::pair<float, float> peaks[] = { { 20.0f, 10.0f }, { 1000.0f, 0.1f }, { 7000.0f, 2.0f }, { 20000.0f, 0.7f } };
    const auto input = whiteNoise (2, 20000, 0.5f, 22);
    for (double rate : { 8000.0, 48000.0, 192000.0 })
        for (int index = 0; index < Equaliser::numBands; ++index)
            for (const auto& [frequency, q] : peaks)
            {
                // At 0 dB the numerator and denominator of the peak are the same, so the filter
                // cancels itself out whatever its poles are. At a rate of 8 kHz this also covers
                // the 7 and 20 kHz peaks, which lie above the Nyquist frequency.
                const auto settings = only (index, band (Shape::peak, frequency, 0.0f, q));
                Equaliser equaliser;
                equaliser.prepare (rate, settings);
                // The tolerance leaves room for rounding in the filter; the designed magnitude
                // below is held to a much tighter limit.
                EXPECT_LT (maxDifferenceDelayed (equalise (equaliser, input, settings), input, 0), 1e-6f)
                    << rate << " Hz, band " << index + 1 << " at " << frequency << " Hz, Q " << q;
                EXPECT_NEAR (toDb (equaliser.magnitudeAt (frequency)), 0.0, 1e-9);
            }
}

// A band set to a cut filter ignores its gain: band 1's high-pass and band 4's low-pass.
TEST (EqualiserNeutral, ACutFilterIgnoresItsGain)
{
    const struct
    {
        const char *enable, *frequency, *gain;
        float frequencyHz;
    } cutBands[] = { { "eq1En", "eq1Freq", "eq1Gain", 300.0f }, { "eq4En", "eq4Freq", "eq4Gain", 3000.0f } };

    const auto input = whiteNoise (2, 12000, 0.5f, 23);
    for (const auto& cut : cutBands)
    {
        // Holds the outputs for -18, 0 and +18 dB in that order, so index 1 is the one the other
        // two are compared with.
        std::vector<juce::AudioBuffer<float>> outputs;
        int latency = 0;
        for (float gainDb : { -18.0f, 0.0f, 18.0f })
        {
            ProcessorHarness harness (2, 48000.0, 512);
            harness.setParameter (cut.enable, 1.0f);
            harness.setParameter (cut.frequency, cut.frequencyHz);
            harness.setParameter (cut.gain, gainDb);
            outputs.push_back (harness.run (input, 512));
            latency = harness.latency();
        }
        EXPECT_EQ (maxDifferenceDelayed (outputs[0], outputs[1], 0), 0.0f) << cut.enable;
        EXPECT_EQ (maxDifferenceDelayed (outputs[2], outputs[1], 0), 0.0f) << cut.enable;
        // ... and does filter.
        EXPECT_GT (maxDifferenceDelayed (outputs[1], input, latency), 0.01f) << cut.enable;
    }
}

//==============================================================================
// Every equaliser parameter acts on the audio from the block after it changes: the shapes
// through the listener and a new design, the switches read every block.
TEST (EqualiserParameters, EveryEqualiserParameterActsFromTheNextBlock)
{
    // Every band is on and has a gain of 6 dB, and the two outer ones are set to peaks. As cut
    // filters they would ignore their gain, and at 0 dB a peak would hide changes of frequency and
    // Q.
    auto setUp = [] (ProcessorHarness& harness)
    {
        for (const char* id : { "eq1En", "eq2En", "eq3En", "eq4En", "eq1Type", "eq4Type" })
            harness.setParameter (id, 1.0f);
        for (const char* id : { "eq1Gain", "eq2Gain", "eq3Gain", "eq4Gain" })
            harness.setParameter (id, 6.0f);
    };
    const auto played = whiteNoise (2, 12 * 512, 0.5f, 31), next = whiteNoise (2, 512, 0.5f, 32);

    // Going through the parameter table means that a parameter added to the equaliser stage is
    // tested without a change here.
    for (const auto& row : ParameterTable::rows)
    {
        if (row.stage != ParameterTable::Stage::equaliser)
            continue;
        // Two instances with the same setup and the same history, so that a difference in the next
        // block can come from nothing but the moved parameter.
        ProcessorHarness unchanged (2, 48000.0, 512), changed (2, 48000.0, 512);
        setUp (unchanged);
        setUp (changed);
        unchanged.run (played, 512);
        changed.run (played, 512);

        auto* parameter = changed.processor->getParameterTree().getParameter (row.id);
        // Jumps to the farther end of the normalised range, a move of at least half of it. A
        // switch that is on at 1 goes to 0.
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        EXPECT_GT (maxDifferenceDelayed (changed.run (next, 512), unchanged.run (next, 512), 0), 1e-3f) << row.id;
    }
}

//==============================================================================
// A new design while audio runs keeps the filters' memory: the output moves on smoothly where
// starting the filters over would jump.
TEST (EqualiserChange, ANewDesignKeepsTheFilterMemoryAndDoesNotClick)
{
    constexpr double rate = 48000.0;
    // The change falls on a block boundary at sample 19200, after 40 blocks. The comparison with
    // position in the run below needs that, because it sees the start of each block and nothing in
    // between.
    constexpr int blockSize = 480, changeAt = 40 * blockSize;
    const auto before = only (1, band (Shape::peak, 250.0f, 12.0f, 2.0f));
    const auto after = only (1, band (Shape::peak, 400.0f, 12.0f, 2.0f));
    // The 300 Hz tone lies between the old centre of 250 Hz and the new one of 400 Hz, so both
    // designs act on it and the change alters its level and phase.
    const auto input = sine (1, changeAt + 20 * blockSize, rate, 300.0, 0.5f);

    // Looks at the sample before each position, so from must be at least 1. Starting at changeAt
    // includes the step from the last sample of the old design to the first of the new one, where
    // a click would sit.
    auto largestStep = [] (const juce::AudioBuffer<float>& x, int from, int to)
    {
        float step = 0.0f;
        for (int i = from; i < to; ++i)
            step = std::max (step, std::abs (x.getSample (0, i) - x.getSample (0, i - 1)));
        return step;
    };

    auto run = [&] (bool startOver)
    {
        Equaliser equaliser;
        equaliser.prepare (rate, before);
        // The lambda counts the samples itself, which works because the blocks arrive in order.
        // Each run builds its own equaliser and counter, so the two runs share nothing but the
        // input.
        return testing_support::processInBlocks (input, blockSize,
                                                 [&, position = 0] (auto& block) mutable
                                                 {
                                                     if (position == changeAt)
                                                     {
                                                         // The new design is set before the block is
                                                         // processed, so it applies from the block's first
                                                         // sample. The reset that may follow clears the
                                                         // memory and leaves the design in place.
                                                         equaliser.setShape (after);
                                                         if (startOver)
                                                             equaliser.reset();
                                                     }
                                                     equaliser.process (block, position < changeAt ? before : after);
                                                     position += block.getNumSamples();
                                                 });
    };

    const auto kept = run (false), restarted = run (true);
    // The tone's normal step size comes from the ten blocks before the change, 4800 samples or 30
    // cycles. The two others look at just the 64 samples after it.
    const float steadyStep = largestStep (kept, changeAt - 10 * blockSize, changeAt);
    const float keptStep = largestStep (kept, changeAt, changeAt + 64);
    const float restartStep = largestStep (restarted, changeAt, changeAt + 64);
    RecordProperty ("steadyStep", scientific (steadyStep));
    RecordProperty ("keptStep", scientific (keptStep));
    RecordProperty ("restartStep", scientific (restartStep));

    // Within twice the tone's own largest step, where starting over jumps by many times it.
    EXPECT_LT (keptStep, 2.0f * steadyStep);
    EXPECT_LT (keptStep, 0.2f * restartStep);
}

// Through the processor: a moved frequency reaches the audio at the next block.
TEST (EqualiserChange, AMovedFrequencyActsFromTheNextBlock)
{
    constexpr double rate = 48000.0;
    constexpr float amplitude = 0.5f;
    constexpr double toneHz = 1000.0;
    ProcessorHarness harness (1, rate, 512);
    harness.setParameter ("eq2En", 1.0f);
    harness.setParameter ("eq2Gain", 12.0f);
    harness.setParameter ("eq2Q", 4.0f);
    harness.setParameter ("eq2Freq", 1000.0f);

    const int length = harness.latency() + (int) rate;
    // Lets the filter settle on the old frequency first, so the second run starts with a full
    // filter memory and not from silence.
    harness.run (sine (1, length, rate, toneHz, amplitude), 512);
    harness.setParameter ("eq2Freq", 3000.0f);
    const auto output = harness.run (sine (1, length, rate, toneHz, amplitude), 512);

    auto& processor = *harness.processor;
    const auto moved = referenceDesign (Shape::peak, rate, plainValue (processor, "eq2Freq"), plainValue (processor, "eq2Q"),
                                        plainValue (processor, "eq2Gain"));
    // Measured over the last half second, when the tone has settled. At first it sat on the peak's
    // centre at about +12 dB; with the peak at 3 kHz it lies on the slope below, so a band that
    // had not moved would be far off.
    EXPECT_NEAR (toDb (toneAmplitude (output, 0, toneHz, rate, (int) rate / 2) / amplitude), referenceDb (moved, rate, toneHz),
                 0.01);
}

//==============================================================================
// Channels: 0 and 1 each through their own filters, further channels untouched.
TEST (EqualiserChannels, EachOfTheFirstTwoChannelsHasItsOwnFiltersAndFurtherOnesPassUntouched)
{
    const auto settings = allOn (Shape::highPass, Shape::lowPass, 900.0f, 6.0f, 2.0f);
    const auto input = whiteNoise (3, 9000, 0.5f, 24);

    Equaliser all;
    all.prepare (48000.0, settings);
    // Blocks of 333 do not divide the 9000 samples: 27 of them cover 8991 and the last one has
    // just 9, so an uneven final block is tested as well.
    const auto output = equalise (all, input, settings, 333);

    for (int channel = 0; channel < 2; ++channel)
    {
        juce::AudioBuffer<float> alone (1, input.getNumSamples());
        alone.copyFrom (0, 0, input, channel, 0, input.getNumSamples());
        // Each channel is filtered again as mono by a new equaliser. Exact equality with the joint
        // run shows that the channels share no filter memory; shared memory would mix them.
        Equaliser single;
        single.prepare (48000.0, settings);
        const auto expected = equalise (single, alone, settings, 333);
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (channel, i), expected.getSample (0, i)) << "channel " << channel << " sample " << i;
    }
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (2, i), input.getSample (2, i)) << i;
}

TEST (EqualiserChannels, TheProcessorLeavesChannelsBeyondTheSecondUnequalised)
{
    ProcessorHarness harness (2, 48000.0, 512);
    for (const char* id : { "eq1En", "eq2En", "eq3En", "eq4En" })
        harness.setParameter (id, 1.0f);
    harness.setParameter ("eq2Gain", 10.0f);

    const auto input = whiteNoise (3, 12000, 0.5f, 25);
    const auto output = harness.run (input, 512);
    // Compared without any delay: in this layout the third channel comes out unchanged and also
    // ahead of the processed ones by the latency.
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (2, i), input.getSample (2, i)) << i;
    EXPECT_GT (maxDifferenceDelayed (output, input, harness.latency()), 0.01f);
}

//==============================================================================
// Memory: cleared by prepare, release and by switching a band off.
TEST (EqualiserMemory, ReleaseAndPrepareStartTheChainAsNew)
{
    auto setUp = [] (ProcessorHarness& harness)
    {
        harness.setParameter ("eq1En", 1.0f);
        harness.setParameter ("eq1Freq", 150.0f);
        harness.setParameter ("eq3En", 1.0f);
        harness.setParameter ("eq3Gain", -8.0f);
    };
    ProcessorHarness used (2, 48000.0, 512), fresh (2, 48000.0, 512);
    setUp (used);
    setUp (fresh);
    // Loud noise fills the delays and filters of the first instance. After release and prepare
    // nothing of it may remain, so the output has to equal that of an unused instance exactly,
    // including the start, where old samples would appear first.
    used.run (whiteNoise (2, 20000, 0.9f, 26), 512);
    used.processor->releaseResources();
    used.processor->prepareToPlay (48000.0, 512);

    const auto input = whiteNoise (2, 15000, 0.5f, 27);
    EXPECT_EQ (maxDifferenceDelayed (used.run (input, 512), fresh.run (input, 512), 0), 0.0f);
}

TEST (EqualiserMemory, ABandSwitchedBackOnStartsAsAFreshFilter)
{
    const auto on = only (2, band (Shape::peak, 200.0f, 15.0f, 5.0f));
    // Nothing but the enabled flag differs from the settings given to prepare, so the filters need
    // no new design when the band goes off and on.
    auto off = on;
    off.bands[2].enabled = false;
    const auto first = whiteNoise (2, 8000, 0.9f, 28), later = whiteNoise (2, 8000, 0.5f, 29);

    Equaliser toggled, fresh;
    toggled.prepare (48000.0, on);
    fresh.prepare (48000.0, on);
    equalise (toggled, first, on);
    equalise (toggled, first, off);
    // The second instance never heard the first noise. An exact match therefore means that
    // switching the band off dropped its memory; otherwise the old ringing would come back with
    // the band.
    EXPECT_EQ (maxDifferenceDelayed (equalise (toggled, later, on), equalise (fresh, later, on), 0), 0.0f);
}

//==============================================================================
// The corners of the parameter ranges at every supported rate: finite, bounded output that
// dies away once the input stops. Above the Nyquist frequency a band is designed just below it.
struct ExtremeCase
{
    const char* name;
    EqualiserSettings settings;
};

void PrintTo (const ExtremeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EqualiserExtremesTest : public ::testing::TestWithParam<std::tuple<ExtremeCase, double>>
{};

TEST_P (EqualiserExtremesTest, StaysFiniteAndStableAndDiesAway)
{
    const auto& [c, rate] = GetParam();
    Equaliser equaliser;
    equaliser.prepare (rate, c.settings);

    for (double f = 1.0; f < rate / 2; f *= 1.25)
        ASSERT_TRUE (std::isfinite (equaliser.magnitudeAt (f))) << f << " Hz";

    // Full-scale noise, then an impulse into silence; the slowest design (a 20 Hz boost of
    // Q 10, four times over) rings with a time constant of about half a second.
    juce::ScopedNoDenormals noDenormals;
    // With A = 10^(18 / 40) = 2.82, the 20 Hz boost of Q 10 has a time constant of 2 * Q * A / (2
    // * pi * 20), about 0.45 s. Ten seconds are more than twenty of these, and e^-20 is about
    // 2e-9. That leaves ample room below the tail limit for four such bands in series, which die
    // away more slowly than one.
    const int noiseLength = (int) rate, silenceLength = (int) (10.0 * rate);
    auto input = whiteNoise (2, noiseLength + silenceLength, 1.0f, 30);
    for (int ch = 0; ch < 2; ++ch)
    {
        input.clear (ch, noiseLength, silenceLength);
        input.setSample (ch, noiseLength, 1.0f);
    }
    const auto output = equalise (equaliser, input, c.settings, 4096);

    float loudest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const float y = output.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (y)) << "channel " << ch << " sample " << i;
            loudest = std::max (loudest, std::abs (y));
        }
    // Four bands of at most +18 dB each, their resonances included, stay far below this.
    EXPECT_LT (loudest, 1.0e4f);
    const float tail = output.getMagnitude (output.getNumSamples() - (int) (rate / 10), (int) (rate / 10));
    // The limit for the last tenth of a second scales with the loudest sample but does not drop
    // below 1e-3, so designs that mostly cut are not held to a stricter limit than the input's own
    // full scale.
    EXPECT_LT (tail, 1.0e-3f * std::max (loudest, 1.0f));
}

// Puts NaN and both infinities into the settings: NaN as frequency, gain and Q, plus infinity as
// gain and minus infinity as frequency. The test asks for finite output that dies away, not for a
// particular response.
EqualiserSettings withNonFinite()
{
    auto settings = allOn (Shape::highPass, Shape::lowPass, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN());
    settings.bands[1].gainDb = std::numeric_limits<float>::quiet_NaN();
    settings.bands[2].frequencyHz = -std::numeric_limits<float>::infinity();
    return settings;
}

// Eight corners at six rates give 48 tests, named like "nonFinite_8000Hz". The beyondTheLimits
// case asks for 60 dB from each of three peaks, 180 dB together, yet has to meet the same 80 dB
// bound as the rest.
INSTANTIATE_TEST_SUITE_P (
    RatesAndCorners, EqualiserExtremesTest,
    ::testing::Combine (
        ::testing::Values (ExtremeCase { "top20kHzQ10Boost", allOn (Shape::peak, Shape::peak, 20000.0f, 18.0f, 10.0f) },
                           ExtremeCase { "top20kHzQ10Cut", allOn (Shape::peak, Shape::peak, 20000.0f, -18.0f, 10.0f) },
                           ExtremeCase { "topCutFilters", allOn (Shape::highPass, Shape::lowPass, 20000.0f, 0.0f, 10.0f) },
                           ExtremeCase { "bottom20HzQ10Boost", allOn (Shape::peak, Shape::peak, 20.0f, 18.0f, 10.0f) },
                           ExtremeCase { "bottomCutFiltersQ10", allOn (Shape::highPass, Shape::lowPass, 20.0f, 0.0f, 10.0f) },
                           ExtremeCase { "bottomWideCut", allOn (Shape::highPass, Shape::peak, 20.0f, -18.0f, 0.1f) },
                           ExtremeCase { "beyondTheLimits", allOn (Shape::peak, Shape::lowPass, 1.0e6f, 60.0f, 100.0f) },
                           ExtremeCase { "nonFinite", withNonFinite() }),
        ::testing::Values (8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0)),
    [] (const auto& info)
    { return std::string (std::get<0> (info.param).name) + "_" + std::to_string ((int) std::get<1> (info.param)) + "Hz"; });

TEST (EqualiserExtremes, ABandAboveTheNyquistFrequencyActsAtTheTopOfTheBand)
{
    constexpr double rate = 8000.0;
    Equaliser equaliser;
    equaliser.prepare (rate, only (1, band (Shape::peak, 20000.0f, 18.0f, 10.0f)));
    // The Nyquist frequency is 4000 Hz here and the probe sits at 3920 Hz. Most of the 18 dB has
    // to arrive there, while 1 kHz stays within half a decibel of flat; a band that was dropped or
    // folded down into the range would fail.
    EXPECT_GT (toDb (equaliser.magnitudeAt (0.49 * rate)), 12.0);
    EXPECT_NEAR (toDb (equaliser.magnitudeAt (1000.0)), 0.0, 0.5);
}

// In the chain the tail of a band decays to zero, never through subnormal numbers.
TEST (EqualiserExtremes, ATailIntoSilenceNeverLeavesSubnormalSamples)
{
    ProcessorHarness harness (2, 48000.0, 256);
    harness.setParameter ("eq2En", 1.0f);
    harness.setParameter ("eq2Freq", 60.0f);
    harness.setParameter ("eq2Gain", 18.0f);
    harness.setParameter ("eq2Q", 4.0f);
    // At 60 Hz, 18 dB and Q 4 the time constant is about 0.06 s. A float reaches the subnormal
    // range after some 87 of these, roughly five seconds, so ten seconds are enough for the tail
    // to pass through it.
    juce::AudioBuffer<float> input (2, 48000 * 10);
    input.clear();
    // Opposite signs on the two channels, so that the decay is checked for both polarities of the
    // same tail.
    input.setSample (0, 0, 1.0f);
    input.setSample (1, 0, -1.0f);
    const auto output = harness.run (input, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_NE (std::fpclassify (output.getSample (ch, i)), FP_SUBNORMAL) << "channel " << ch << " sample " << i;
    // The last tenth of a second must be exactly zero and not merely small, so the tail may not
    // stop at some tiny constant value.
    EXPECT_EQ (output.getMagnitude (output.getNumSamples() - 4800, 4800), 0.0f);
}
