/*
 * Drives the rq5 command line end to end: each test writes audio or profile files, passes
 * arguments to runRq5, and judges the run by its exit code, its output and error text and the
 * files it leaves. Most tests start from learnProfile, which makes a profile with rq5 itself, and
 * feed it back through batchArgs, so learning and rendering are checked as a pair. The fixture's
 * temporary folder is the shared state: inputs and profiles lie directly in it and batch outputs
 * in its "out" subfolder. Since a batch refuses an existing output unless told to overwrite, the
 * order of the runs within a test matters.
 */
#include "app/AudioFileIO.h"
#include "support/CommandTestSupport.h"
#include "support/NoiseProfileFixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <regex>

// rq5 learn --save-profile, rq5 render --profile with many inputs and --out-dir, and the
// usual --help and --version.
namespace
{
using testing_support::runRq5;

// Gives each test its own folder on disk and the helpers to fill it. Nothing carries over between
// tests, because GoogleTest builds a new fixture object for each one.
class BatchCommandTest : public ::testing::Test
{
protected:
    // Shared by the generated noise, the written files and the sample counts the tests expect, so
    // 1 s is 48000 samples throughout. A file at another rate has to pass it to write explicitly.
    static constexpr double rate = 48000.0;
    // An RMS of 0.01 is -40 dB relative to full scale. Profile and takes must share this level, or
    // the reduction measured later would not come out at the floor.
    static constexpr float noiseRms = 0.01f;

    void SetUp() override
    {
        // The random UUID keeps tests that run at the same time, or leftovers of an aborted run,
        // out of each other's folders.
        folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rq5-batch-test-" + juce::Uuid().toString());
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folders.
        ASSERT_TRUE (folder.createDirectory());
        outDir = folder.getChildFile ("out");
        ASSERT_TRUE (outDir.createDirectory());
    }

    // Takes outDir with it, as that lies inside folder. GoogleTest calls this after a failed
    // assertion too.
    void TearDown() override { folder.deleteRecursively(); }

    // Writes one input into the test's folder and returns its path; a name used twice in one test
    // means the same file. The write is checked with EXPECT because ASSERT only works in functions
    // returning void, so a failed write is reported but the test goes on.
    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate = rate)
    {
        const auto file = folder.getChildFile (name);
        juce::String error;
        EXPECT_TRUE (rq5::writeAudioFile (file, audio, sampleRate, rq5::SampleFormat::float32, error)) << error;
        return file;
    }

    // Noise of one recording chain (same level and spectrum), a different take per seed.
    static juce::AudioBuffer<float> noise (int channels, double seconds, juce::uint32 seed)
    {
        // The length is cut to whole samples: 3.0 s gives 144000 per channel. The same seed and
        // arguments are meant to describe the same take, so tests use a different seed for each
        // file.
        return testing_support::gaussianNoise (channels, (int) (seconds * rate), noiseRms, seed);
    }

    // Learns the profile of 9 s of that noise, as a user saves one for a folder of takes.
    juce::File learnProfile()
    {
        // Stereo, so that the learn yields a profile for each channel. Seed 5 is used for no other
        // take, which means the renders clean noise that was not itself learned.
        const auto noiseFile = write ("noise.wav", noise (2, 9.0, 5));
        const auto profile = folder.getChildFile ("profile.xml");
        // Goes through the command rather than building the XML by hand, so the tests that use
        // this profile also depend on learn writing something render accepts.
        const auto result =
            runRq5 ({ "learn", "--in", noiseFile.getFullPathName(), "--save-profile", profile.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_NE (result.out.find ("s of noise-only audio found"), std::string::npos) << result.out;
        return profile;
    }

    // Builds the arguments with all inputs after a single --in, which ends where --out-dir begins.
    // Callers append further options such as --jobs or --overwrite at the end, so nothing added
    // there can be taken for an input.
    juce::StringArray batchArgs (const juce::File& profile, const juce::Array<juce::File>& inputs)
    {
        juce::StringArray args { "render", "--profile", profile.getFullPathName(), "--in" };
        for (const auto& in : inputs)
            args.add (in.getFullPathName());
        // A whole array is appended so that option and value stay two separate arguments; the path
        // may hold spaces and needs no quoting.
        args.addArray (juce::StringArray { "--out-dir", outDir.getFullPathName() });
        return args;
    }

    // outDir is set from folder in SetUp and is the only place the batches made by batchArgs write
    // to.
    juce::File folder, outDir;
};

// Finds the largest sample deviation over all channels, so one wrong sample is enough to show. The
// loops run over a's size: b needs at least as many channels and samples, and callers compare
// sizes first or pass buffers of equal origin. Samples 0.5 and 0.1 against 0.25 and 0.1 give 0.25.
double maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double largest = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}
} // namespace

TEST_F (BatchCommandTest, ALearnedProfileCleansEveryFileOfABatchAsASingleRenderDoes)
{
    const auto profile = learnProfile();

    // Both channels' profiles, in the elements the plug-in stores.
    const auto document = juce::parseXML (profile);
    ASSERT_NE (document, nullptr);
    EXPECT_NE (document->getChildByName ("NoiseProfileV2L"), nullptr);
    EXPECT_NE (document->getChildByName ("NoiseProfileV2R"), nullptr);

    // Mixes stereo with mono and WAV with FLAC, and varies the length, so state carried from one
    // file to the next would show up in the comparison with single renders. The lengths 3 + 4 + 3
    // s give the 10.0 s expected in the summary.
    const juce::Array<juce::File> inputs { write ("a.wav", noise (2, 3.0, 11)), write ("b.flac", noise (2, 4.0, 12)),
                                           write ("mono.wav", noise (1, 3.0, 13)) };
    auto args = batchArgs (profile, inputs);
    // Two jobs for three files make files overlap and one job take a second file. The progress
    // lines are therefore searched for anywhere in the output, with no order expected.
    args.addArray (juce::StringArray { "--jobs", "2" });
    const auto result = runRq5 (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto& in = inputs[i];
        SCOPED_TRACE (in.getFileName().toStdString());
        EXPECT_NE (result.out.find ("[" + std::to_string (i + 1) + "/3] " + in.getFileName().toStdString() + ": "),
                   std::string::npos)
            << result.out;

        // Same name, same format, as long as the input; the noise down to the default floor.
        const auto out = outDir.getChildFile (in.getFileName());
        const auto original = testing_support::readAudio (in);
        const auto cleaned = testing_support::readAudio (out);
        // These two are ASSERTs because the level and difference checks below index both buffers
        // with the same channel and sample numbers.
        ASSERT_EQ (cleaned.samples.getNumChannels(), original.samples.getNumChannels());
        ASSERT_EQ (cleaned.samples.getNumSamples(), original.samples.getNumSamples());
        // Leaves out the first second, where the reduction may still be settling. A 3 s file is
        // measured over samples 48000 to 143999, so length is 96000.
        const int from = (int) rate, length = original.samples.getNumSamples() - from;
        // Input and output are compared over the same range, so the result is the reduction
        // itself: from -40 dB in to about -65 dB out gives -25, and -27 to -23 passes.
        EXPECT_NEAR (testing_support::rmsDb (cleaned.samples, from, length)
                         - testing_support::rmsDb (original.samples, from, length),
                     -25.0, 2.0);

        // Each file on a processor of its own: exactly what a render of that file alone gives.
        const auto single = folder.getChildFile ("single-" + in.getFileNameWithoutExtension() + ".wav");
        const auto alone = runRq5 ({ "render", "--profile", profile.getFullPathName(), "--in", in.getFullPathName(), "--out",
                                     single.getFullPathName() });
        ASSERT_EQ (alone.exitCode, 0) << alone.err;
        // The tolerance is 2^-23, about 0.00000012, one step of a 24-bit sample. The single render
        // is a WAV even where the batch output is FLAC, which stores integers, so strict equality
        // would ask too much.
        EXPECT_LE (maxAbsDifference (testing_support::readAudio (single).samples, cleaned.samples), 1.0 / (1 << 23));
    }
    EXPECT_NE (result.out.find ("rendered 3 of 3 files: 10.0 s of audio in "), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("x real time"), std::string::npos) << result.out;
}

// Puts every per-file failure into one batch, between two good files, to show that a failure stops
// neither the files after it nor the run, yet still turns the exit code to 1.
TEST_F (BatchCommandTest, AMixedBatchReportsExactlyTheBadFilesAndRendersTheRest)
{
    const auto profile = learnProfile();

    const auto unreadable = folder.getChildFile ("garbage.wav");
    // Has the extension and the first four letters of a WAV, so the file is only found out when
    // its contents are parsed.
    ASSERT_TRUE (unreadable.replaceWithText ("RIFF but not really a WAV file"));
    // A directory with an audio file's name: it exists, so a plain existence test would let it
    // through.
    const auto directory = folder.getChildFile ("takes.wav");
    ASSERT_TRUE (directory.createDirectory());
    // Two channels and zero samples: a file with a proper header that still has nothing to render.
    const auto empty = write ("empty.wav", juce::AudioBuffer<float> (2, 0));
    const auto fiveChannels = write ("surround.wav", noise (5, 1.0, 21));
    const auto otherRate = write ("cd.wav", noise (2, 1.0, 22), 44100.0);
    const auto kept = write ("kept.wav", noise (2, 1.0, 23));
    const auto good1 = write ("good1.wav", noise (2, 2.0, 24));
    const auto good2 = write ("good2.flac", noise (1, 2.0, 25));

    // An output from an earlier run, which must survive a batch without --overwrite.
    const auto existing = outDir.getChildFile ("kept.wav");
    // Plain text instead of audio, so that any write to this path, even of a correct render,
    // changes what is read back below.
    ASSERT_TRUE (existing.replaceWithText ("earlier result"));

    struct BadFile
    {
        juce::File file;
        const char* messagePart;
    };
    const BadFile bad[] = { { unreadable, "unsupported or corrupt audio file" },
                            { directory, "is a directory" },
                            { empty, "holds no audio" },
                            { fiveChannels, "5 channels" },
                            { otherRate, "sample rate 44100 Hz differs from the profile's 48000 Hz" },
                            { kept, "output exists (use --overwrite" } };

    // The order fixes the numbers in the messages: good1 is 1, the six bad files are 2 to 7 and
    // good2 is 8. Having good2 last proves the batch went on past the failures.
    const juce::Array<juce::File> inputs { good1, unreadable, directory, empty, fiveChannels, otherRate, kept, good2 };
    const auto result = runRq5 (batchArgs (profile, inputs));
    EXPECT_EQ (result.exitCode, 1);

    for (const auto& b : bad)
    {
        const auto index = inputs.indexOf (b.file);
        // Positions are printed from 1 while indexOf counts from 0: garbage.wav has index 1 and is
        // looked up as "rq5: [2/8] garbage.wav: ".
        const auto line = "rq5: [" + std::to_string (index + 1) + "/8] " + b.file.getFileName().toStdString() + ": ";
        const auto at = result.err.find (line);
        ASSERT_NE (at, std::string::npos) << line << "\n" << result.err;
        // Searches only from the file's prefix to the end of that line, so a reason printed for
        // another file cannot satisfy the check.
        EXPECT_NE (result.err.substr (at, result.err.find ('\n', at) - at).find (b.messagePart), std::string::npos)
            << b.messagePart << "\n"
            << result.err;
        // kept.wav is the exception because its output was there before the run; its contents are
        // checked after the loop instead.
        if (b.file != kept)
        {
            EXPECT_FALSE (outDir.getChildFile (b.file.getFileName()).existsAsFile()) << b.file.getFileName();
        }
    }
    EXPECT_EQ (existing.loadFileAsString(), "earlier result");
    for (const auto& good : { good1, good2 })
    {
        EXPECT_EQ (testing_support::readAudio (outDir.getChildFile (good.getFileName())).samples.getNumSamples(), 2 * (int) rate);
        // A good file must not be named anywhere in the error text, which together with the loop
        // above makes the list of reported files exact.
        EXPECT_EQ (result.err.find (good.getFileName().toStdString()), std::string::npos) << result.err;
    }
    EXPECT_NE (result.out.find ("rendered 2 of 8 files (6 failed)"), std::string::npos) << result.out;

    // Asked to, the batch replaces the earlier output; a rerun without it refuses both goods.
    auto again = batchArgs (profile, { kept });
    again.add ("--overwrite");
    // Must succeed before the length check: the text file is now a 1 s render of 48000 samples.
    ASSERT_EQ (runRq5 (again).exitCode, 0);
    EXPECT_EQ (testing_support::readAudio (existing).samples.getNumSamples(), (int) rate);
    // The outputs of good1 and good2 exist since the first batch, so the same inputs that rendered
    // then are now both refused.
    EXPECT_EQ (runRq5 (batchArgs (profile, { good1, good2 })).exitCode, 1);
}

// A bad profile concerns the whole batch, so it has to fail once and up front. Each refusal is
// recognised by its message together with the absence of a "[1/1]" progress line and of any
// output.
TEST_F (BatchCommandTest, ProfilesOfTheWrongEngineOrCorruptOrUnfinishedAreRefusedBeforeAnyFile)
{
    const auto good = learnProfile();
    const auto document = juce::parseXML (good);
    ASSERT_NE (document, nullptr);
    // Refers into document, which must stay alive while it is used. The elements made from it
    // below are deep copies, so each case damages only its own.
    const auto& left = *document->getChildByName ("NoiseProfileV2L");

    const auto profileFile = [this] (const char* name, const juce::XmlElement& element)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (element.writeTo (file));
        return file;
    };

    // The first-generation engine's element: same attribute names, other units.
    juce::XmlElement legacy (left);
    legacy.setTagName ("NoiseProfileL");
    legacy.removeAttribute ("fftSize");
    juce::XmlElement legacyDocument ("Parameters");
    // The parent takes ownership of the child and deletes it, hence a heap copy: legacy itself
    // lives on the stack and is also written as a root element of its own.
    legacyDocument.addChildElement (new juce::XmlElement (legacy));
    juce::XmlElement corrupt (left);
    corrupt.setAttribute ("profile", "%%% not base64 %%%");
    juce::XmlElement shortProfile (left);
    // Valid base64 of 4096 bytes, so decoding succeeds and the refusal has to come from the size
    // check, unlike the corrupt case, which fails one step earlier.
    shortProfile.setAttribute ("profile", juce::MemoryBlock (4096, true).toBase64Encoding());
    juce::XmlElement unfinished (left);
    unfinished.setAttribute ("ready", 0);

    struct Case
    {
        juce::File profile;
        const char* message;
    };
    const Case cases[] = {
        { profileFile ("legacy.xml", legacy), "holds a first-generation engine profile (NoiseProfileL)" },
        { profileFile ("legacy-state.xml", legacyDocument), "holds a first-generation engine profile (NoiseProfileL)" },
        { profileFile ("corrupt.xml", corrupt),
          "noise profile refused: [RQ-5] NoiseProfile restore failed: base64 decode error" },
        { profileFile ("short.xml", shortProfile),
          "noise profile refused: [RQ-5] NoiseProfile restore failed: byte size mismatch (4096 vs " },
        { profileFile ("unfinished.xml", unfinished), "holds no finished learn" },
    };

    // One good input serves all cases, so a failure can only come from the profile or the engine
    // choice.
    const auto in = write ("take.wav", noise (2, 1.0, 31));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.profile.getFileName().toStdString());
        const auto result = runRq5 (batchArgs (c.profile, { in }));
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_EQ (result.out.find ("[1/1]"), std::string::npos) << result.out;
        EXPECT_FALSE (outDir.getChildFile ("take.wav").exists());
    }

    // A good profile with a project that plays through the legacy engine, which would never
    // use it; switched to the current engine, the same project renders with it.
    juce::XmlElement legacyProject ("Parameters");
    legacyProject.setAttribute ("stateVersion", 1);
    legacyProject.setAttribute ("dspVersion", 1);
    juce::MemoryBlock stateBytes;
    // Wraps the XML in the binary form JUCE processors use for their saved state; the file is
    // therefore not readable as plain XML.
    juce::AudioProcessor::copyXmlToBinary (legacyProject, stateBytes);
    const auto state = folder.getChildFile ("legacy.state");
    ASSERT_TRUE (state.replaceWithData (stateBytes.getData(), stateBytes.getSize()));
    // Only --switch-engine differs between the two passes. The second runs without --overwrite, so
    // it can only succeed if none of the refused runs before it left a take.wav.
    for (const bool switched : { false, true })
    {
        auto args = batchArgs (good, { in });
        args.addArray (juce::StringArray { "--state", state.getFullPathName() });
        if (switched)
            args.add ("--switch-engine");
        const auto result = runRq5 (args);
        EXPECT_EQ (result.exitCode, switched ? 0 : 1) << result.err;
        if (! switched)
        {
            EXPECT_NE (result.err.find ("rq5: --profile needs the second-generation engine"), std::string::npos) << result.err;
            EXPECT_EQ (result.out.find ("[1/1]"), std::string::npos) << result.out;
        }
    }
    EXPECT_TRUE (outDir.getChildFile ("take.wav").existsAsFile());
}

TEST_F (BatchCommandTest, LearnRefusesSilenceAndBadArgumentsAndLearnsFromARange)
{
    juce::AudioBuffer<float> silence (2, 3 * (int) rate);
    // JUCE does not zero a new AudioBuffer, so without this the file would hold arbitrary values.
    silence.clear();
    const auto silent = write ("silent.wav", silence);
    const auto profile = folder.getChildFile ("p.xml");
    auto result = runRq5 ({ "learn", "--in", silent.getFullPathName(), "--save-profile", profile.getFullPathName() });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_NE (result.err.find ("silent"), std::string::npos) << result.err;
    EXPECT_FALSE (profile.exists());

    // Both argument errors use the silent file, which would fail anyway, so the exit code proves
    // nothing here; the message has to name the option at fault.
    EXPECT_NE (runRq5 ({ "learn", "--in", silent.getFullPathName() }).err.find ("--save-profile"), std::string::npos);
    EXPECT_NE (
        runRq5 ({ "learn", "--in", silent.getFullPathName(), "--save-profile", profile.getFullPathName(), "--range", "4:2" })
            .err.find ("--range"),
        std::string::npos);

    // Noise from 2 s on, a loud tone before: learning 2..11 s finds the noise; the profile,
    // used in a render, removes it.
    auto take = noise (1, 11.0, 41);
    // Overwrites samples 0 to 95999 with a 300 Hz tone. At amplitude 0.5 its RMS is about 0.35,
    // some 31 dB above the noise, so a learn that included it would give a clearly different
    // profile.
    for (int i = 0; i < 2 * (int) rate; ++i)
        take.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * i / rate));
    const auto takeFile = write ("take.wav", take);
    result =
        runRq5 ({ "learn", "--in", takeFile.getFullPathName(), "--range", "2:11", "--save-profile", profile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto document = juce::parseXML (profile);
    ASSERT_NE (document, nullptr);
    EXPECT_NE (document->getChildByName ("NoiseProfileV2L"), nullptr);
    EXPECT_EQ (document->getChildByName ("NoiseProfileV2R"), nullptr) << "a mono learn has one channel's profile";

    const auto in = write ("in.wav", noise (2, 3.0, 42));
    // Applies the one-channel profile to a stereo file; the loop below expects the full reduction
    // on both channels.
    ASSERT_EQ (runRq5 (batchArgs (profile, { in })).exitCode, 0);
    const auto cleaned = testing_support::readAudio (outDir.getChildFile ("in.wav"));
    const auto original = testing_support::readAudio (in);
    for (int c = 0; c < 2; ++c)
    {
        // Copies samples 48000 to 143999, the last 2 s of the 3 s file, into mono buffers so that
        // each channel is measured on its own and a failure names it.
        juce::AudioBuffer<float> a (1, 2 * (int) rate), b (1, 2 * (int) rate);
        a.copyFrom (0, 0, cleaned.samples, c, (int) rate, 2 * (int) rate);
        b.copyFrom (0, 0, original.samples, c, (int) rate, 2 * (int) rate);
        EXPECT_NEAR (testing_support::rmsDb (a, 0, a.getNumSamples()) - testing_support::rmsDb (b, 0, b.getNumSamples()), -25.0,
                     2.0)
            << "channel " << c;
    }
}

TEST_F (BatchCommandTest, BatchArgumentsThatCannotWorkAreRefusedBeforeRendering)
{
    const auto profile = learnProfile();
    const auto a = write ("a.wav", noise (2, 1.0, 51));
    const auto sub = folder.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory());
    const auto sameName = sub.getChildFile ("a.wav");
    // A true copy in another folder: the path differs and only the file name collides, which is
    // what decides the output name.
    ASSERT_TRUE (a.copyFileTo (sameName));

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // Each case breaks one rule: a missing output folder, several inputs with a single --out, zero
    // jobs, learning inside a batch, and a batch option in a single render. The message must name
    // the option or the way out.
    const Case cases[] = {
        { { "render", "--in", a.getFullPathName(), "--out-dir", folder.getChildFile ("missing").getFullPathName() },
          "output folder does not exist" },
        { { "render", "--in", a.getFullPathName(), sameName.getFullPathName(), "--out",
            folder.getChildFile ("x.wav").getFullPathName() },
          "--out-dir" },
        { { "render", "--in", a.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--jobs", "0" }, "--jobs" },
        { { "render", "--in", a.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--learn-range", "0:1" },
          "rq5 learn --save-profile" },
        { { "render", "--in", a.getFullPathName(), "--out", folder.getChildFile ("x.wav").getFullPathName(), "--overwrite" },
          "belong to a batch" },
    };
    for (const auto& c : cases)
    {
        const auto result = runRq5 (c.args);
        EXPECT_EQ (result.exitCode, 1) << c.args.joinIntoString (" ");
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
    }

    // Two inputs of one name would write one output: the second is refused, the first renders;
    // an output folder that holds the inputs never replaces them.
    auto result = runRq5 (batchArgs (profile, { a, sameName }));
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_NE (result.err.find ("rq5: [2/2] a.wav: same output name as input 1"), std::string::npos) << result.err;
    EXPECT_TRUE (outDir.getChildFile ("a.wav").existsAsFile());

    // Read into memory before the run, since the file on disk is what the run could damage.
    const auto before = testing_support::readAudio (a).samples;
    // Here the output path equals the input path. --overwrite is given on purpose: it lifts the
    // refusal of existing outputs, so only the separate rule protecting inputs can stop this one.
    result = runRq5 ({ "render", "--profile", profile.getFullPathName(), "--in", a.getFullPathName(), "--out-dir",
                       folder.getFullPathName(), "--overwrite" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_NE (result.err.find ("would replace an input"), std::string::npos) << result.err;
    // Exactly 0.0, as an untouched file reads back the same samples.
    EXPECT_EQ (maxAbsDifference (testing_support::readAudio (a).samples, before), 0.0);
}

TEST_F (BatchCommandTest, VersionAndHelpFollowTheUsualConventions)
{
    auto result = runRq5 ({ "--version" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (std::regex_search (result.out, std::regex ("^rq5 \\(RQ-5\\) [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << result.out;
    EXPECT_NE (result.out.find ("GPL version 3 or later"), std::string::npos);

    for (const juce::StringArray& args : { juce::StringArray { "--help" }, juce::StringArray { "-h" } })
    {
        result = runRq5 (args);
        EXPECT_EQ (result.exitCode, 0);
        // Searching backwards from position 0 can only match at the very start, so this tests that
        // the help begins with the usage line.
        EXPECT_EQ (result.out.rfind ("Usage: rq5 COMMAND [OPTION]...\n", 0), 0u) << result.out;
        // The two spaces before and one after match a command's entry in the list, not the word
        // inside running text.
        for (auto* command : { "render", "learn", "hum", "params", "demo" })
            EXPECT_NE (result.out.find (std::string ("  ") + command + " "), std::string::npos) << command;
    }

    result = runRq5 ({ "render", "--help" });
    EXPECT_EQ (result.exitCode, 0);
    for (auto* option : { "--out-dir DIR", "--jobs N", "--overwrite", "--profile FILE", "--learn-range START:END" })
        EXPECT_NE (result.out.find (option), std::string::npos) << option;
    result = runRq5 ({ "learn", "--help" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_NE (result.out.find ("--save-profile PROFILE"), std::string::npos);

    // No command: the usage on the error stream and the usual exit code for a usage error.
    result = runRq5 ({});
    EXPECT_EQ (result.exitCode, 2);
    EXPECT_TRUE (result.out.empty());
    EXPECT_NE (result.err.find ("Usage: rq5"), std::string::npos);
}
