/*
 * Tests NoiseProfileStore by driving it the way an engine does: prepare a grid, fill the effective
 * profile, commit, load hum data, publish, then read the result back through getters, snapshots or
 * XML. The XML tests build elements by hand with makeBlob and addHum, feed them to restoreFromXml
 * with counting callbacks, and check both accepted and refused input. Expected values are computed
 * here from formulas or byte patterns, so an error shared by the store's encoder and decoder still
 * shows. The last tests cover publication through a limited set of snapshot slots: deferral when
 * none is free, consistency under a concurrent reader, and the absence of allocations on the
 * audio-thread paths.
 */
#include "engine/NoiseProfileStore.h"

#include "support/AllocationCounter.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Collects every diagnostic line while a test runs.
std::unique_ptr<NoiseProfileStore> makeStore (bool child, int fftSize, int activeBins, double sampleRate)
{
    // The grid must be prepared before a test reads or fills the store's arrays, because helpers
    // such as storedProfileOf and commit rely on its bin count. The FFT size and the active bins
    // are separate arguments since a child covers just the low part of its spectrum.
    auto store = std::make_unique<NoiseProfileStore> (child);
    store->prepare (fftSize, activeBins, sampleRate);
    return store;
}

// The main engine at 48 kHz and its child (twice the FFT size, bins up to 2 kHz).
std::unique_ptr<NoiseProfileStore> makeMain48k()
{
    // 1025 is 2048 / 2 + 1, the full range of bins from 0 Hz up to and including 24 kHz.
    return makeStore (false, 2048, 1025, 48000.0);
}
std::unique_ptr<NoiseProfileStore> makeChild48k()
{
    // Bins are 48000 / 4096 = 11.72 Hz apart, so the last of 171 bins, index 170, lies at 1992 Hz
    // and one more would pass 2 kHz.
    return makeStore (true, 4096, 171, 48000.0);
}

//==============================================================================================
// Blobs are written here byte by byte, independently of the store's own encoder.

void appendLittleEndian (std::vector<std::uint8_t>& bytes, std::uint32_t bits)
{
    // Shifting the value instead of copying its memory puts the lowest byte first on any host:
    // 0x3f800000 becomes 00 00 80 3f.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back (static_cast<std::uint8_t> ((bits >> shift) & 0xffu));
}

void appendFloat (std::vector<std::uint8_t>& bytes, float value)
{
    std::uint32_t bits = 0;
    // Copying the bits keeps the exact float, NaN payloads included, and avoids reading a float
    // through an integer pointer, which the language leaves undefined.
    std::memcpy (&bits, &value, sizeof (bits));
    appendLittleEndian (bytes, bits);
}

juce::String base64Of (const std::vector<std::uint8_t>& bytes)
{
    // JUCE's own text form is the byte count in decimal, a dot, then the data in JUCE's alphabet.
    // It isn't interchangeable with standard base64, so the test data has to go through
    // MemoryBlock as well.
    return juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding();
}

juce::String encodeFloats (const std::vector<float>& values)
{
    std::vector<std::uint8_t> bytes;
    for (float v : values)
        appendFloat (bytes, v);
    return base64Of (bytes);
}

std::vector<std::uint8_t> decodeBytes (const juce::String& text)
{
    juce::MemoryBlock block;
    // A bad decode is recorded without stopping the test, since the fatal ASSERT form can't be
    // used in a function that returns a value. Callers that index into the result therefore check
    // its size first.
    EXPECT_TRUE (block.fromBase64Encoding (text)) << text;
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return std::vector<std::uint8_t> (data, data + block.getSize());
}

std::vector<float> decodeFloats (const juce::String& text)
{
    const auto bytes = decodeBytes (text);
    // The division drops one to three trailing bytes without a word, so a test that cares about
    // the exact payload length has to look at decodeBytes instead.
    std::vector<float> values (bytes.size() / 4);
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Bytes are promoted to int before shifting. The top byte needs the unsigned cast because
        // a value such as 0xc0, the top byte of -2.0f, shifted by 24 doesn't fit a signed 32-bit
        // int; the lower three always fit.
        const std::uint32_t bits = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16)
                                   | (static_cast<std::uint32_t> (bytes[4 * i + 3]) << 24);
        std::memcpy (&values[i], &bits, sizeof (float));
    }
    return values;
}

// Each value is computed from its index rather than by adding up, so rounding doesn't accumulate
// and two calls with the same arguments give identical floats. Tests depend on that when they
// compare with EXPECT_EQ. A step of 0 gives a flat profile.
std::vector<float> ramp (int count, float start, float step)
{
    std::vector<float> values (static_cast<size_t> (count));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = start + step * static_cast<float> (i);
    return values;
}

// fftSize 0 leaves the "fftSize" attribute out.
std::unique_ptr<juce::XmlElement> makeBlob (const std::vector<float>& values, int fftSize, double sampleRate, bool ready = true)
{
    // The bin count and the payload both come from the same vector, so the element is consistent
    // by construction. Tests of bad input start from it and then overwrite or remove single
    // attributes.
    auto element = std::make_unique<juce::XmlElement> ("NoiseProfileV2L");
    element->setAttribute ("ready", ready ? "1" : "0");
    element->setAttribute ("numBins", static_cast<int> (values.size()));
    if (fftSize > 0)
        element->setAttribute ("fftSize", fftSize);
    element->setAttribute ("sampleRate", sampleRate);
    element->setAttribute ("profile", encodeFloats (values));
    return element;
}

// One hum line as it travels in the "lines" attribute: 12 bytes, a 32-bit harmonic number followed
// by two floats. It is serialised field by field, so struct padding and host byte order play no
// part.
struct Line
{
    std::int32_t harmonic;
    float inPhase;
    float quadrature;
};

// Appends a "Hum" child whose counts and payloads agree with the arguments. The returned pointer
// belongs to the parent element and is valid as long as that lives; a caller can use it to spoil
// one attribute afterwards.
juce::XmlElement* addHum (juce::XmlElement& element, double f0, const std::vector<Line>& lines, int cleanFftSize,
                          double cleanSampleRate, const std::vector<float>& clean, bool phased = true)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& line : lines)
    {
        appendLittleEndian (bytes, static_cast<std::uint32_t> (line.harmonic));
        appendFloat (bytes, line.inPhase);
        appendFloat (bytes, line.quadrature);
    }

    auto* hum = element.createNewChildElement ("Hum");
    hum->setAttribute ("f0", f0);
    hum->setAttribute ("numLines", static_cast<int> (lines.size()));
    // An unphased set leaves the attribute out instead of writing "0", which is also how toXml
    // writes it.
    if (phased)
        hum->setAttribute ("phased", "1");
    hum->setAttribute ("lines", base64Of (bytes));
    hum->setAttribute ("cleanFftSize", cleanFftSize);
    hum->setAttribute ("cleanSampleRate", cleanSampleRate);
    hum->setAttribute ("cleanProfile", encodeFloats (clean));
    return hum;
}

// Counts how often a restore calls back into the engine. Assigning {} resets it between two
// restores in one test.
struct CallbackCounts
{
    int cancelled = 0;
    int cancellerLoads = 0;
};

// Describes a main engine with hum handling switched on; tests turn single flags off from there.
// The lambdas hold a reference to counts, so counts must outlive the returned context.
NoiseProfileStore::RestoreContext mainContext (CallbackCounts& counts, bool prepared = true)
{
    NoiseProfileStore::RestoreContext context;
    context.enginePrepared = prepared;
    context.usesHumProcessing = true;
    context.humEnabled = true;
    context.cancelBackgroundJobs = [&counts] { ++counts.cancelled; };
    context.loadHumCanceller = [&counts] { ++counts.cancellerLoads; };
    return context;
}

// Returns a copy, so a result taken before a later store call can still be compared after it. The
// length is the number of active bins on the current grid, not the length of the kept source
// profile.
std::vector<float> storedProfileOf (const NoiseProfileStore& store)
{
    return std::vector<float> (store.getStoredProfile(), store.getStoredProfile() + store.getActiveBins());
}

std::vector<float> lineAttenuationOf (const NoiseProfileStore& store)
{
    return std::vector<float> (store.getLineAttenuation(), store.getLineAttenuation() + store.getActiveBins());
}

// Stands in for the learner: the new magnitudes go into the effective profile and the commit then
// takes them from there. The copy isn't bounds checked, so values must not be longer than the
// store's active bins. Without a parent, lowCeil has no effect. The result of the commit is
// dropped, so tests about deferred publication call commitLearnedProfile themselves.
void commit (NoiseProfileStore& store, const std::vector<float>& values, const NoiseProfileStore* parent = nullptr,
             float lowCeil = 2.0f)
{
    std::copy (values.begin(), values.end(), store.getEffectiveProfile());
    store.commitLearnedProfile (parent, lowCeil);
}

// Fills the fixed arrays of a HumLineSet without checking their capacity, so lines has to fit
// them. Entries past numLines keep whatever the default construction gives them.
HumLineSet makeLines (double f0, const std::vector<Line>& lines, bool phased = true)
{
    HumLineSet set;
    set.valid = true;
    set.phased = phased;
    set.fundamentalHz = f0;
    set.numLines = static_cast<std::int32_t> (lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        set.harmonic[i] = lines[i].harmonic;
        set.inPhase[i] = lines[i].inPhase;
        set.quadrature[i] = lines[i].quadrature;
    }
    return set;
}

// One line without the XML header, so comparing two strings compares tag, attribute order, number
// formatting and children in one go.
juce::String documentOf (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

std::vector<juce::String> attributeNames (const juce::XmlElement& element)
{
    std::vector<juce::String> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.push_back (element.getAttributeName (i));
    return names;
}

// The amplitudes are exact binary fractions whose bytes can be written down by hand, and the jump
// from harmonic 2 to 5 exposes code that confuses a line's index with its harmonic.
const std::vector<Line> threeLines { { 1, 0.5f, -2.0f }, { 2, 0.25f, 0.125f }, { 5, -1.5f, 3.0f } };

//==============================================================================================
// Writing the element

TEST (NoiseProfileStore, AStoreThatNeverHadAProfileWritesZerosOnItsGrid)
{
    auto store = makeMain48k();

    const auto element = store->toXml ("NoiseProfileV2L", 0);

    EXPECT_EQ (element->getTagName(), "NoiseProfileV2L");
    EXPECT_EQ (attributeNames (*element), (std::vector<juce::String> { "ready", "numBins", "fftSize", "sampleRate", "profile" }));
    EXPECT_EQ (element->getStringAttribute ("ready"), "0");
    EXPECT_EQ (element->getStringAttribute ("numBins"), "1025");
    EXPECT_EQ (element->getStringAttribute ("fftSize"), "2048");
    EXPECT_EQ (element->getStringAttribute ("sampleRate"), "48000.0");
    // The text opens with the payload size: 1025 floats of 4 bytes make 4100.
    EXPECT_TRUE (element->getStringAttribute ("profile").startsWith ("4100."));
    EXPECT_EQ (decodeFloats (element->getStringAttribute ("profile")), std::vector<float> (1025, 0.0f));
    EXPECT_EQ (element->getNumChildElements(), 0);
    EXPECT_FALSE (store->profileReady.load());
}

TEST (NoiseProfileStore, ProfileAndHumRecordsAreLittleEndian)
{
    auto store = makeMain48k();
    auto values = std::vector<float> (1025, 0.0f);
    values[0] = 1.0f;
    values[1] = -2.0f;
    commit (*store, values);
    // Committing publishes by itself, but hum data loaded after the commit needs a publication of
    // its own before the element is written.
    ASSERT_TRUE (store->loadHumData (makeLines (50.0, threeLines), values.data(), 1025, 2048, 48000.0));
    ASSERT_TRUE (store->publishSnapshot (true));

    const auto element = store->toXml ("NoiseProfileV2L", 0);
    const auto profile = decodeBytes (element->getStringAttribute ("profile"));
    const auto* hum = element->getChildByName ("Hum");
    ASSERT_NE (hum, nullptr);
    const auto lines = decodeBytes (hum->getStringAttribute ("lines"));

    // The size checks are fatal because the iterator arithmetic below would run past the end of a
    // shorter vector. 1.0f is 0x3f800000 and -2.0f is 0xc0000000, so low byte first they read 00
    // 00 80 3f and 00 00 00 c0.
    ASSERT_EQ (profile.size(), 4100u);
    EXPECT_EQ (std::vector<std::uint8_t> (profile.begin(), profile.begin() + 8),
               (std::vector<std::uint8_t> { 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0xc0 }));
    // Three lines of 12 bytes each.
    ASSERT_EQ (lines.size(), 36u);
    // harmonic 1, in-phase 0.5, quadrature -2
    EXPECT_EQ (std::vector<std::uint8_t> (lines.begin(), lines.begin() + 12),
               (std::vector<std::uint8_t> { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0xc0 }));
}

TEST (NoiseProfileStore, HumElementCarriesItsAttributesInOrder)
{
    auto store = makeMain48k();
    const auto values = ramp (1025, 1.0f, 0.01f);
    commit (*store, values);

    // The second pass reloads the same store, so it also shows that an unphased set fully replaces
    // the phased one before it.
    for (const bool phased : { true, false })
    {
        ASSERT_TRUE (store->loadHumData (makeLines (49.9, threeLines, phased), values.data(), 1025, 2048, 48000.0));
        ASSERT_TRUE (store->publishSnapshot (true));

        const auto element = store->toXml ("NoiseProfileV2R", 0);
        const auto* hum = element->getChildByName ("Hum");
        ASSERT_NE (hum, nullptr);

        std::vector<juce::String> expected { "f0",           "numLines",        "phased",      "lines",
                                             "cleanFftSize", "cleanSampleRate", "cleanProfile" };
        // Index 2 is "phased", the one attribute that depends on the line set.
        if (! phased)
            expected.erase (expected.begin() + 2);
        EXPECT_EQ (attributeNames (*hum), expected) << "phased " << phased;
        EXPECT_DOUBLE_EQ (hum->getDoubleAttribute ("f0"), 49.9);
        EXPECT_EQ (hum->getStringAttribute ("numLines"), "3");
        EXPECT_EQ (hum->getStringAttribute ("cleanFftSize"), "2048");
        EXPECT_EQ (hum->getStringAttribute ("cleanSampleRate"), "48000.0");
        // getStringAttribute returns an empty string for an absent attribute, so the unphased pass
        // expects "" rather than "0".
        EXPECT_EQ (hum->getStringAttribute ("phased"), phased ? "1" : "");
    }
}

TEST (NoiseProfileStore, ReadyIsWrittenOnlyWhileTheProfileIsStillInUse)
{
    // The written flag has to follow the live profileReady flag and not just the last publication,
    // otherwise a session saved in the middle of learning would restore the abandoned profile as
    // usable.
    auto store = makeMain48k();
    commit (*store, ramp (1025, 1.0f, 0.0f));
    EXPECT_EQ (store->toXml ("P", 0)->getStringAttribute ("ready"), "1");

    // Learning a new profile takes the old one out of use without publishing.
    store->profileReady.store (false);
    EXPECT_EQ (store->toXml ("P", 0)->getStringAttribute ("ready"), "0");
}

// A positive target size asks for the profile at another FFT size (the first-generation
// engine's 2048) without hum data: a flat 96 kHz / 4096 profile c becomes c / sqrt 2.
TEST (NoiseProfileStore, TargetFftSizeConvertsTheProfileAndLeavesHumOut)
{
    auto store = makeStore (false, 4096, 2049, 96000.0);
    const std::vector<float> flat (2049, 3.0f);
    commit (*store, flat);
    ASSERT_TRUE (store->loadHumData (makeLines (60.0, threeLines), flat.data(), 2049, 4096, 96000.0));
    ASSERT_TRUE (store->publishSnapshot (true));

    // Magnitudes scale with the square root of the FFT size, so halving 4096 multiplies by sqrt
    // (2048 / 4096) and 3 becomes 2.1213. The sample rate stays at 96 kHz; just the bin count
    // drops from 2049 to 1025.
    const auto converted = store->toXml ("NoiseProfile", 2048);
    EXPECT_EQ (converted->getStringAttribute ("numBins"), "1025");
    EXPECT_EQ (converted->getStringAttribute ("fftSize"), "2048");
    EXPECT_EQ (converted->getStringAttribute ("sampleRate"), "96000.0");
    EXPECT_EQ (converted->getNumChildElements(), 0);
    const auto values = decodeFloats (converted->getStringAttribute ("profile"));
    ASSERT_EQ (values.size(), 1025u);
    for (float v : values)
        EXPECT_NEAR (v, 3.0f / std::sqrt (2.0f), 1.0e-5f);

    // When the target equals the kept size the values come back bit for bit, so the comparison is
    // exact. Hum is still left out, because any positive target asks for the profile alone; the
    // target 0 in the last check brings it back.
    const auto sameSize = store->toXml ("NoiseProfile", 4096);
    EXPECT_EQ (decodeFloats (sameSize->getStringAttribute ("profile")), flat);
    EXPECT_EQ (sameSize->getNumChildElements(), 0);
    EXPECT_NE (store->toXml ("NoiseProfile", 0)->getChildByName ("Hum"), nullptr);
}

//==============================================================================================
// Round trip

TEST (NoiseProfileStore, RoundTripRestoresProfileReadinessAndHumData)
{
    auto source = makeMain48k();
    const auto profile = ramp (1025, 0.5f, 0.25f);
    auto clean = profile;
    // The profile at bin 3 is 0.5 + 3 * 0.25 = 1.25, so the clean value is a tenth of it. At bin 7
    // the profile is 2.25 and the clean 5 lies above it, which must not turn into a boost.
    clean[3] = 0.125f; // a line at bin 3; at bin 7 the clean profile stands above
    clean[7] = 5.0f;
    commit (*source, profile);
    const auto lines = makeLines (49.9, threeLines);
    ASSERT_TRUE (source->loadHumData (lines, clean.data(), 1025, 2048, 48000.0));
    ASSERT_TRUE (source->publishSnapshot (true));
    const auto saved = source->toXml ("NoiseProfileV2L", 0);

    auto restored = makeMain48k();
    CallbackCounts counts;
    ASSERT_TRUE (restored->restoreFromXml (*saved, mainContext (counts)));

    EXPECT_TRUE (restored->profileReady.load());
    EXPECT_EQ (restored->getProfileSource(), profile);
    EXPECT_EQ (restored->getSourceFftSize(), 2048);
    EXPECT_EQ (restored->getSourceSampleRate(), 48000.0);
    EXPECT_EQ (storedProfileOf (*restored), profile);
    // A restore fills the effective profile as well as the stored one, so processing starts from
    // the restored values rather than from what was there before.
    EXPECT_EQ (std::vector<float> (restored->getEffectiveProfile(), restored->getEffectiveProfile() + 1025), profile);

    ASSERT_TRUE (restored->areLinesLoaded());
    const auto& restoredLines = restored->getHumLines();
    EXPECT_TRUE (restoredLines.valid);
    EXPECT_TRUE (restoredLines.phased);
    EXPECT_DOUBLE_EQ (restoredLines.fundamentalHz, 49.9);
    ASSERT_EQ (restoredLines.numLines, 3);
    // Amplitudes travel as raw bits, so exact equality is the right check, unlike the fundamental,
    // which passes through decimal text.
    for (size_t i = 0; i < threeLines.size(); ++i)
    {
        EXPECT_EQ (restoredLines.harmonic[i], threeLines[i].harmonic);
        EXPECT_EQ (restoredLines.inPhase[i], threeLines[i].inPhase);
        EXPECT_EQ (restoredLines.quadrature[i], threeLines[i].quadrature);
    }
    EXPECT_EQ (restored->getCleanProfile(), clean);
    EXPECT_EQ (restored->getCleanFftSize(), 2048);
    EXPECT_EQ (restored->getCleanSampleRate(), 48000.0);

    // ln (clean / profile) where the profile stands above the clean profile.
    auto expectedAttenuation = std::vector<float> (1025, 0.0f);
    // The log of 0.125 / 1.25 is -2.3026. In every other bin the clean profile is equal or higher,
    // so the expected attenuation stays 0.
    expectedAttenuation[3] = std::log (0.125f / 1.25f);
    const auto attenuation = lineAttenuationOf (*restored);
    for (size_t k = 0; k < attenuation.size(); ++k)
        EXPECT_NEAR (attenuation[k], expectedAttenuation[k], 1.0e-6f) << "bin " << k;

    // One restore cancels the background jobs once and loads the hum canceller once.
    EXPECT_EQ (counts.cancelled, 1);
    EXPECT_EQ (counts.cancellerLoads, 1);
    // Writing the restored store again must reproduce the saved text exactly; otherwise a session
    // would change each time it is loaded and saved.
    EXPECT_EQ (documentOf (*restored->toXml ("NoiseProfileV2L", 0)), documentOf (*saved));
}

// Where the clean profile is zero the attenuation is bounded by ln 1e-20; bins without a
// profile have none.
TEST (NoiseProfileStore, LineAttenuationFollowsTheCleanToProfileRatio)
{
    // Five bins are enough to give each case its own bin: clean below the profile, both zero,
    // clean zero, clean above, and both equal. The commit uses the store's own grid, so the stored
    // profile has the committed values.
    auto store = makeStore (false, 8, 5, 8.0);
    commit (*store, { 2.0f, 0.0f, 4.0f, 1.0f, 8.0f });
    const std::vector<float> clean { 1.0f, 0.0f, 0.0f, 3.0f, 8.0f };
    ASSERT_TRUE (store->loadHumData (makeLines (50.0, threeLines), clean.data(), 5, 8, 8.0));
    // The attenuation is derived from the committed profile and the loaded clean profile together,
    // so it is rebuilt once both are in place and read after that.
    store->rebuildForGrid();

    const auto attenuation = lineAttenuationOf (*store);
    EXPECT_NEAR (attenuation[0], std::log (0.5), 1.0e-6);
    EXPECT_EQ (attenuation[1], 0.0f);
    // This is -46.05 - 1.39 = -47.44. The floor keeps the logarithm finite where a clean value of
    // zero would otherwise give minus infinity.
    EXPECT_NEAR (attenuation[2], std::log (1.0e-20) - std::log (4.0), 1.0e-4);
    EXPECT_EQ (attenuation[3], 0.0f);
    EXPECT_EQ (attenuation[4], 0.0f);

    // The gain stage's power ratio: (clean / stored)^2 where lowered, exactly 1 elsewhere.
    const float* ratio = store->getLineCleanPowerRatio();
    // Bin 0 goes from 2 to 1, half the magnitude and a quarter of the power. Bins that aren't
    // lowered are compared exactly, since a factor close to 1 but not equal to it would slightly
    // alter bins without a line.
    EXPECT_NEAR (ratio[0], 0.25f, 1.0e-6f);
    EXPECT_EQ (ratio[1], 1.0f);
    EXPECT_NEAR (ratio[2], 0.0f, 1.0e-6f);
    EXPECT_EQ (ratio[3], 1.0f);
    EXPECT_EQ (ratio[4], 1.0f);

    // Clearing returns the ratio to the neutral factor 1; a leftover 0.25 would go on lowering a
    // bin after its line is gone.
    store->clear();
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (store->getLineCleanPowerRatio()[k], 1.0f) << k;
}

//==============================================================================================
// Restoring

// The first-generation engine's element has no "fftSize": it was made at N 2048 and at the
// rate the engine runs at, whatever its "sampleRate" says.
TEST (NoiseProfileStore, ElementWithoutFftSizeIsTakenAs2048AtTheEngineRate)
{
    // A missing FFT size is worked out from the bin count, 2 * (1025 - 1) = 2048. The rate of
    // 22050 in the element is there to be ignored.
    const auto values = ramp (1025, 1.0f, 0.5f);
    const auto blob = makeBlob (values, 0, 22050.0);

    auto prepared = makeStore (false, 4096, 2049, 96000.0);
    CallbackCounts counts;
    ASSERT_TRUE (prepared->restoreFromXml (*blob, mainContext (counts, true)));
    EXPECT_EQ (prepared->getSourceFftSize(), 2048);
    EXPECT_EQ (prepared->getSourceSampleRate(), 96000.0);
    EXPECT_EQ (prepared->getProfileSource(), values);

    // Before the engine is prepared the rate stays open and follows the engine's grid.
    auto unprepared = makeMain48k();
    ASSERT_TRUE (unprepared->restoreFromXml (*blob, mainContext (counts, false)));
    EXPECT_EQ (unprepared->getSourceFftSize(), 2048);
    // A source rate of 0 means "not known yet". The stored profile is then converted as if it had
    // the grid's own rate, and with equal FFT sizes it comes through unchanged.
    EXPECT_EQ (unprepared->getSourceSampleRate(), 0.0);
    EXPECT_EQ (storedProfileOf (*unprepared), values);
    // The default of -1 separates a written 0 from a missing attribute, so the open rate has to
    // survive a save made before the engine is prepared.
    EXPECT_EQ (unprepared->toXml ("P", 0)->getDoubleAttribute ("sampleRate", -1.0), 0.0);
}

TEST (NoiseProfileStore, ZeroRateIsTheEngineRateOnceTheEngineIsPrepared)
{
    // Here the FFT size is present and just the rate is open. Zero counts as unknown and is
    // accepted, while a negative rate is refused with the header.
    const auto blob = makeBlob (ramp (1025, 1.0f, 0.5f), 2048, 0.0);
    CallbackCounts counts;

    auto prepared = makeMain48k();
    ASSERT_TRUE (prepared->restoreFromXml (*blob, mainContext (counts, true)));
    EXPECT_EQ (prepared->getSourceSampleRate(), 48000.0);

    auto unprepared = makeMain48k();
    ASSERT_TRUE (unprepared->restoreFromXml (*blob, mainContext (counts, false)));
    EXPECT_EQ (unprepared->getSourceSampleRate(), 0.0);
}

// Restored at 96 kHz (N 4096), a 44.1 kHz / 2048 profile is power-averaged onto the wider
// bins: each bin carries sqrt 2 times the root mean square of the source bins within its
// width, and beyond 22.05 kHz sqrt 2 times the last source value.
TEST (NoiseProfileStore, ProfileFrom44kIsPowerAveragedOntoA96kGrid)
{
    // The values jump about between 1 and 11 (1, 5, 9, 2, ...), so picking the nearest bin or
    // averaging magnitudes instead of powers gives a visibly different result.
    std::vector<float> values (1025);
    for (size_t j = 0; j < values.size(); ++j)
        values[j] = 1.0f + static_cast<float> ((j * 37) % 11);
    const auto blob = makeBlob (values, 2048, 44100.0);

    auto store = makeStore (false, 4096, 2049, 96000.0);
    CallbackCounts counts;
    ASSERT_TRUE (store->restoreFromXml (*blob, mainContext (counts)));

    const auto stored = storedProfileOf (*store);
    const double sourceWidth = 44100.0 / 2048.0;
    const double destWidth = 96000.0 / 4096.0;
    // Source bins lie 21.53 Hz apart and destination bins 23.44 Hz, so a destination bin covers
    // one or two source bins up to 22.05 kHz. Bin 1 covers source bin 1 and expects 5 * sqrt 2 =
    // 7.07. Bin 6, centred at 140.6 Hz, covers source bins 6 and 7 with values 3 and 7: sqrt ((9 +
    // 49) / 2) * sqrt 2 = 7.62.
    for (size_t i = 0; i < stored.size(); ++i)
    {
        const double centre = static_cast<double> (i) * destWidth;
        double power = 0.0;
        int covered = 0;
        for (size_t j = 0; j < values.size(); ++j)
        {
            if (std::abs (static_cast<double> (j) * sourceWidth - centre) <= 0.5 * destWidth)
            {
                power += static_cast<double> (values[j]) * values[j];
                ++covered;
            }
        }
        // From bin 942 on no source bin falls within the width, and the last source value, 5, is
        // extended. The factor sqrt 2 is sqrt (4096 / 2048), the change of FFT size.
        const double expected = std::sqrt (2.0) * (covered > 0 ? std::sqrt (power / covered) : values.back());
        // The tolerance is relative to the expected value, and the fatal check stops at the first
        // wrong bin instead of reporting up to 2049 of them.
        ASSERT_NEAR (stored[i], expected, 1.0e-5 * expected) << "bin " << i;
    }

    // The kept profile stays at its own resolution and is written back unchanged.
    EXPECT_EQ (store->getProfileSource(), values);
    EXPECT_EQ (decodeFloats (store->toXml ("P", 0)->getStringAttribute ("profile")), values);
}

TEST (NoiseProfileStore, NonFiniteAndNegativeMagnitudesAreZeroed)
{
    // NaN compares false with everything, so a test for negative values alone would let it
    // through. Infinity is set to zero, not clamped to a large number, and even a tiny negative
    // value is replaced.
    auto values = ramp (1025, 1.0f, 1.0f);
    values[0] = nan;
    values[1] = inf;
    values[2] = -inf;
    values[3] = -1.0f;
    values[4] = -1.0e-30f;
    auto clean = values;
    // Bins 10 and 11 are bad in the clean profile alone, so it has to be cleaned on its own. Bad
    // clean magnitudes don't cost the hum data, in contrast to a non-finite line amplitude, which
    // makes a restore drop the lines.
    clean[10] = nan;
    clean[11] = -3.0f;
    auto blob = makeBlob (values, 2048, 48000.0);
    addHum (*blob, 50.0, threeLines, 2048, 48000.0, clean);

    auto store = makeMain48k();
    CallbackCounts counts;
    ASSERT_TRUE (store->restoreFromXml (*blob, mainContext (counts)));

    auto expected = ramp (1025, 1.0f, 1.0f);
    std::fill (expected.begin(), expected.begin() + 5, 0.0f);
    EXPECT_EQ (store->getProfileSource(), expected);
    ASSERT_TRUE (store->areLinesLoaded());
    auto expectedClean = expected;
    expectedClean[10] = 0.0f;
    expectedClean[11] = 0.0f;
    EXPECT_EQ (store->getCleanProfile(), expectedClean);
}

TEST (NoiseProfileStore, NotReadyElementRestoresTheProfileOutOfUse)
{
    auto blob = makeBlob (ramp (1025, 2.0f, 0.0f), 2048, 48000.0, false);
    addHum (*blob, 50.0, threeLines, 2048, 48000.0, ramp (1025, 1.0f, 0.0f));

    auto store = makeMain48k();
    // The store starts out ready, so the restore has to switch the flag off actively. The hum data
    // in the element is valid but belongs to a profile that isn't in use, so it isn't loaded and
    // the canceller isn't touched.
    commit (*store, ramp (1025, 5.0f, 0.0f));
    CallbackCounts counts;
    ASSERT_TRUE (store->restoreFromXml (*blob, mainContext (counts)));

    EXPECT_FALSE (store->profileReady.load());
    EXPECT_EQ (store->getProfileSource(), ramp (1025, 2.0f, 0.0f));
    EXPECT_FALSE (store->areLinesLoaded());
    EXPECT_EQ (counts.cancellerLoads, 0);
    EXPECT_EQ (store->toXml ("P", 0)->getStringAttribute ("ready"), "0");
}

// A main element (1025 bins at N 2048) restores into the child, which converts it to its
// finer grid.
TEST (NoiseProfileStore, ChildTakesAMainEngineElement)
{
    const auto blob = makeBlob (std::vector<float> (1025, 4.0f), 2048, 48000.0);
    auto child = makeChild48k();
    CallbackCounts counts;
    auto context = mainContext (counts);
    context.usesHumProcessing = false;

    ASSERT_TRUE (child->restoreFromXml (*blob, context));
    // Doubling the FFT size multiplies magnitudes by sqrt 2, so 4 becomes 5.657. The profile is
    // flat, so averaging neighbouring bins doesn't change the figure.
    for (float v : storedProfileOf (*child))
        EXPECT_NEAR (v, 4.0f * std::sqrt (2.0f), 1.0e-5f);
}

//==============================================================================================
// Refused elements

struct HeaderCase
{
    const char* name;
    bool child;
    int numBins;
    int fftSize; // 0: attribute absent
    double sampleRate;
    const char* message; // nullptr: accepted
};

// Parameterised suites need class names of their own, because GoogleTest doesn't allow plain TEST
// and TEST_P tests to share one suite name.
class NoiseProfileStoreHeader : public ::testing::TestWithParam<HeaderCase>
{};

TEST_P (NoiseProfileStoreHeader, AcceptsOrRefusesTheHeader)
{
    const auto& c = GetParam();
    auto store = c.child ? makeChild48k() : makeMain48k();
    testing_support::CapturingLogger logger;
    CallbackCounts counts;
    const auto blob = makeBlob (ramp (c.numBins, 1.0f, 0.0f), c.fftSize, c.sampleRate);

    // The result converts to bool and carries the refusal text, which is empty on success.
    const auto restored = store->restoreFromXml (*blob, mainContext (counts));

    if (c.message == nullptr)
    {
        EXPECT_TRUE (restored);
        EXPECT_TRUE (restored.refusal.isEmpty()) << restored.refusal;
        EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");
        EXPECT_EQ (store->getProfileSource().size(), static_cast<size_t> (c.numBins));
    }
    else
    {
        EXPECT_FALSE (restored);
        EXPECT_EQ (restored.refusal, juce::String (c.message));
        EXPECT_EQ (logger.lines.joinIntoString ("\n"), juce::String (c.message));
        // A store that has never held a profile keeps an empty source, and a refused header must
        // leave it that way. The zero cancel count shows that the element is checked before any
        // running job is disturbed.
        EXPECT_TRUE (store->getProfileSource().empty());
        EXPECT_EQ (counts.cancelled, 0);
    }
}

// The accepted bin counts include both 3 and 4097, while 2 and 4098 fall outside. A main engine
// needs the FFT size to equal 2 * (numBins - 1), so 1025 bins go with 2048; a child also takes a
// larger FFT, since its bins may cover part of the spectrum, but not a smaller one. When the
// attribute is absent the message shows the derived size, for example 2 * (4098 - 1) = 8194.
INSTANTIATE_TEST_SUITE_P (
    NoiseProfileStore, NoiseProfileStoreHeader,
    ::testing::Values (HeaderCase { "twoBins", false, 2, 0, 48000.0,
                                    "[RQ-5] NoiseProfile restore skipped: invalid header (numBins=2 fftSize=2)" },
                       HeaderCase { "tooManyBins", false, 4098, 0, 48000.0,
                                    "[RQ-5] NoiseProfile restore skipped: invalid header (numBins=4098 fftSize=8194)" },
                       HeaderCase { "mostBins", false, 4097, 8192, 192000.0, nullptr },
                       HeaderCase { "threeBins", false, 3, 4, 48000.0, nullptr },
                       HeaderCase { "mainWithLargerFft", false, 1025, 4096, 48000.0,
                                    "[RQ-5] NoiseProfile restore skipped: invalid header (numBins=1025 fftSize=4096)" },
                       HeaderCase { "childWithLargerFft", true, 1025, 4096, 48000.0, nullptr },
                       HeaderCase { "childWithSmallerFft", true, 1025, 1024, 48000.0,
                                    "[RQ-5] NoiseProfile restore skipped: invalid header (numBins=1025 fftSize=1024)" },
                       HeaderCase { "negativeRate", false, 1025, 2048, -48000.0,
                                    "[RQ-5] NoiseProfile restore skipped: invalid header (numBins=1025 fftSize=2048)" }),
    [] (const auto& info) { return std::string (info.param.name); });

// A profile text that passes the header check but can't be used, with the message expected in both
// the result and the log.
struct PayloadCase
{
    const char* name;
    const char* profileText; // nullptr: attribute absent
    const char* message;
};

class NoiseProfileStoreRefusedPayload : public ::testing::TestWithParam<PayloadCase>
{};

// A refused element leaves everything as it was: profile, readiness, hum data, the published
// snapshot, and the engine's jobs.
TEST_P (NoiseProfileStoreRefusedPayload, ChangesNothingAndWritesOneLine)
{
    const auto& c = GetParam();
    auto store = makeMain48k();
    auto good = makeBlob (ramp (1025, 3.0f, 0.5f), 2048, 48000.0);
    addHum (*good, 60.0, threeLines, 2048, 48000.0, ramp (1025, 1.0f, 0.0f));
    CallbackCounts counts;
    // The store is first given a full, ready state with hum data, so that a partly applied element
    // would have something to damage. The counters are cleared afterwards to count the second
    // restore alone.
    ASSERT_TRUE (store->restoreFromXml (*good, mainContext (counts)));
    const auto before = documentOf (*store->toXml ("P", 0));
    const auto stored = storedProfileOf (*store);
    counts = {};

    // The header is valid, so the restore gets as far as the payload. Its rate, ready flag and
    // magnitudes differ from the good element, so any value taken over before the refusal shows up
    // in the checks below.
    auto bad = makeBlob (ramp (1025, 9.0f, 0.0f), 2048, 44100.0, false);
    if (c.profileText == nullptr)
        bad->removeAttribute ("profile");
    else
        bad->setAttribute ("profile", c.profileText);

    testing_support::CapturingLogger logger;
    const auto result = store->restoreFromXml (*bad, mainContext (counts));

    EXPECT_FALSE (result);
    EXPECT_EQ (result.refusal, juce::String (c.message));
    EXPECT_EQ (logger.lines.joinIntoString ("\n"), juce::String (c.message));
    EXPECT_EQ (documentOf (*store->toXml ("P", 0)), before);
    EXPECT_EQ (store->getProfileSource(), ramp (1025, 3.0f, 0.5f));
    EXPECT_EQ (storedProfileOf (*store), stored);
    EXPECT_TRUE (store->profileReady.load());
    EXPECT_TRUE (store->areLinesLoaded());
    EXPECT_EQ (counts.cancelled, 0);
    EXPECT_EQ (counts.cancellerLoads, 0);
}

// Correctly encoded data that is one float short: 1024 floats instead of 1025. The text is built
// once and kept.
juce::String fourThousandNinetySixBytes()
{
    static const juce::String text = base64Of (std::vector<std::uint8_t> (4096, 0x3f));
    return text;
}

// An absent attribute counts as zero bytes and is a size mismatch, not a decode error. The length
// in front of the dot is compared with the expected 1025 * 4 = 4100 bytes before decoding, so a
// claim of two billion bytes is turned down without allocating them.
INSTANTIATE_TEST_SUITE_P (
    NoiseProfileStore, NoiseProfileStoreRefusedPayload,
    ::testing::Values (PayloadCase { "missing", nullptr, "[RQ-5] NoiseProfile restore failed: byte size mismatch (0 vs 4100)" },
                       PayloadCase { "noLengthPrefix", "AAAAAAAA", "[RQ-5] NoiseProfile restore failed: base64 decode error" },
                       // The framework's decoder would try to allocate a negative length as an enormous block.
                       PayloadCase { "negativeLength", "-4100.AAAAAAAA",
                                     "[RQ-5] NoiseProfile restore failed: base64 decode error" },
                       PayloadCase { "hugeLength", "2000000000.AAAA",
                                     "[RQ-5] NoiseProfile restore failed: byte size mismatch (2000000000 vs 4100)" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (NoiseProfileStore, ProfileOf4096BytesFor1025BinsIsASizeMismatch)
{
    auto store = makeMain48k();
    auto blob = makeBlob (ramp (1025, 1.0f, 0.0f), 2048, 48000.0);
    blob->setAttribute ("profile", fourThousandNinetySixBytes());
    testing_support::CapturingLogger logger;
    CallbackCounts counts;

    EXPECT_FALSE (store->restoreFromXml (*blob, mainContext (counts)));

    EXPECT_EQ (logger.lines.joinIntoString ("\n"), "[RQ-5] NoiseProfile restore failed: byte size mismatch (4096 vs 4100)");
    // This store had no profile before, so after the refusal it must still report itself as not
    // ready.
    EXPECT_FALSE (store->profileReady.load());
    EXPECT_EQ (store->toXml ("P", 0)->getStringAttribute ("ready"), "0");
}

//==============================================================================================
// Hum data on restore

enum class HumChange
{
    none,
    f0Low,
    f0High,
    f0LowEdge,
    noLines,
    tooManyLines,
    cleanFftSizeDiffers,
    cleanRateDiffers,
    linesShort,
    cleanProfileShort,
    harmonicRepeats,
    harmonicZero,
    harmonicTooHigh,
    amplitudeNotFinite,
    notReady,
    humDisabled,
    mainWithoutHumProcessing,
    childWithoutHumProcessing,
    notPhased
};

// accepted refers to the hum data alone; the profile is expected to be restored in every case.
struct HumCase
{
    const char* name;
    HumChange change;
    bool accepted;
};

class NoiseProfileStoreHum : public ::testing::TestWithParam<HumCase>
{};

TEST_P (NoiseProfileStoreHum, LoadsValidLinesAndDropsInvalidOnesSilently)
{
    const auto& c = GetParam();
    // The child runs on the same 2048 grid as the main store here, so the same profile and clean
    // profile fit both and the role is the one difference.
    const bool child = c.change == HumChange::childWithoutHumProcessing;
    const int fftSize = 2048;
    const auto profile = ramp (1025, 2.0f, 0.125f);
    const auto clean = ramp (1025, 1.0f, 0.125f);

    double f0 = 49.9;
    std::vector<Line> lines = threeLines;
    int cleanFftSize = fftSize;
    double cleanRate = 48000.0;
    auto cleanValues = clean;
    switch (c.change)
    {
        case HumChange::f0Low: f0 = 10.0; break;
        case HumChange::f0High: f0 = 200.5; break;
        case HumChange::f0LowEdge: f0 = 20.0; break;
        case HumChange::noLines: lines.clear(); break;
        case HumChange::tooManyLines:
            lines.clear();
            // Harmonics 1 to 201 are distinct and within range, which leaves the number of lines
            // as the single thing wrong.
            for (int h = 1; h <= 201; ++h)
                lines.push_back ({ h, 0.1f, 0.1f });
            break;
        case HumChange::cleanFftSizeDiffers: cleanFftSize = 4096; break;
        case HumChange::cleanRateDiffers: cleanRate = 44100.0; break;
        case HumChange::cleanProfileShort: cleanValues.pop_back(); break;
        // The first line already has harmonic 1, so this makes a duplicate.
        case HumChange::harmonicRepeats: lines[1].harmonic = 1; break;
        case HumChange::harmonicZero: lines[0].harmonic = 0; break;
        case HumChange::harmonicTooHigh: lines[2].harmonic = 1001; break;
        case HumChange::amplitudeNotFinite: lines[1].quadrature = nan; break;
        default: break;
    }

    auto blob = makeBlob (profile, fftSize, 48000.0, c.change != HumChange::notReady);
    auto* hum = addHum (*blob, f0, lines, cleanFftSize, cleanRate, cleanValues, c.change != HumChange::notPhased);
    // The count claims 4 lines, or 48 bytes, while the payload holds 3 lines in 36 bytes.
    if (c.change == HumChange::linesShort)
        hum->setAttribute ("numLines", 4);

    auto store = child ? makeStore (true, 2048, 1025, 48000.0) : makeMain48k();
    CallbackCounts counts;
    auto context = mainContext (counts);
    context.humEnabled = c.change != HumChange::humDisabled;
    // A main engine that doesn't process hum drops the lines, while a child keeps them although it
    // doesn't process hum itself.
    context.usesHumProcessing = c.change != HumChange::mainWithoutHumProcessing && ! child;
    testing_support::CapturingLogger logger;

    ASSERT_TRUE (store->restoreFromXml (*blob, context));

    // Invalid hum data is dropped without a log line and without failing the restore, so the
    // profile and its ready flag have to come through regardless.
    EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");
    EXPECT_EQ (store->getProfileSource(), profile);
    EXPECT_EQ (store->profileReady.load(), c.change != HumChange::notReady);
    EXPECT_EQ (store->areLinesLoaded(), c.accepted);
    EXPECT_EQ (counts.cancellerLoads, c.accepted ? 1 : 0);
    EXPECT_EQ (store->toXml ("P", 0)->getChildByName ("Hum") != nullptr, c.accepted);

    if (c.accepted)
    {
        EXPECT_EQ (store->getHumLines().numLines, static_cast<int> (lines.size()));
        EXPECT_DOUBLE_EQ (store->getHumLines().fundamentalHz, f0);
        EXPECT_EQ (store->getHumLines().phased, c.change != HumChange::notPhased);
        EXPECT_EQ (store->getCleanProfile(), clean);
        // The clean profile lies 1 below the profile in each bin, so a loaded set must give some
        // attenuation. Bin 0, for instance, gets the log of 1 / 2.
        EXPECT_NE (lineAttenuationOf (*store), std::vector<float> (1025, 0.0f));
    }
    else
    {
        EXPECT_EQ (lineAttenuationOf (*store), std::vector<float> (1025, 0.0f));
    }
}

// The fundamental is accepted at 20 and 49.9 Hz and refused at 10 and 200.5 Hz. The clean profile
// must share the FFT size and sample rate of the profile, because the two are compared bin by bin.
INSTANTIATE_TEST_SUITE_P (
    NoiseProfileStore, NoiseProfileStoreHum,
    ::testing::Values (HumCase { "valid", HumChange::none, true }, HumCase { "f0Of10", HumChange::f0Low, false },
                       HumCase { "f0Above200", HumChange::f0High, false }, HumCase { "f0Of20", HumChange::f0LowEdge, true },
                       HumCase { "noLines", HumChange::noLines, false }, HumCase { "201Lines", HumChange::tooManyLines, false },
                       HumCase { "cleanFftSizeDiffers", HumChange::cleanFftSizeDiffers, false },
                       HumCase { "cleanRateDiffers", HumChange::cleanRateDiffers, false },
                       HumCase { "linesShort", HumChange::linesShort, false },
                       HumCase { "cleanProfileShort", HumChange::cleanProfileShort, false },
                       HumCase { "harmonicRepeats", HumChange::harmonicRepeats, false },
                       HumCase { "harmonicZero", HumChange::harmonicZero, false },
                       HumCase { "harmonicAbove1000", HumChange::harmonicTooHigh, false },
                       HumCase { "amplitudeNotFinite", HumChange::amplitudeNotFinite, false },
                       HumCase { "notReady", HumChange::notReady, false },
                       HumCase { "humDisabled", HumChange::humDisabled, false },
                       HumCase { "mainWithoutHumProcessing", HumChange::mainWithoutHumProcessing, false },
                       HumCase { "childWithoutHumProcessing", HumChange::childWithoutHumProcessing, true },
                       HumCase { "notPhased", HumChange::notPhased, true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (NoiseProfileStore, RestoreWithoutValidHumUnloadsEarlierLines)
{
    auto store = makeMain48k();
    auto withHum = makeBlob (ramp (1025, 2.0f, 0.0f), 2048, 48000.0);
    addHum (*withHum, 50.0, threeLines, 2048, 48000.0, ramp (1025, 1.0f, 0.0f));
    CallbackCounts counts;
    ASSERT_TRUE (store->restoreFromXml (*withHum, mainContext (counts)));
    ASSERT_TRUE (store->areLinesLoaded());

    // The profile is the same as before and just the "Hum" child is missing, so whatever changes
    // afterwards comes from its absence. Keeping the old lines would lower bins by a clean profile
    // that belongs to an earlier session.
    ASSERT_TRUE (store->restoreFromXml (*makeBlob (ramp (1025, 2.0f, 0.0f), 2048, 48000.0), mainContext (counts)));

    EXPECT_FALSE (store->areLinesLoaded());
    EXPECT_EQ (lineAttenuationOf (*store), std::vector<float> (1025, 0.0f));
    EXPECT_EQ (store->toXml ("P", 0)->getChildByName ("Hum"), nullptr);
}

//==============================================================================================
// Commit, grid changes, clear

TEST (NoiseProfileStore, CommitMakesTheLearnedProfileCurrentAndPublishesIt)
{
    auto store = makeMain48k();
    const auto learned = ramp (1025, 0.25f, 0.5f);

    commit (*store, learned);

    EXPECT_TRUE (store->profileReady.load());
    EXPECT_EQ (store->getProfileSource(), learned);
    EXPECT_EQ (store->getSourceFftSize(), 2048);
    EXPECT_EQ (store->getSourceSampleRate(), 48000.0);
    EXPECT_EQ (storedProfileOf (*store), learned);
    // With no reader holding a slot, the commit publishes at once and leaves nothing pending.
    EXPECT_FALSE (store->isPublicationPending());

    // The snapshot is what other threads see. It has to carry the profile together with its grid,
    // and report no lines since none were loaded.
    const auto snapshot = store->readSnapshot();
    EXPECT_TRUE (snapshot.ready);
    EXPECT_EQ (snapshot.profile, learned);
    EXPECT_EQ (snapshot.fftSize, 2048);
    EXPECT_EQ (snapshot.sampleRate, 48000.0);
    EXPECT_FALSE (snapshot.hasLines);
}

// The cap applies when four conditions hold together: a parent is given, the parent is ready,
// lowCeil is positive, and the store is a child. limited states the expected outcome.
struct ChildLimitCase
{
    const char* name;
    bool parentGiven;
    bool parentReady;
    float lowCeil;
    bool childStore;
    bool limited;
};

class NoiseProfileStoreChildLimit : public ::testing::TestWithParam<ChildLimitCase>
{};

// A flat parent profile of 3 on the child's grid is 3·sqrt 2 (twice the FFT size); with
// low_ceil 2 the ceiling is 2 · sqrt (0.25 · 2) · 3 · sqrt 2 = 6.
TEST_P (NoiseProfileStoreChildLimit, ChildProfileIsCappedByTheParentProfile)
{
    const auto& c = GetParam();
    auto parent = makeMain48k();
    commit (*parent, std::vector<float> (1025, 3.0f));
    // The flag is set after the commit, which would otherwise turn it on again.
    parent->profileReady.store (c.parentReady);
    // The main store gets the child's grid, so its role alone decides whether the cap applies.
    auto store = c.childStore ? makeChild48k() : makeStore (false, 4096, 171, 48000.0);

    // The flat 5 lies under the ceiling of 6 and must stay as it is, since the cap lowers values
    // but doesn't raise them. The first, a middle and the last bin exceed it, which covers both
    // ends of the range.
    auto learned = std::vector<float> (171, 5.0f);
    learned[0] = 10.0f;
    learned[100] = 6.5f;
    learned[170] = 100.0f;
    commit (*store, learned, c.parentGiven ? parent.get() : nullptr, c.lowCeil);

    auto expected = learned;
    if (c.limited)
        expected[0] = expected[100] = expected[170] = 6.0f;

    const auto source = store->getProfileSource();
    ASSERT_EQ (source.size(), expected.size());
    for (size_t k = 0; k < source.size(); ++k)
        EXPECT_NEAR (source[k], expected[k], 1.0e-5f) << "bin " << k;
    // The cap is applied to the kept source as well as to the stored profile, so a saved session
    // contains the limited values.
    EXPECT_EQ (storedProfileOf (*store), source);
    EXPECT_TRUE (store->profileReady.load());
}

// The first row meets every condition and each of the others breaks exactly one.
INSTANTIATE_TEST_SUITE_P (NoiseProfileStore, NoiseProfileStoreChildLimit,
                          ::testing::Values (ChildLimitCase { "childWithReadyParent", true, true, 2.0f, true, true },
                                             ChildLimitCase { "parentNotReady", true, false, 2.0f, true, false },
                                             ChildLimitCase { "lowCeilOff", true, true, 0.0f, true, false },
                                             ChildLimitCase { "noParent", false, true, 2.0f, true, false },
                                             ChildLimitCase { "mainEngine", true, true, 2.0f, false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The kept profile survives a change of grid and is converted again, at its own resolution.
TEST (NoiseProfileStore, PrepareConvertsTheKeptProfileToTheNewGrid)
{
    auto store = makeMain48k();
    commit (*store, std::vector<float> (1025, 2.0f));
    // Switched on so the test can see prepare switch it off again, while readiness has to survive
    // the same call.
    store->setLineLoweringActive (true);

    store->prepare (4096, 2049, 96000.0);

    EXPECT_EQ (store->getProfileSource(), std::vector<float> (1025, 2.0f));
    EXPECT_EQ (store->getSourceFftSize(), 2048);
    const auto stored = storedProfileOf (*store);
    ASSERT_EQ (stored.size(), 2049u);
    // The kept profile is still at FFT size 2048, so each value grows by sqrt (4096 / 2048), from
    // 2 to 2.828. The source itself isn't rescaled; repeated grid changes would otherwise add up
    // conversion errors.
    for (float v : stored)
        EXPECT_NEAR (v, 2.0f * std::sqrt (2.0f), 1.0e-5f);
    EXPECT_EQ (std::vector<float> (store->getEffectiveProfile(), store->getEffectiveProfile() + 2049), stored);
    EXPECT_FALSE (store->isLineLoweringActive());
    EXPECT_TRUE (store->profileReady.load());
}

TEST (NoiseProfileStore, ClearForgetsProfileAndLines)
{
    // The element comes from 2048 at 44.1 kHz and the engine runs 4096 at 96 kHz, so the checks
    // after clear can tell the engine's grid from the one of the forgotten profile.
    auto store = makeStore (false, 4096, 2049, 96000.0);
    auto blob = makeBlob (ramp (1025, 2.0f, 0.25f), 2048, 44100.0);
    addHum (*blob, 50.0, threeLines, 2048, 44100.0, ramp (1025, 1.0f, 0.0f));
    CallbackCounts counts;
    ASSERT_TRUE (store->restoreFromXml (*blob, mainContext (counts)));
    ASSERT_TRUE (store->areLinesLoaded());
    store->setLineLoweringActive (true);

    store->clear();

    EXPECT_FALSE (store->profileReady.load());
    EXPECT_FALSE (store->areLinesLoaded());
    EXPECT_FALSE (store->isLineLoweringActive());
    // After a clear the source is a full set of zeros on the engine's own grid, not empty as in a
    // store that has never held a profile. Code that looks at its size has to handle both.
    EXPECT_EQ (store->getProfileSource(), std::vector<float> (2049, 0.0f));
    EXPECT_EQ (store->getSourceFftSize(), 4096);
    EXPECT_EQ (store->getSourceSampleRate(), 96000.0);
    EXPECT_EQ (storedProfileOf (*store), std::vector<float> (2049, 0.0f));
    EXPECT_EQ (std::vector<float> (store->getEffectiveProfile(), store->getEffectiveProfile() + 2049),
               std::vector<float> (2049, 0.0f));
    EXPECT_EQ (lineAttenuationOf (*store), std::vector<float> (2049, 0.0f));

    const auto element = store->toXml ("P", 0);
    EXPECT_EQ (element->getStringAttribute ("ready"), "0");
    EXPECT_EQ (element->getStringAttribute ("numBins"), "2049");
    EXPECT_EQ (element->getStringAttribute ("sampleRate"), "96000.0");
    EXPECT_EQ (element->getChildByName ("Hum"), nullptr);
}

TEST (NoiseProfileStore, HumDataLargerThanAnySnapshotIsRefused)
{
    auto store = makeMain48k();
    // One bin more than a snapshot can hold. Loading hum data reports this by returning false and
    // keeps no lines, whereas prepare throws std::length_error, so its callers must be ready for
    // an exception.
    const std::vector<float> tooLong (NoiseProfileStore::maxProfileBins + 1, 1.0f);

    EXPECT_FALSE (
        store->loadHumData (makeLines (50.0, threeLines), tooLong.data(), static_cast<int> (tooLong.size()), 16386, 48000.0));
    EXPECT_FALSE (store->areLinesLoaded());
    EXPECT_THROW (store->prepare (32768, NoiseProfileStore::maxProfileBins + 1, 192000.0), std::length_error);
}

//==============================================================================================
// Publication

// Readers hold the current slot while they copy it; with every other slot held too, a
// non-blocking publication is deferred and a later retry delivers it.
TEST (NoiseProfileStore, PublicationIsDeferredWhileNoSlotIsFreeAndRetriedLater)
{
    auto store = makeMain48k();
    // Returns what the commit returns: true when the profile was published, false when the
    // publication had to be deferred.
    auto commitValue = [&store] (float value)
    {
        std::fill (store->getEffectiveProfile(), store->getEffectiveProfile() + 1025, value);
        return store->commitLearnedProfile (nullptr, 0.0f);
    };

    ASSERT_TRUE (commitValue (1.0f));
    // The flags start at the opposite of what is expected, so the test also fails if a visitor is
    // never called.
    bool deferred = false, stillDeferred = false, retryWhileHeld = true;
    float seenWhileHeld = 0.0f;

    const bool visited = store->visitSnapshot (
        [&] (const ProfileSnapshot& first)
        {
            // Each visit holds the snapshot that was current when it began, and each commit then
            // needs another slot. Values 1, 2 and 3 end up held and 4 becomes current, which
            // leaves no slot for 5.
            EXPECT_TRUE (commitValue (2.0f));
            store->visitSnapshot (
                [&] (const ProfileSnapshot&)
                {
                    EXPECT_TRUE (commitValue (3.0f));
                    store->visitSnapshot (
                        [&] (const ProfileSnapshot&)
                        {
                            EXPECT_TRUE (commitValue (4.0f));
                            deferred = ! commitValue (5.0f);
                            stillDeferred = store->isPublicationPending();
                            retryWhileHeld = store->retryPendingPublication();
                            // Readers still get the last published value, because the current slot
                            // isn't reused to make room for the deferred one.
                            seenWhileHeld = store->readSnapshot().profile[0];
                        });
                });
            EXPECT_EQ (first.profile[0], 1.0f) << "a held snapshot is never overwritten";
        });

    ASSERT_TRUE (visited);
    EXPECT_TRUE (deferred);
    EXPECT_TRUE (stillDeferred);
    EXPECT_FALSE (retryWhileHeld);
    EXPECT_EQ (seenWhileHeld, 4.0f);
    EXPECT_TRUE (store->isPublicationPending());

    // The visits have ended and released their slots, so the retry succeeds. It delivers 5 from
    // the store's own state without another commit, and a further retry returns false because
    // nothing is pending.
    EXPECT_TRUE (store->retryPendingPublication());
    EXPECT_FALSE (store->isPublicationPending());
    EXPECT_EQ (store->readSnapshot().profile, std::vector<float> (1025, 5.0f));
    EXPECT_FALSE (store->retryPendingPublication()) << "nothing left to retry";
}

// Every published value of generation g is g: a reader that ever sees two generations mixed
// in one snapshot (profile, clean profile or lines) has read a torn copy.
TEST (NoiseProfileStore, ReadersNeverSeeATornSnapshot)
{
    auto store = makeMain48k();
    std::vector<float> clean (1025);
    auto publishGeneration = [&] (int g)
    {
        // The checks below compare floats with ==, which works because whole numbers up to 2^24
        // are exact in a float.
        const auto value = static_cast<float> (g);
        std::fill (clean.begin(), clean.end(), value);
        // The lines are loaded first because the commit publishes profile and lines together. The
        // other way round would publish profile g with the lines of g - 1, and the reader would
        // count it as torn. The generation also serves as the fundamental, so loadHumData must
        // take values that a restore refuses, such as 200.5.
        const bool loaded = store->loadHumData (makeLines (value, { { 1, value, value } }), clean.data(), 1025, 2048, 48000.0);
        std::fill (store->getEffectiveProfile(), store->getEffectiveProfile() + 1025, value);
        return store->commitLearnedProfile (nullptr, 0.0f) && loaded;
    };
    // The first generation is out before the reader starts; an empty, not ready snapshot would be
    // counted as torn.
    ASSERT_TRUE (publishGeneration (1));

    std::atomic<bool> writerDone { false };
    // The reader only counts and leaves the checks to the main thread. The counters are atomic
    // because the writer polls generationsSeen while the reader is adding to it.
    std::atomic<int> tornSnapshots { 0 };
    std::atomic<int> generationsGoingBack { 0 };
    std::atomic<int> generationsSeen { 0 };

    std::thread reader (
        [&]
        {
            float lastGeneration = 0.0f;
            while (! writerDone.load())
            {
                store->visitSnapshot (
                    [&] (const ProfileSnapshot& snapshot)
                    {
                        // The -1 avoids indexing an empty profile. The sizes are tested before the
                        // loop, and the loop runs only while the snapshot is consistent, so
                        // indexing both vectors with k stays in range.
                        const float g = snapshot.profile.empty() ? -1.0f : snapshot.profile[0];
                        bool consistent = snapshot.ready && snapshot.profile.size() == 1025 && snapshot.hasLines
                                          && snapshot.cleanProfile.size() == 1025
                                          && snapshot.lines.fundamentalHz == static_cast<double> (g)
                                          && snapshot.lines.inPhase[0] == g;
                        for (size_t k = 0; consistent && k < snapshot.profile.size(); ++k)
                            consistent = snapshot.profile[k] == g && snapshot.cleanProfile[k] == g;

                        if (! consistent)
                            tornSnapshots.fetch_add (1);
                        // A repeated generation is fine, since the reader may visit faster than
                        // the writer publishes. A smaller one would mean an old slot was handed
                        // out as current.
                        if (g < lastGeneration)
                            generationsGoingBack.fetch_add (1);
                        if (g != lastGeneration)
                            generationsSeen.fetch_add (1);
                        lastGeneration = g;
                    });
            }
        });

    // Publish until the reader has watched many generations go by while copying.
    int failedPublications = 0;
    int g = 1;
    // Both conditions must be met: at least 20000 generations written and at least 200 changes
    // seen by the reader. The second keeps the test from passing when the reader thread starts
    // late and has hardly overlapped with the writer.
    while (g < 20000 || generationsSeen.load() < 200)
        if (! publishGeneration (++g))
            ++failedPublications;

    writerDone.store (true);
    // The join comes before the results are read and before the store is destroyed, as the reader
    // uses both.
    reader.join();

    EXPECT_EQ (tornSnapshots.load(), 0);
    EXPECT_EQ (generationsGoingBack.load(), 0);
    EXPECT_EQ (failedPublications, 0) << "one reader holds at most one slot";
    EXPECT_EQ (store->readSnapshot().profile, std::vector<float> (1025, static_cast<float> (g)));
}

//==============================================================================================
// The audio-thread paths allocate nothing

TEST (NoiseProfileStore, AudioThreadPathsAllocateNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off in this sanitizer build";

    auto parent = makeMain48k();
    auto child = makeChild48k();
    // The largest restorable profile (N 8192) kept by an engine on a smaller grid, with lines.
    auto blob = makeBlob (ramp (4097, 1.0f, 0.001f), 8192, 48000.0);
    addHum (*blob, 50.0, threeLines, 8192, 48000.0, ramp (4097, 0.5f, 0.001f));
    CallbackCounts counts;
    // Restoring from XML may allocate, so it happens before counting begins, as does building the
    // input vectors below.
    ASSERT_TRUE (parent->restoreFromXml (*blob, mainContext (counts)));
    ASSERT_TRUE (parent->areLinesLoaded());

    const auto learnedMain = ramp (1025, 2.0f, 0.0f);
    // The parent is committed flat at 2, which puts the child's ceiling at 2 * sqrt (0.25 * 2) * 2
    // * sqrt 2 = 4. A learned 9 exceeds it, so the capping code runs while allocations are
    // counted.
    const auto learnedChild = ramp (171, 9.0f, 0.0f);
    const auto lines = makeLines (60.0, threeLines);
    const std::vector<float> largestClean (NoiseProfileStore::maxProfileBins, 0.5f);

    std::size_t allocations = 0;
    bool published = true;
    {
        // Counting starts here. The rebuild converts the kept 8192-point profile down to the 2048
        // grid, which is the case with the most source bins a restore can leave behind.
        AllocationCounter counter;
        parent->rebuildForGrid();
        // The call stands to the left of &&, so it runs even if an earlier publication failed; the
        // other order would skip it.
        published = parent->publishSnapshot (false) && published;

        std::copy (learnedMain.begin(), learnedMain.end(), parent->getEffectiveProfile());
        published = parent->commitLearnedProfile (nullptr, 2.0f) && published;

        std::copy (learnedChild.begin(), learnedChild.end(), child->getEffectiveProfile());
        // Depends on the commit above, since the cap is taken from a parent that is ready.
        published = child->commitLearnedProfile (parent.get(), 2.0f) && published;

        published =
            parent->loadHumData (lines, largestClean.data(), NoiseProfileStore::maxProfileBins, 16384, 48000.0) && published;
        parent->rebuildLineAttenuation();
        published = parent->publishSnapshot (false) && published;
        // Read before the counter goes out of scope and ahead of the checks, because GoogleTest
        // and readSnapshot may allocate themselves.
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (published);
    EXPECT_EQ (parent->readSnapshot().cleanProfile.size(), static_cast<size_t> (NoiseProfileStore::maxProfileBins));
}

TEST (NoiseProfileStore, DeferredPublicationAndRetryAllocateNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off in this sanitizer build";

    auto store = makeMain48k();
    commit (*store, ramp (1025, 1.0f, 0.0f));
    std::size_t allocations = 0;
    bool deferred = false;

    store->visitSnapshot (
        [&] (const ProfileSnapshot&)
        {
            // The three nested visits hold values 1, 2 and 3 while 4 becomes current, the same way
            // of using up the slots as in the deferral test. These commits build vectors, so they
            // stay outside the counted part.
            commit (*store, ramp (1025, 2.0f, 0.0f));
            store->visitSnapshot (
                [&] (const ProfileSnapshot&)
                {
                    commit (*store, ramp (1025, 3.0f, 0.0f));
                    store->visitSnapshot (
                        [&] (const ProfileSnapshot&)
                        {
                            commit (*store, ramp (1025, 4.0f, 0.0f));
                            // Created after the last vector is built. The fill writes straight
                            // into the store, so any allocation counted comes from the deferred
                            // commit or the failing retry.
                            AllocationCounter counter;
                            std::fill (store->getEffectiveProfile(), store->getEffectiveProfile() + 1025, 5.0f);
                            deferred = ! store->commitLearnedProfile (nullptr, 0.0f);
                            store->retryPendingPublication();
                            allocations = counter.count();
                        });
                });
        });

    // A second counter covers the retry that succeeds once the visits have released their slots.
    // Its count is added to the first, so a single check covers both outcomes.
    AllocationCounter counter;
    const bool retried = store->retryPendingPublication();
    allocations += counter.count();

    EXPECT_TRUE (deferred);
    EXPECT_TRUE (retried);
    EXPECT_EQ (allocations, 0u);
}
} // namespace
