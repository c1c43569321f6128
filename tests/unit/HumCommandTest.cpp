/*
 * Tests the `hum` command end to end: WAV files with known mains hum, noise or damage are written
 * to a temporary folder, the command is run on them through runRq5, and its exit code, output
 * streams and output file are checked. The expected values come from the same Hum descriptions
 * that generated the signal, so a change to the synthesis shifts the expectations with it. The
 * fixture owns the folder for the length of one test, while the free functions synthesise signals,
 * measure single tones and parse the text report. One test covers detection and removal, one
 * damaged audio data, and one rejected inputs and options.
 */
#include "app/AudioFileIO.h"
#include "app/CommandLine.h"
#include "support/CommandTestSupport.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>

namespace
{
using testing_support::CommandResult;
using testing_support::runRq5;

// A hum of `harmonics` lines on fundamentalHz: harmonic k has peak amplitude first / k and a
// random phase.
struct Hum
{
    double fundamentalHz = 0.0;
    // Zero means no hum: the loop in addHum then runs no rounds, and the tests use Hum {} for a
    // channel that must come through unchanged.
    int harmonics = 0;
    float first = 0.05f;

    // k counts from 1, and 0 would divide by zero. With first = 0.05, harmonic 1 peaks at 0.05
    // (about -26 dBFS) and harmonic 10 at 0.005 (about -46 dBFS).
    float amplitude (int k) const { return first / (float) k; }
};

// Adds to what is already in samples, so noise must be written before the hum. The same seed gives
// the same phases, which keeps a failure repeatable.
void addHum (const Hum& hum, float* samples, int length, double rate, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> phase (0.0, juce::MathConstants<double>::twoPi);
    for (int k = 1; k <= hum.harmonics; ++k)
    {
        // The phase is drawn once per harmonic, outside the sample loop, so each line is one
        // steady cosine that a canceller can follow. Drawing it per sample would turn the line
        // into noise.
        const double w = juce::MathConstants<double>::twoPi * k * hum.fundamentalHz / rate, p = phase (random);
        for (int i = 0; i < length; ++i)
            samples[i] += hum.amplitude (k) * (float) std::cos (w * i + p);
    }
}

// Peak amplitude of the tone at frequencyHz over samples [start, end): the Hann-windowed
// correlation with cos and sin, so the neighbouring harmonics leak in far below 40 dB.
double toneAmplitude (const float* samples, int start, int end, double frequencyHz, double rate)
{
    // Needs end > start: an empty range would leave both sums at zero and divide 0 by 0 at the
    // end.
    const double w = juce::MathConstants<double>::twoPi * frequencyHz / rate;
    std::complex<double> sum;
    double windowSum = 0.0;
    for (int i = start; i < end; ++i)
    {
        // Rises from 0 at start to 1 halfway and falls back towards 0, so the cut edges of the
        // range add little leakage from other lines.
        const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (i - start) / (end - start));
        // Turning by the absolute index i instead of i - start only rotates the whole sum by a
        // constant angle, which std::abs later discards. The tone's own phase drops out the same
        // way.
        sum += window * samples[i] * std::polar (1.0, -w * i);
        windowSum += window;
    }
    // A real cosine of amplitude A splits into two halves at plus and minus its frequency, and the
    // correlation picks up one of them: the sum is about A / 2 * windowSum. For A = 0.05 that is
    // 0.025 * windowSum, and doubling restores 0.05.
    return 2.0 * std::abs (sum) / windowSum;
}

// Takes a ratio of amplitudes, not powers, hence the factor 20: a ratio of 100 gives 40 dB. A bare
// amplitude passed in gives its level relative to a full scale of 1.0.
double db (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

class HumCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Unique per process: ctest runs tests of this suite in parallel processes.
        folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rq5-hum-test-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The default of 24 bits rounds the samples, so a test that needs exact values must read the
    // file back instead of using the buffer it passed in. JUCE writes 32 bits as floating point,
    // which keeps NaN and infinities.
    juce::File writeWav (const char* name, const juce::AudioBuffer<float>& samples, double rate, int bits = 24)
    {
        auto file = folder.getChildFile (name);
        file.deleteFile(); // an output stream appends to an existing file
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned) samples.getNumChannels(), bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        // The writer deletes its stream when it is destroyed, so the unique_ptr must give up
        // ownership or the stream would be deleted twice. The writer's destruction on return also
        // completes the header and closes the file before the caller reads it.
        stream.release();
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        return file;
    }

    rq5::LoadedAudio read (const juce::File& file) { return testing_support::readAudio (file); }

    juce::File folder;
};

// Noise at about -60 dBFS RMS (uniform, peak 0.0017) plus the hum of each channel (none where
// its harmonic count is 0).
juce::AudioBuffer<float> noisyHum (const std::vector<Hum>& hums, int length, double rate)
{
    // Uniform noise of peak 0.0017 has an RMS of 0.0017 / sqrt (3), about 0.00098, which is where
    // the -60 dBFS comes from.
    auto audio = testing_support::whiteNoise ((int) hums.size(), length, 0.0017f, 7);
    // Each channel gets its own seed, so two channels with the same Hum would still differ in
    // phase.
    for (size_t c = 0; c < hums.size(); ++c)
        addHum (hums[c], audio.getWritePointer ((int) c), length, rate, 100 + (std::uint32_t) c);
    return audio;
}

struct HumCase
{
    const char* label;
    double rate, seconds;
    std::vector<Hum> channels;
    const char* secondsOption; // nullptr: the default
};

// What the text report says about each channel: the fundamental, or -1 for "no mains hum found".
std::vector<double> fundamentalsInText (const std::string& text)
{
    // A channel line with neither phrase adds no entry. The result is then shorter than the
    // channel count, which the callers compare, so unexpected wording shows up as a failure
    // instead of shifting values unnoticed.
    std::vector<double> found;
    for (const auto& line : juce::StringArray::fromLines (juce::String (text)))
    {
        if (! line.startsWith ("channel "))
            continue;
        if (line.contains ("no mains hum found"))
            found.push_back (-1.0);
        else if (line.contains ("mains hum at "))
            found.push_back (line.fromFirstOccurrenceOf ("mains hum at ", false, false).getDoubleValue());
    }
    return found;
}
} // namespace

TEST_F (HumCommandTest, ReportsTheHumOfEveryChannelAndRemovesItFromTheWholeFile)
{
    const HumCase cases[] = {
        { "50 Hz family, mono, 48 kHz", 48000.0, 6.0, { Hum { 50.13, 10 } }, nullptr },
        { "60 Hz family on the left only, stereo, 44.1 kHz, 4 s analysed", 44100.0, 6.0, { Hum { 59.94, 8 }, Hum {} }, "4" },
        { "noise only, mono", 48000.0, 4.0, { Hum {} }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const int length = (int) (c.seconds * c.rate);
        // Each case reuses the name in.wav, and writeWav deletes the previous case's file first.
        const auto in = writeWav ("in.wav", noisyHum (c.channels, length, c.rate), c.rate);
        const auto out = folder.getChildFile ("out.wav");
        // The comparisons below use the decoded file, not the generated buffer, because the
        // command also saw the samples after rounding to 24 bits.
        const auto input = read (in);
        const int numChannels = (int) c.channels.size();

        juce::StringArray args { "hum", "--in", in.getFullPathName() };
        if (c.secondsOption != nullptr)
            args.addArray (juce::StringArray { "--seconds", c.secondsOption });

        // Text, writing the cleaned file as float so unchanged channels compare exactly.
        auto text = args;
        text.addArray (juce::StringArray { "--out", out.getFullPathName(), "--float" });
        const auto textResult = runRq5 (text);
        ASSERT_EQ (textResult.exitCode, 0) << textResult.err;
        EXPECT_TRUE (textResult.err.empty()) << textResult.err;
        const auto fundamentals = fundamentalsInText (textResult.out);
        // Has to stop the test on a mismatch, since the channel loop indexes this vector without a
        // further check.
        ASSERT_EQ ((int) fundamentals.size(), numChannels) << textResult.out;

        // JSON, analysing the same audio.
        auto json = args;
        // No --out here: the cleaned file examined below is the one the text run wrote.
        json.add ("--json");
        const auto jsonResult = runRq5 (json);
        ASSERT_EQ (jsonResult.exitCode, 0) << jsonResult.err;
        juce::var document;
        ASSERT_TRUE (juce::JSON::parse (juce::String (jsonResult.out), document).wasOk()) << jsonResult.out;
        const auto* channels = document["channels"].getArray();
        ASSERT_NE (channels, nullptr) << jsonResult.out;
        ASSERT_EQ (channels->size(), numChannels);

        const auto cleaned = read (out);
        ASSERT_EQ (cleaned.samples.getNumChannels(), numChannels);
        ASSERT_EQ (cleaned.samples.getNumSamples(), length);
        EXPECT_EQ (cleaned.sampleRate, c.rate);

        // For the 6 s stereo case with --seconds 4 this is 4, though the cleaned file must still
        // have the full 6 s.
        const double analysedSeconds = c.secondsOption != nullptr ? juce::String (c.secondsOption).getDoubleValue() : c.seconds;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            SCOPED_TRACE ("channel " + std::to_string (ch + 1));
            const auto& hum = c.channels[(size_t) ch];
            const auto& report = channels->getReference (ch);
            for (auto* field :
                 { "found", "fundamentalHz", "driftLowHz", "driftHighHz", "harmonics", "cancelled", "analysedSeconds" })
                EXPECT_TRUE (report.hasProperty (field)) << field;
            EXPECT_NEAR ((double) report["analysedSeconds"], analysedSeconds, 1e-3);
            const auto* harmonics = report["harmonics"].getArray();
            ASSERT_NE (harmonics, nullptr);
            const float* before = input.samples.getReadPointer (ch);
            const float* after = cleaned.samples.getReadPointer (ch);

            if (hum.harmonics == 0)
            {
                EXPECT_EQ (fundamentals[(size_t) ch], -1.0) << textResult.out;
                EXPECT_FALSE ((bool) report["found"]);
                // The field has to be present, as checked above, but null: JSON null parses to a
                // void var. A 0 here would look like a measured frequency.
                EXPECT_TRUE (report["fundamentalHz"].isVoid());
                EXPECT_TRUE (harmonics->isEmpty());
                EXPECT_EQ ((int) report["cancelled"], 0);
                // Exact equality: a channel without hum must pass through bit for bit, not merely
                // sound the same. ASSERT ends the test at the first difference instead of
                // reporting up to several hundred thousand.
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (after[i], before[i]) << i;
                continue;
            }

            EXPECT_NEAR (fundamentals[(size_t) ch], hum.fundamentalHz, 0.01) << textResult.out;
            EXPECT_TRUE ((bool) report["found"]);
            EXPECT_NEAR ((double) report["fundamentalHz"], hum.fundamentalHz, 0.01);
            // The drift range holds the reported fundamental and stays near a steady hum.
            const double fundamental = report["fundamentalHz"], low = report["driftLowHz"], high = report["driftHighHz"];
            EXPECT_LE (low, fundamental);
            EXPECT_GE (high, fundamental);
            EXPECT_NEAR (low, hum.fundamentalHz, 0.15);
            EXPECT_NEAR (high, hum.fundamentalHz, 0.15);

            // Every harmonic of a hum this far above the noise is kept, at its level, and cancelled.
            ASSERT_EQ (harmonics->size(), hum.harmonics) << jsonResult.out;
            for (int k = 1; k <= hum.harmonics; ++k)
            {
                // The array counts from 0 and the harmonics from 1. The size assertion above keeps
                // this index in range.
                const auto& line = harmonics->getReference (k - 1);
                EXPECT_EQ ((int) line["harmonic"], k);
                // An error in the fundamental grows k-fold at harmonic k, so the tolerance does
                // too: for 50.13 Hz, harmonic 10 must lie within 0.1 Hz of 501.3 Hz.
                EXPECT_NEAR ((double) line["frequencyHz"], k * hum.fundamentalHz, 0.01 * k);
                EXPECT_NEAR ((double) line["levelDbfs"], db (hum.amplitude (k)), 1.0) << "harmonic " << k;
                EXPECT_TRUE ((bool) line["cancelled"]) << "harmonic " << k;
            }
            EXPECT_EQ ((int) report["cancelled"], hum.harmonics);

            // Once the canceller has settled, every line is at least 40 dB down, also beyond the
            // analysed seconds.
            const int from = (int) (1.5 * c.rate);
            double humBefore = 0.0, humAfter = 0.0, weakest = 1000.0;
            for (int k = 1; k <= hum.harmonics; ++k)
            {
                const double f = k * hum.fundamentalHz;
                const double a = toneAmplitude (before, from, length, f, c.rate);
                const double b = toneAmplitude (after, from, length, f, c.rate);
                // More than 40 dB means less than a hundredth is left: harmonic 10 of the mono
                // case must fall from 0.005 to below 0.00005.
                EXPECT_GT (db (a / b), 40.0) << "harmonic " << k;
                weakest = std::min (weakest, db (a / b));
                // Lines of different frequency add by power, so the squares are summed and the
                // root of their ratio is the overall amplitude reduction. It is only printed; the
                // pass or fail decision is made per line.
                humBefore += a * a;
                humAfter += b * b;
            }
            std::cout << "[ measured ] " << c.label << ", channel " << ch + 1 << ": fundamental error "
                      << fundamental - hum.fundamentalHz << " Hz, drift " << low << " .. " << high << " Hz, hum reduced by "
                      << db (std::sqrt (humBefore / humAfter)) << " dB (least on one line " << weakest << " dB)\n";
        }
    }
}

TEST_F (HumCommandTest, DamagedContentIsReportedNeverCrashes)
{
    // A float WAV whose data are random bytes: NaN, infinities and values near 1e38 included.
    juce::AudioBuffer<float> garbage (2, 3 * 48000);
    std::mt19937 random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < garbage.getNumSamples(); ++i)
        {
            // mt19937 yields 32 bits per draw, enough to fill every bit of a float. The memcpy
            // keeps the pattern as it is, where a cast would convert the number to an ordinary
            // finite value.
            const auto bits = (std::uint32_t) random();
            float value;
            std::memcpy (&value, &bits, sizeof value);
            garbage.setSample (c, i, value);
        }
    const auto randomData = writeWav ("random-data.wav", garbage, 48000.0, 32);

    // A WAV with hum whose data stop after about 1 s of the 4 s its header declares.
    const auto whole = writeWav ("whole.wav", noisyHum ({ Hum { 50.0, 6 } }, 4 * 48000, 48000.0), 48000.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto truncated = folder.getChildFile ("truncated-data.wav");
    // Four seconds of 24-bit mono at 48 kHz are 576000 bytes of audio, so a quarter of the file
    // keeps roughly 144000, while the header still declares the full length.
    ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), bytes.getSize() / 4));

    const auto out = folder.getChildFile ("out.wav");
    {
        // Nonsense samples in a well-formed file are no error: the command must finish, report on
        // each channel and write an output of full length. Sample values are not compared, as NaN
        // never equals itself.
        const auto result = runRq5 ({ "hum", "--in", randomData.getFullPathName(), "--out", out.getFullPathName(), "--float" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto input = read (randomData);
        EXPECT_EQ ((int) fundamentalsInText (result.out).size(), input.samples.getNumChannels()) << result.out;
        EXPECT_EQ (read (out).samples.getNumSamples(), input.samples.getNumSamples());
    }

    // The missing 3 s would be analysed and written as silence: the file is refused instead.
    ASSERT_TRUE (out.deleteFile());
    const auto result = runRq5 ({ "hum", "--in", truncated.getFullPathName(), "--out", out.getFullPathName(), "--float" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (result.err,
               "rq5: input is truncated (its audio data ends early): " + truncated.getFullPathName().toStdString() + "\n");
    EXPECT_FALSE (out.exists());
}

TEST_F (HumCommandTest, BadInputsAndOptionsFailWithOneLine)
{
    const auto noise = [] (int length) { return testing_support::whiteNoise (1, length, 0.1f, 5); };
    const auto good = writeWav ("good.wav", noise (3 * 48000), 48000.0);
    // 19 * 4800 = 91200 samples are 1.9 s at 48 kHz, just under the 2 s minimum.
    const auto short19 = writeWav ("short.wav", noise (19 * 4800), 48000.0);
    // Three seconds long, so the sample rate is the only thing wrong with it.
    const auto lowRate = writeWav ("6k.wav", noise (3 * 6000), 6000.0);

    const auto randomBytes = folder.getChildFile ("random.wav");
    {
        juce::MemoryBlock bytes (20000);
        juce::Random random (11);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (randomBytes.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    const auto truncatedHeader = folder.getChildFile ("truncated.wav");
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (good.loadFileAsData (bytes));
        // 30 bytes are less than the 44 that even the smallest plain PCM WAV header takes, so the
        // file ends before any audio.
        ASSERT_TRUE (truncatedHeader.replaceWithData (bytes.getData(), 30));
    }

    const auto path = [] (const juce::File& f) { return f.getFullPathName(); };
    struct BadCase
    {
        const char* label;
        juce::StringArray args;
        // Only a fragment that must occur somewhere in the error output, so the rest of the
        // wording can change freely.
        const char* messagePart;
    };
    const BadCase cases[] = {
        { "1.9 s", { "hum", "--in", path (short19) }, "is shorter than 2 s" },
        { "6 kHz", { "hum", "--in", path (lowRate) }, "below 8 kHz" },
        { "random bytes", { "hum", "--in", path (randomBytes) }, "unsupported or corrupt" },
        { "truncated header", { "hum", "--in", path (truncatedHeader) }, "unsupported or corrupt" },
        { "no such file", { "hum", "--in", path (folder.getChildFile ("nope.wav")) }, "not found" },
        { "missing --in", { "hum", "--json" }, "--in" },
        { "--in without a value", { "hum", "--in" }, "--in needs a value" },
        { "--seconds not a number", { "hum", "--in", path (good), "--seconds", "abc" }, "--seconds" },
        { "--seconds with a unit", { "hum", "--in", path (good), "--seconds", "12s" }, "--seconds" },
        { "--seconds nan", { "hum", "--in", path (good), "--seconds", "nan" }, "--seconds" },
        { "--seconds below 2", { "hum", "--in", path (good), "--seconds", "1.5" }, "--seconds" },
        { "--seconds negative", { "hum", "--in", path (good), "--seconds", "-4" }, "--seconds" },
        { "--seconds without a value", { "hum", "--in", path (good), "--seconds" }, "--seconds needs a value" },
        { "unknown option", { "hum", "--in", path (good), "--loud" }, "unknown option" },
        { "output is input", { "hum", "--in", path (good), "--out", path (good) }, "input" },
    };

    const auto out = folder.getChildFile ("existing.wav");
    const juce::String marker ("keep me");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Rewritten for every case, so one that overwrites the file cannot make the following ones
        // fail as well.
        out.replaceWithText (marker);
        auto args = c.args;
        // Names the marker file as output, so that a failing run has something it could damage.
        // Cases that end in an option lacking its value are left alone, since a following --out
        // could be taken as that value, and the case that sets its own --out keeps it.
        if (! args.contains ("--out") && args[args.size() - 1] != "--in" && args[args.size() - 1] != "--seconds")
            args.addArray (juce::StringArray { "--out", path (out) });

        const auto result = runRq5 (args);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.out.empty()) << result.out;
        EXPECT_NE (result.err.find (c.messagePart), std::string::npos) << result.err;
        // Exactly one newline: the error is a single finished line, with no usage text or second
        // message after it.
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ (out.loadFileAsString(), marker);
    }
}
