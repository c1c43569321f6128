#include "app/AudioFileIO.h"
#include "app/CommandLine.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "support/CommandTestSupport.h"
#include "support/NoiseProfileFixtures.h"
#include "support/StateTestSupport.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#include <complex>
#include <cstring>
#include <functional>
#include <sstream>

namespace
{
using testing_support::CommandResult;
using testing_support::runRq5;

class RendererCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Unique per process: ctest runs tests of this suite in parallel processes.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("rq5-renderer-test-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File writeInput (const char* name, int channels, double rate, int length, juce::AudioFormat& format, int bits = 24)
    {
        auto file = folder.getChildFile (name);
        signal = testing_support::whiteNoise (channels, length, 0.5f, 41);
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (signal, 0, length);
        return file;
    }

    rq5::LoadedAudio read (const juce::File& file) { return testing_support::readAudio (file); }

    juce::File folder;
    juce::AudioBuffer<float> signal;
};
} // namespace

TEST_F (RendererCommandTest, RenderedFileIsAlignedWithTheInputAndAsLong)
{
    juce::WavAudioFormat wav;
    const auto in = writeInput ("in.wav", 2, 44100.0, 30000, wav, 32);
    const auto out = folder.getChildFile ("out.wav");

    const auto result = runRq5 ({ "render", "--in", in.getFullPathName(), "--out", out.getFullPathName(), "--float", "--set",
                                  "outputGain=-6", "--block", "333" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto rendered = read (out);
    EXPECT_EQ (rendered.sampleRate, 44100.0);
    ASSERT_EQ (rendered.samples.getNumChannels(), 2);
    ASSERT_EQ (rendered.samples.getNumSamples(), 30000);

    // Latency removed and tail flushed: sample i of the output is sample i of the input.
    const float gain = std::pow (10.0f, -6.0f / 20.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 30000; ++i)
            ASSERT_NEAR (rendered.samples.getSample (c, i), signal.getSample (c, i) * gain, 1e-6f) << c << ":" << i;
}

struct FormatCase
{
    const char* name;
    int channels;
    double rate;
};

class RendererFormatTest : public RendererCommandTest, public ::testing::WithParamInterface<FormatCase>
{};

// The file format of a test file, by its name's extension.
std::unique_ptr<juce::AudioFormat> formatForName (const juce::String& name)
{
    if (name.endsWith (".flac"))
        return std::make_unique<juce::FlacAudioFormat>();
    if (name.endsWith (".aiff"))
        return std::make_unique<juce::AiffAudioFormat>();
    return std::make_unique<juce::WavAudioFormat>();
}

TEST_P (RendererFormatTest, ReadsWavAiffAndFlacAndWrites24BitWav)
{
    const auto c = GetParam();
    const auto format = formatForName (c.name);

    const auto in = writeInput (c.name, c.channels, c.rate, 9000, *format);
    const auto out = folder.getChildFile ("out.wav");
    const auto result = runRq5 ({ "render", "--in", in.getFullPathName(), "--out", out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto rendered = read (out);
    const auto original = read (in);
    EXPECT_EQ (rendered.sampleRate, c.rate);
    ASSERT_EQ (rendered.samples.getNumChannels(), c.channels);
    ASSERT_EQ (rendered.samples.getNumSamples(), original.samples.getNumSamples());
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < original.samples.getNumSamples(); ++i)
            ASSERT_NEAR (rendered.samples.getSample (ch, i), original.samples.getSample (ch, i), 1.0f / (1 << 22)) << i;
}

INSTANTIATE_TEST_SUITE_P (Formats, RendererFormatTest,
                          ::testing::Values (FormatCase { "mono.wav", 1, 48000.0 }, FormatCase { "stereo.aiff", 2, 96000.0 },
                                             FormatCase { "stereo.flac", 2, 44100.0 }, FormatCase { "mono.flac", 1, 8000.0 }));

namespace
{
// A damaged input is refused, never read with silence where its audio is missing or broken.
struct DamagedInput
{
    const char* name;
    std::function<void (juce::MemoryBlock&)> damage;
    const char* messagePart;
};

void setLittleEndian32 (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char> ((value >> (8 * i)) & 0xff);
}

size_t offsetOfChunk (const juce::MemoryBlock& bytes, const char* id)
{
    for (size_t i = 0; i + 4 <= juce::jmin ((size_t) 256, bytes.getSize()); ++i)
        if (std::memcmp (static_cast<const char*> (bytes.getData()) + i, id, 4) == 0)
            return i;
    ADD_FAILURE() << "no " << id << " chunk";
    return 0;
}

class RendererDamagedInputTest : public RendererCommandTest, public ::testing::WithParamInterface<DamagedInput>
{};

std::function<void (juce::MemoryBlock&)> cutBy (size_t bytesOff)
{
    return [bytesOff] (juce::MemoryBlock& bytes) { bytes.setSize (bytes.getSize() - bytesOff); };
}
} // namespace

TEST_P (RendererDamagedInputTest, IsRefusedAndNothingIsWritten)
{
    const auto c = GetParam();
    const juce::String name (c.name);
    const auto format = formatForName (c.name);

    const auto in = writeInput (c.name, 2, 48000.0, 20000, *format, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (in.loadFileAsData (bytes));
    c.damage (bytes);
    ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));

    rq5::LoadedAudio audio;
    juce::String error;
    EXPECT_FALSE (rq5::readAudioFile (in, audio, error));
    EXPECT_TRUE (error.contains (c.messagePart)) << error;

    const auto out = folder.getChildFile ("out.wav");
    const auto result = runRq5 ({ "render", "--in", in.getFullPathName(), "--out", out.getFullPathName() });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_NE (result.err.find (c.messagePart), std::string::npos) << result.err;
    EXPECT_FALSE (out.exists());
}

INSTANTIATE_TEST_SUITE_P (
    Inputs, RendererDamagedInputTest,
    ::testing::Values (DamagedInput { "short.wav", cutBy (1000), "input is truncated (its audio data ends early)" },
                       DamagedInput { "last-frame-short.wav", cutBy (1), "input is truncated (its audio data ends early)" },
                       DamagedInput { "short.aiff", cutBy (1000), "input is truncated (its audio data ends early)" },
                       // A tiny file whose data chunk claims two gigabytes: refused before any buffer is made.
                       DamagedInput { "claims-two-gigabytes.wav",
                                      [] (juce::MemoryBlock& bytes)
                                      {
                                          const auto data = offsetOfChunk (bytes, "data");
                                          setLittleEndian32 (bytes, data + 4, 0x7ffffff0u);
                                          bytes.setSize (data + 8 + 64);
                                      },
                                      "input is truncated (its audio data ends early)" },
                       // Sample data first, then a COMM chunk whose sample size is 0: the reader divided by the
                       // frame size of 0 bytes.
                       DamagedInput { "zero-bit.aiff",
                                      [] (juce::MemoryBlock& bytes)
                                      {
                                          const unsigned char aiff[] = { 'F',  'O', 'R', 'M', 0,   0,   0,   58, 'A',  'I',  'F',
                                                                         'F',  'S', 'S', 'N', 'D', 0,   0,   0,  16,   0,    0,
                                                                         0,    0,   0,   0,   0,   0,   1,   2,  3,    4,    5,
                                                                         6,    7,   8,   'C', 'O', 'M', 'M', 0,  0,    0,    18,
                                                                         0,    2,   0,   0,   0,   4,   0,   0,  0x40, 0x0e, 0xac,
                                                                         0x44, 0,   0,   0,   0,   0,   0 };
                                          bytes.replaceAll (aiff, sizeof (aiff));
                                      },
                                      "unsupported or corrupt audio file" },
                       DamagedInput { "short.flac", cutBy (2000), "input is damaged or truncated" },
                       DamagedInput { "flipped.flac",
                                      [] (juce::MemoryBlock& bytes)
                                      { bytes[bytes.getSize() / 2] = static_cast<char> (bytes[bytes.getSize() / 2] ^ 0x5a); },
                                      "input is damaged or truncated" }),
    [] (const auto& info) { return juce::String (info.param.name).replaceCharacters (".-", "__").toStdString(); });

struct BadInvocation
{
    const char* label;
    std::function<juce::StringArray (const juce::File& goodInput, const juce::File& out, const juce::File& folder)> args;
    const char* messagePart;
};

TEST_F (RendererCommandTest, BadInvocationsFailWithOneLineAndLeaveTheOutputUntouched)
{
    juce::WavAudioFormat wav;
    const auto good = writeInput ("good.wav", 2, 48000.0, 4000, wav);
    const auto threeChannels = writeInput ("three.wav", 3, 48000.0, 4000, wav);
    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("this is not a WAV file");
    const auto out = folder.getChildFile ("existing.wav");

    auto path = [] (const juce::File& f) { return f.getFullPathName(); };
    const BadInvocation cases[] = {
        { "missing input",
          [&] (auto&, auto& o, auto& f) {
              return juce::StringArray { "render", "--in", path (f.getChildFile ("nope.wav")), "--out", path (o) };
          },
          "not found" },
        { "not audio",
          [&] (auto&, auto& o, auto&) {
              return juce::StringArray { "render", "--in", path (notAudio), "--out", path (o) };
          },
          "unsupported" },
        { "directory as input",
          [&] (auto&, auto& o, auto& f) {
              return juce::StringArray { "render", "--in", path (f), "--out", path (o) };
          },
          "is a directory" },
        { "three channels",
          [&] (auto&, auto& o, auto&) {
              return juce::StringArray { "render", "--in", path (threeChannels), "--out", path (o) };
          },
          "3 channels" },
        { "unknown parameter",
          [&] (auto& g, auto& o, auto&)
          { return juce::StringArray { "render", "--in", path (g), "--out", path (o), "--set", "loudness=3" }; },
          "unknown parameter" },
        { "out of range",
          [&] (auto& g, auto& o, auto&)
          { return juce::StringArray { "render", "--in", path (g), "--out", path (o), "--set", "outputGain=30" }; },
          "out of range" },
        { "not a number",
          [&] (auto& g, auto& o, auto&)
          { return juce::StringArray { "render", "--in", path (g), "--out", path (o), "--set", "outputGain=loud" }; },
          "not a number" },
        { "nan",
          [&] (auto& g, auto& o, auto&)
          { return juce::StringArray { "render", "--in", path (g), "--out", path (o), "--set", "outputGain=nan" }; },
          "not a number" },
        { "switch not 0/1",
          [&] (auto& g, auto& o, auto&)
          { return juce::StringArray { "render", "--in", path (g), "--out", path (o), "--set", "nrEnabled=0.5" }; },
          "0 or 1" },
        { "choice out of range",
          [&] (auto& g, auto& o, auto&)
          { return juce::StringArray { "render", "--in", path (g), "--out", path (o), "--set", "source=13" }; },
          "out of range" },
        { "bad block size",
          [&] (auto& g, auto& o, auto&)
          { return juce::StringArray { "render", "--in", path (g), "--out", path (o), "--block", "0" }; },
          "--block" },
        { "output is input",
          [&] (auto& g, auto&, auto&) {
              return juce::StringArray { "render", "--in", path (g), "--out", path (g) };
          },
          "input" },
        { "missing --out",
          [&] (auto& g, auto&, auto&) {
              return juce::StringArray { "render", "--in", path (g) };
          },
          "--out" },
    };

    const auto badProfile = folder.getChildFile ("bad-profile.xml");
    badProfile.replaceWithText (
        "<NoiseProfileV2L ready=\"1\" numBins=\"2\" fftSize=\"2048\" sampleRate=\"48000.0\" profile=\"\"/>");
    // Text the framework's XML reader cannot take: it loops for ever on a processing instruction
    // followed by text, and steps past the end of a broken UTF-8 sequence at the end.
    const auto damaged = folder.getChildFile ("damaged");
    ASSERT_TRUE (damaged.createDirectory());
    const auto loopingProfile = damaged.getChildFile ("instruction.xml");
    loopingProfile.replaceWithText ("<NoiseProfileV2L ready=\"1\" numBins=\"2\"><??>x</NoiseProfileV2L>");
    const auto brokenProfile = damaged.getChildFile ("broken-utf8.xml");
    const char brokenBytes[] = "<NoiseProfileV2L ready=\"1\" numBins=\"2\"/>\n\xf0";
    brokenProfile.replaceWithData (brokenBytes, sizeof (brokenBytes) - 1);
    // A render of the good input with FILE as its noise profile.
    const auto renderWithProfile = [path] (const juce::File& profile)
    {
        return [path, profile] (const juce::File& g, const juce::File& o, const juce::File&)
        { return juce::StringArray { "render", "--in", path (g), "--out", path (o), "--profile", path (profile) }; };
    };
    const BadInvocation profileCases[] = {
        { "profile the XML reader would loop on", renderWithProfile (loopingProfile), "not an XML" },
        { "profile ending in a broken UTF-8 sequence", renderWithProfile (brokenProfile), "not an XML" },
        { "profile not XML", renderWithProfile (notAudio), "not an XML" },
        { "profile refused", renderWithProfile (badProfile), "invalid header" },
        { "bad quality",
          [&] (auto& g, auto& o, auto&)
          { return juce::StringArray { "render", "--in", path (g), "--out", path (o), "--quality", "best" }; },
          "--quality" },
        { "bad delta",
          [&] (auto& g, auto& o, auto&)
          { return juce::StringArray { "render", "--in", path (g), "--out", path (o), "--delta", "hum" }; },
          "--delta" },
    };

    const juce::String marker ("keep me");
    const auto goodBytesBefore = good.loadFileAsString();
    std::vector<const BadInvocation*> allCases;
    for (const auto& c : cases)
        allCases.push_back (&c);
    for (const auto& c : profileCases)
        allCases.push_back (&c);

    for (const auto* invocation : allCases)
    {
        const auto& c = *invocation;
        SCOPED_TRACE (c.label);
        out.replaceWithText (marker);
        const auto result = runRq5 (c.args (good, out, folder));
        EXPECT_NE (result.exitCode, 0);
        EXPECT_NE (result.err.find (c.messagePart), std::string::npos) << result.err;
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ (out.loadFileAsString(), marker);
    }
    EXPECT_EQ (good.loadFileAsString(), goodBytesBefore);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 5) << "no temporary files left behind";
}

TEST_F (RendererCommandTest, ChoicesAndSwitchesAcceptNamesAndIndices)
{
    juce::WavAudioFormat wav;
    const auto in = writeInput ("in.wav", 1, 48000.0, 2000, wav);
    const auto out = folder.getChildFile ("out.wav");
    for (auto* setting : { "quality=Low Latency", "quality=0", "source=Bass", "nrEnabled=on", "hostBypass=1", "rsHigh=2000" })
    {
        const auto result = runRq5 ({ "render", "--in", in.getFullPathName(), "--out", out.getFullPathName(), "--set", setting });
        EXPECT_EQ (result.exitCode, 0) << setting << ": " << result.err;
    }
}

TEST_F (RendererCommandTest, ParamsListsEveryParameterWithItsDefaultText)
{
    const auto result = runRq5 ({ "params" });
    ASSERT_EQ (result.exitCode, 0);
    EXPECT_EQ (std::count (result.out.begin(), result.out.end(), '\n'), 47);
    EXPECT_NE (result.out.find ("nrFloor"), std::string::npos);
    EXPECT_NE (result.out.find ("(-25.0 dB)"), std::string::npos);
    EXPECT_NE (result.out.find ("(High Quality)"), std::string::npos);
    EXPECT_NE (result.out.find ("[not automatable]"), std::string::npos);
}

TEST_F (RendererCommandTest, DemoWritesItsFilesAndUnknownCommandsFail)
{
    const auto result = runRq5 ({ "demo", "--out-dir", folder.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    for (auto* name : { "noisy.wav", "cleaned.wav", "removed.wav", "spectrogram.png" })
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    // The demo learns from its lead and cleans: the noise-only lead comes out well below the
    // input, and what was removed plus what is left gives back the input.
    const auto noisy = read (folder.getChildFile ("noisy.wav"));
    const auto cleaned = read (folder.getChildFile ("cleaned.wav"));
    const auto removed = read (folder.getChildFile ("removed.wav"));
    const int from = 48000, length = 4 * 48000;
    EXPECT_LT (testing_support::rmsDb (cleaned.samples, from, length),
               testing_support::rmsDb (noisy.samples, from, length) - 20.0);
    for (int i = from; i < from + length; i += 97)
        ASSERT_NEAR (cleaned.samples.getSample (0, i) + removed.samples.getSample (0, i), noisy.samples.getSample (0, i), 1e-6f);

    // Its 50 Hz hum is cancelled too, and the printout says by how much.
    const auto line = [] (const juce::AudioBuffer<float>& x, double hz)
    {
        std::complex<double> sum;
        for (int i = 2 * 48000; i < 10 * 48000; ++i)
            sum += (double) x.getSample (0, i) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0);
        return std::abs (sum);
    };
    EXPECT_LT (20.0 * std::log10 (line (cleaned.samples, 50.0) / line (noisy.samples, 50.0)), -35.0);
    EXPECT_NE (result.out.find ("mains hum"), std::string::npos) << result.out;

    auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile ("spectrogram.png"));
    EXPECT_TRUE (image.isValid());
    EXPECT_GT (image.getHeight(), image.getWidth() / 2) << "two panels, one above the other";

    EXPECT_NE (runRq5 ({ "frobnicate" }).exitCode, 0);
    EXPECT_NE (runRq5 ({}).exitCode, 0);
}

TEST_F (RendererCommandTest, ALoadedProfileRemovesTheNoiseInEitherQuality)
{
    const auto noise = testing_support::gaussianNoise (2, 4 * 48000, 0.01f, 51);
    const auto in = folder.getChildFile ("noise.wav");
    juce::String error;
    ASSERT_TRUE (rq5::writeWavFile (in, noise, 48000.0, rq5::SampleFormat::float32, error)) << error;

    for (const char* quality : { "low", "high" })
    {
        SCOPED_TRACE (quality);
        const auto profile = folder.getChildFile (juce::String ("profile-") + quality + ".xml");
        ASSERT_TRUE (testing_support::whiteNoiseProfileXml (48000.0, juce::String (quality) == "high", 0.01f)->writeTo (profile));

        const auto out = folder.getChildFile (juce::String ("cleaned-") + quality + ".wav");
        const auto result = runRq5 ({ "render", "--in", in.getFullPathName(), "--out", out.getFullPathName(), "--float",
                                      "--profile", profile.getFullPathName(), "--quality", quality, "--set", "nrEnabled=1" });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto cleaned = read (out);
        ASSERT_EQ (cleaned.samples.getNumSamples(), noise.getNumSamples());
        const int from = 48000, length = 2 * 48000;
        EXPECT_NEAR (testing_support::rmsDb (cleaned.samples, from, length) - testing_support::rmsDb (noise, from, length), -25.0,
                     1.0);
    }
}

// --delta plays what a module takes out: the delta render and the normal render of the same
// settings add up to the input, and the delta is not silence (the tone stands out of the noise
// for the resonance module, the noise matches the profile for noise reduction).
TEST_F (RendererCommandTest, DeltaRendersWhatTheModulesRemove)
{
    auto input = testing_support::gaussianNoise (2, 3 * 48000, 0.01f, 52);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i,
                             input.getSample (c, i)
                                 + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * i / 48000.0));
    const auto in = folder.getChildFile ("tone.wav");
    const auto profile = folder.getChildFile ("profile.xml");
    juce::String error;
    ASSERT_TRUE (rq5::writeWavFile (in, input, 48000.0, rq5::SampleFormat::float32, error)) << error;

    struct Case
    {
        const char* delta;
        const char* quality;
    };
    for (const auto c :
         { Case { "noise", "low" }, Case { "noise", "high" }, Case { "resonance", "low" }, Case { "resonance", "high" } })
    {
        SCOPED_TRACE (juce::String (c.delta) + " " + c.quality);
        ASSERT_TRUE (
            testing_support::whiteNoiseProfileXml (48000.0, juce::String (c.quality) == "high", 0.01f)->writeTo (profile));
        // One module at a time: the other one's removal is not in its delta.
        const bool noiseDelta = juce::String (c.delta) == "noise";
        juce::StringArray common { "--in", in.getFullPathName(), "--float", "--profile", profile.getFullPathName(), "--quality" };
        common.addArray ({ juce::String (c.quality), "--set", noiseDelta ? "nrEnabled=1" : "nrEnabled=0", "--set",
                           noiseDelta ? "rsOn=0" : "rsOn=1", "--set", "rsDepth=12" });

        const auto cleanedFile = folder.getChildFile ("cleaned.wav"), deltaFile = folder.getChildFile ("delta.wav");
        auto args = common;
        args.insert (0, "render");
        args.addArray ({ "--out", cleanedFile.getFullPathName() });
        auto result = runRq5 (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        args = common;
        args.insert (0, "render");
        args.addArray ({ "--out", deltaFile.getFullPathName(), "--delta", c.delta });
        result = runRq5 (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto cleaned = read (cleanedFile), delta = read (deltaFile);
        ASSERT_EQ (delta.samples.getNumSamples(), input.getNumSamples());
        double worst = 0.0, deltaEnergy = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 6000; i < input.getNumSamples() - 6000; ++i)
            {
                const double sum = (double) cleaned.samples.getSample (ch, i) + delta.samples.getSample (ch, i);
                worst = std::max (worst, std::abs (sum - input.getSample (ch, i)));
                deltaEnergy += (double) delta.samples.getSample (ch, i) * delta.samples.getSample (ch, i);
            }
        EXPECT_LT (worst, 1.0e-4);
        EXPECT_GT (std::sqrt (deltaEnergy / (2.0 * (input.getNumSamples() - 12000))), 0.003) << "the delta holds the removal";
    }
}

TEST_F (RendererCommandTest, SavedStatesRoundTripThroughTheRenderer)
{
    juce::WavAudioFormat wav;
    const auto in = writeInput ("in.wav", 2, 48000.0, 12000, wav, 32);
    const auto first = folder.getChildFile ("first.state");
    const auto second = folder.getChildFile ("second.state");
    const auto outA = folder.getChildFile ("a.wav");
    const auto outB = folder.getChildFile ("b.wav");

    auto result = runRq5 ({ "render", "--in", in.getFullPathName(), "--out", outA.getFullPathName(), "--float", "--set",
                            "outputGain=-6", "--set", "source=Bass", "--save-state", first.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    result = runRq5 ({ "render", "--in", in.getFullPathName(), "--out", outB.getFullPathName(), "--float", "--state",
                       first.getFullPathName(), "--save-state", second.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    // The same bytes a host would store, and the same sound from them.
    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_EQ (a, b);
    EXPECT_EQ (juce::String (static_cast<const char*> (a.getData()), 4), "VC2!");

    const auto renderedA = read (outA), renderedB = read (outB);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 12000; ++i)
            ASSERT_EQ (renderedA.samples.getSample (c, i), renderedB.samples.getSample (c, i));
    EXPECT_NEAR (renderedB.samples.getSample (0, 500), signal.getSample (0, 500) * std::pow (10.0f, -0.3f), 1e-6f);

    // A file that is not a saved state is refused before anything is written.
    const auto bogus = folder.getChildFile ("bogus.state");
    bogus.replaceWithText ("not a state");
    result = runRq5 ({ "render", "--in", in.getFullPathName(), "--out", folder.getChildFile ("c.wav").getFullPathName(),
                       "--state", bogus.getFullPathName() });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_NE (result.err.find ("refused"), std::string::npos) << result.err;
    EXPECT_FALSE (folder.getChildFile ("c.wav").exists());
}

TEST_F (RendererCommandTest, LearningFromTheInputOrAnotherFileThenRendering)
{
    // 9 s of noise, then the same noise with a tone: learn the first 9 s, clean all.
    auto audio = testing_support::gaussianNoise (1, 12 * 48000, 0.01f, 81);
    for (int i = 9 * 48000; i < audio.getNumSamples(); ++i)
        audio.setSample (
            0, i, audio.getSample (0, i) + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0));
    const auto in = folder.getChildFile ("take.wav");
    juce::String error;
    ASSERT_TRUE (rq5::writeWavFile (in, audio, 48000.0, rq5::SampleFormat::float32, error)) << error;

    const auto out = folder.getChildFile ("clean.wav");
    auto result =
        runRq5 ({ "render", "--in", in.getFullPathName(), "--out", out.getFullPathName(), "--float", "--learn-range", "0:9" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.err.find ("s of noise-only audio found"), std::string::npos) << result.err;
    const auto cleaned = read (out);
    // Noise reduction switched itself on after the learn: the noise-only part is 25 dB down.
    EXPECT_NEAR (testing_support::rmsDb (cleaned.samples, 48000, 7 * 48000) - testing_support::rmsDb (audio, 48000, 7 * 48000),
                 -25.0, 1.5);

    // A learn file that holds no noise-only audio (a loud steady tone) fails with the message
    // the editor shows, and nothing is written.
    juce::AudioBuffer<float> tone (1, 40 * 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (
            0, i,
            0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 20.0 * (i / 24000 % 7)) * i / 48000.0));
    const auto toneFile = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (rq5::writeWavFile (toneFile, tone, 48000.0, rq5::SampleFormat::float32, error)) << error;
    const auto notWritten = folder.getChildFile ("never.wav");
    result = runRq5 (
        { "render", "--in", in.getFullPathName(), "--out", notWritten.getFullPathName(), "--learn", toneFile.getFullPathName() });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_NE (result.err.find ("LEARN failed: too little noise-only audio. Stop playing and LEARN again."), std::string::npos)
        << result.err;
    EXPECT_FALSE (notWritten.exists());

    EXPECT_NE (
        runRq5 ({ "render", "--in", in.getFullPathName(), "--out", out.getFullPathName(), "--learn-range", "5:2" }).exitCode, 0);
}

// A humming take learned from its noise-only lead: the learn's hum analysis loads the lines
// and the render cancels them far below what the noise reduction alone leaves; rendering twice
// gives the same bytes.
TEST_F (RendererCommandTest, LearningAHummingTakeCancelsItsHumAndRendersRepeatably)
{
    constexpr double f0 = 50.2, fs = 48000.0;
    const int length = 14 * 48000;
    auto audio = testing_support::gaussianNoise (1, length, 0.01f, 91);
    for (int i = 0; i < length; ++i)
    {
        double hum = 0.0;
        for (int h = 1; h <= 10; ++h)
            hum += 0.02 / h * std::cos (2.0 * juce::MathConstants<double>::pi * h * f0 * i / fs + 0.7 * h);
        audio.setSample (0, i, audio.getSample (0, i) + (float) hum);
    }
    const auto in = folder.getChildFile ("humming.wav");
    juce::String error;
    ASSERT_TRUE (rq5::writeWavFile (in, audio, fs, rq5::SampleFormat::float32, error)) << error;

    const auto first = folder.getChildFile ("first.wav"), second = folder.getChildFile ("second.wav");
    for (const auto& out : { first, second })
    {
        const auto result = runRq5 (
            { "render", "--in", in.getFullPathName(), "--out", out.getFullPathName(), "--float", "--learn-range", "0:9" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
    }
    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_TRUE (a == b) << "two renders differ";

    // The lines' level over 3..13 s (after the canceller's fade-in), input against output.
    const auto cleaned = read (first);
    const auto lineAmplitude = [] (const juce::AudioBuffer<float>& x, double hz)
    {
        std::complex<double> sum;
        const int from = 3 * 48000, to = 13 * 48000;
        for (int i = from; i < to; ++i)
            sum += (double) x.getSample (0, i) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0);
        return 2.0 * std::abs (sum) / (to - from);
    };
    for (const int h : { 1, 2, 3, 5, 10 })
    {
        const double before = lineAmplitude (audio, h * f0), after = lineAmplitude (cleaned.samples, h * f0);
        std::cout << "[ measured ] harmonic " << h << ": " << 20.0 * std::log10 (after / before) << " dB\n";
        EXPECT_LT (20.0 * std::log10 (after / before), -35.0) << "harmonic " << h;
    }
}

TEST_F (RendererCommandTest, ProgressBarOnlyOnATerminalAndTheSummaryLineAlways)
{
    // Six seconds: long enough for the bar to be drawn where someone watches it.
    juce::WavAudioFormat wav;
    const auto in = writeInput ("long.wav", 1, 48000.0, 6 * 48000, wav);
    const auto out = folder.getChildFile ("long-out.wav");

    for (const bool terminal : { false, true })
    {
        std::ostringstream stdOut, stdErr;
        const int code = rq5::runCommandLine ({ "render", "--in", in.getFullPathName(), "--out", out.getFullPathName() }, stdOut,
                                              stdErr, terminal);
        ASSERT_EQ (code, 0) << stdErr.str();
        EXPECT_EQ (stdErr.str().find ('\r') != std::string::npos, terminal) << "terminal " << terminal;
        EXPECT_NE (stdOut.str().find ("rendered 288000 samples x 1 channels"), std::string::npos) << stdOut.str();
    }
}

TEST_F (RendererCommandTest, AStateWhoseProfileTheEngineRefusesIsAnError)
{
    juce::WavAudioFormat wav;
    const auto in = writeInput ("in.wav", 2, 48000.0, 4800, wav);

    // A well-formed state whose left profile has a valid header but a profile that is not
    // base64: rendering with it would silently lose the noise profile.
    juce::XmlElement document ("Parameters");
    document.setAttribute ("stateVersion", 1);
    document.setAttribute ("dspVersion", 2);
    auto* profile = document.createNewChildElement ("NoiseProfileV2L");
    profile->setAttribute ("ready", 1);
    profile->setAttribute ("numBins", 1025);
    profile->setAttribute ("fftSize", 2048);
    profile->setAttribute ("sampleRate", 48000.0);
    profile->setAttribute ("profile", "%%% not base64 %%%");
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (document, data);
    const auto state = folder.getChildFile ("broken-profile.state");
    ASSERT_TRUE (state.replaceWithData (data.getData(), data.getSize()));

    const auto out = folder.getChildFile ("never.wav");
    const auto result =
        runRq5 ({ "render", "--in", in.getFullPathName(), "--out", out.getFullPathName(), "--state", state.getFullPathName() });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_NE (result.err.find ("plug-in state refused: [RQ-5] NoiseProfile restore failed: base64 decode error"),
               std::string::npos)
        << result.err;
    EXPECT_FALSE (out.exists());
}

// A project saved with the legacy engine, switched on the command line as in the editor.
TEST_F (RendererCommandTest, ALegacyProjectIsSwitchedRenderedAndSavedAsTheSwitchedProject)
{
    constexpr float noiseRms = 0.01f;
    const auto noise = testing_support::gaussianNoise (2, 4 * 48000, noiseRms, 52);
    const auto in = folder.getChildFile ("noise.wav");
    juce::String error;
    ASSERT_TRUE (rq5::writeWavFile (in, noise, 48000.0, rq5::SampleFormat::float32, error)) << error;

    const auto legacyState = folder.getChildFile ("legacy.state");
    {
        CalmoraAudioProcessor processor;
        for (auto [id, value] : { std::pair { "nrEnabled", 1.0f },
                                  { "resoEnabled", 1.0f },
                                  { "resoAmount", 0.5f },
                                  { "rsOn", 0.0f },
                                  { "rsDepth", 3.0f } })
        {
            auto* parameter = processor.getParameterTree().getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        auto document = testing_support::documentOf (testing_support::saveState (processor));
        document->setAttribute ("dspVersion", 1);
        for (auto* tag : { "NoiseProfileL", "NoiseProfileR" })
            document->addChildElement (testing_support::legacyWhiteNoiseProfileXml (noiseRms, 48000.0, tag).release());
        const auto data = testing_support::encodeState (*document);
        ASSERT_TRUE (legacyState.replaceWithData (data.getData(), data.getSize()));
    }

    auto render = [&] (const juce::File& state, const char* out, bool switchEngine, const juce::File& save)
    {
        juce::StringArray args {
            "render",  "--in",    in.getFullPathName(),   "--out", folder.getChildFile (out).getFullPathName(),
            "--float", "--state", state.getFullPathName()
        };
        if (switchEngine)
            args.add ("--switch-engine");
        if (save != juce::File())
            args.addArray ({ "--save-state", save.getFullPathName() });
        return runRq5 (args);
    };
    auto same = [&] (const char* a, const char* b)
    {
        juce::MemoryBlock first, second;
        return folder.getChildFile (a).loadFileAsData (first) && folder.getChildFile (b).loadFileAsData (second)
               && first.getSize() > 44 && first == second;
    };

    // Without the switch the project stays on the legacy engine, and renders the same again
    // from the state it saves.
    const auto keptState = folder.getChildFile ("kept.state");
    auto result = render (legacyState, "legacy.wav", false, keptState);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    juce::MemoryBlock kept;
    ASSERT_TRUE (keptState.loadFileAsData (kept));
    EXPECT_EQ (testing_support::documentOf (kept)->getIntAttribute ("dspVersion"), 1);
    result = render (keptState, "legacy-again.wav", false, {});
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (same ("legacy.wav", "legacy-again.wav"));

    // Switched: the carried profiles remove the noise down to the floor (-25 dB by default).
    const auto switchedState = folder.getChildFile ("switched.state");
    result = render (legacyState, "switched.wav", true, switchedState);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto switched = read (folder.getChildFile ("switched.wav"));
    const int from = 2 * 48000, length = 2 * 48000;
    EXPECT_NEAR (testing_support::rmsDb (switched.samples, from, length) - testing_support::rmsDb (noise, from, length), -25.0,
                 1.0);

    juce::MemoryBlock saved;
    ASSERT_TRUE (switchedState.loadFileAsData (saved));
    const auto document = testing_support::documentOf (saved);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getIntAttribute ("dspVersion"), 2);
    EXPECT_EQ (document->getIntAttribute ("rsCarried"), 1);
    EXPECT_NE (document->getChildByName ("NoiseProfileV2L"), nullptr);
    EXPECT_NE (document->getChildByName ("NoiseProfileV2R"), nullptr);
    EXPECT_EQ (document->getChildByName ("NoiseProfileL"), nullptr);
    EXPECT_EQ (document->getChildByAttribute ("id", "rsOn")->getDoubleAttribute ("value"), 1.0);
    EXPECT_NEAR (document->getChildByAttribute ("id", "rsDepth")->getDoubleAttribute ("value"), 12.0, 1e-4);

    // The switched project renders the same without switching again; it cannot be switched twice.
    result = render (switchedState, "switched-again.wav", false, {});
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (same ("switched.wav", "switched-again.wav"));

    result = render (switchedState, "twice.wav", true, {});
    EXPECT_NE (result.exitCode, 0);
    EXPECT_NE (result.err.find ("already uses the second-generation engine"), std::string::npos) << result.err;
    EXPECT_FALSE (folder.getChildFile ("twice.wav").exists());

    result = runRq5 ({ "render", "--in", in.getFullPathName(), "--out", folder.getChildFile ("none.wav").getFullPathName(),
                       "--switch-engine" });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_NE (result.err.find ("--switch-engine needs --state"), std::string::npos) << result.err;
    EXPECT_FALSE (folder.getChildFile ("none.wav").exists());
}

// A legacy project learns with the legacy engine (8 s of audio, no noise-only detection), and
// switching it afterwards removes the noise as well as a fresh second-generation learn does.
TEST_F (RendererCommandTest, ALegacyProjectLearnsWithItsOwnEngineAndSwitchesWithoutLosingTheRemoval)
{
    const auto noise = testing_support::gaussianNoise (2, 16 * 48000, 0.01f, 61);
    const auto in = folder.getChildFile ("noise.wav");
    juce::String error;
    ASSERT_TRUE (rq5::writeWavFile (in, noise, 48000.0, rq5::SampleFormat::float32, error)) << error;

    const auto legacyState = folder.getChildFile ("legacy.state");
    {
        CalmoraAudioProcessor processor;
        auto document = testing_support::documentOf (testing_support::saveState (processor));
        document->setAttribute ("dspVersion", 1);
        const auto data = testing_support::encodeState (*document);
        ASSERT_TRUE (legacyState.replaceWithData (data.getData(), data.getSize()));
    }

    auto render = [&] (juce::StringArray extra, const char* out)
    {
        juce::StringArray args { "render", "--in", in.getFullPathName(), "--out", folder.getChildFile (out).getFullPathName(),
                                 "--float" };
        args.addArray (extra);
        return runRq5 (args);
    };
    // Past the learned stretch and every engine's settling.
    const int from = 11 * 48000, length = 4 * 48000;
    auto reductionDb = [&] (const char* out)
    {
        const auto rendered = read (folder.getChildFile (out));
        return testing_support::rmsDb (rendered.samples, from, length) - testing_support::rmsDb (noise, from, length);
    };

    const auto learnedState = folder.getChildFile ("learned.state");
    auto result = render (
        { "--state", legacyState.getFullPathName(), "--learn-range", "0:9", "--save-state", learnedState.getFullPathName() },
        "legacy.wav");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.err.find ("first-generation engine"), std::string::npos) << result.err;
    EXPECT_LT (reductionDb ("legacy.wav"), -15.0);

    result = render ({ "--state", learnedState.getFullPathName(), "--switch-engine" }, "switched.wav");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    result = render ({ "--learn-range", "0:9" }, "fresh.wav");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_LT (reductionDb ("fresh.wav"), -20.0);
    EXPECT_NEAR (reductionDb ("switched.wav"), reductionDb ("fresh.wav"), 1.0);
}
