// Hostile saved states. A host hands back whatever its project file holds: truncated, bit-rotted,
// hand-edited or foreign blocks. Whatever arrives, setStateInformation must not crash, hang or
// leak, must leave no NaN or out-of-range value behind, must leave audio finite and the state
// saveable, and must change nothing at all when it refuses the block.
//
// The corpus is built from real saved states (fresh, moved parameters, learned profiles in High
// Quality, resonance marks, legacy generation) and mutated with a fixed-seed generator, byte by
// byte and element by element.
#include "plugin/CalmoraAudioProcessor.h"
#include "support/NoiseProfileFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{
constexpr juce::uint32 containerMagic = 0x21324356; // "VC2!"

struct CapturingLogger : juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// The messages with which the processor refuses a block outright.
bool isRefusal (const juce::String& line)
{
    return line.startsWith ("[RQ-5] setStateInformation: invalid input")
           || line.startsWith ("[RQ-5] setStateInformation: invalid XML root tag")
           || line.startsWith ("[RQ-5] setStateInformation: XML parse exception")
           || (line.startsWith ("[RQ-5] setStateInformation: state version") && line.contains ("newer than plugin"));
}

juce::MemoryBlock save (juce::AudioProcessor& processor)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);
    return data;
}

std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& data)
{
    return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
}

juce::MemoryBlock encode (const juce::XmlElement& document)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (document, data);
    return data;
}

// The container around arbitrary text, built by hand so the text can be what XmlElement never writes.
juce::MemoryBlock containerOf (const juce::String& text)
{
    const auto utf8 = text.toRawUTF8();
    const auto numBytes = std::strlen (utf8);
    juce::MemoryOutputStream out;
    out.writeInt ((int) containerMagic);
    out.writeInt ((int) numBytes + 1);
    out.write (utf8, numBytes);
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String textOf (const juce::MemoryBlock& state)
{
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
}

// Where two saved states first differ, with some context, for failure messages.
std::string firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const std::string textA (static_cast<const char*> (a.getData()), a.getSize());
    const std::string textB (static_cast<const char*> (b.getData()), b.getSize());
    size_t at = 0;
    while (at < textA.size() && at < textB.size() && textA[at] == textB[at])
        ++at;
    const auto from = at < 80 ? 0 : at - 80;
    return "at byte " + std::to_string (at) + ":\n  " + textA.substr (from, 200) + "\n  " + textB.substr (from, 200);
}

void writeLengthField (juce::MemoryBlock& state, juce::uint32 length)
{
    const auto bytes = juce::ByteOrder::swapIfBigEndian (length);
    std::memcpy (static_cast<char*> (state.getData()) + 4, &bytes, 4);
}

void setPlain (CalmoraAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.getParameterTree().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

juce::String floatsBase64 (const std::vector<float>& values)
{
    juce::MemoryBlock block (values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &values[i], 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (static_cast<char*> (block.getData()) + 4 * i, &bits, 4);
    }
    return block.toBase64Encoding();
}

//==============================================================================================
// Seed corpus: real saved states.
struct Seed
{
    std::string name;
    juce::MemoryBlock state;
};

const std::vector<Seed>& seedCorpus()
{
    static const std::vector<Seed> seeds = []
    {
        std::vector<Seed> result;
        {
            ProcessorHarness h (2, 48000.0, 2048);
            result.push_back ({ "fresh", save (*h.processor) });
        }
        {
            ProcessorHarness h (2, 48000.0, 2048);
            h.setParameter ("outputGain", -7.5f);
            h.setParameter ("nrEnabled", 1.0f);
            h.setParameter ("nrFloor", -28.0f);
            h.setParameter ("source", 3.0f);
            h.setParameter ("rsOn", 1.0f);
            h.setParameter ("rsHigh", 6000.0f);
            h.setParameter ("eq2En", 1.0f);
            h.setParameter ("eq2Gain", 4.0f);
            h.setParameter ("quality", 0.0f);
            result.push_back ({ "moved", save (*h.processor) });
        }
        {
            ProcessorHarness h (2, 48000.0, 2048);
            h.setParameter ("quality", 1.0f);
            h.setParameter ("nrEnabled", 1.0f);
            h.setParameter ("nrFloor", -30.0f);
            const auto profile = whiteNoiseProfileXml (48000.0, true, 0.01f);
            for (int c = 0; c < 2; ++c)
                h.processor->getEngine (c).restoreProfileXml (*profile);
            result.push_back ({ "profile", save (*h.processor) });
        }
        {
            ProcessorHarness h (2, 48000.0, 2048);
            ResonanceMarks marks;
            marks.numPins = 3;
            marks.pins[0] = { 120.0f, 6.0f, 0.5f };
            marks.pins[1] = { 2500.0f, 24.0f, 1.0f / 24.0f };
            marks.pins[2] = { 19999.0f, 0.0f, 4.0f };
            marks.numExclusions = 2;
            marks.exclusions[0] = { 60.0f, 0.0f, 0.25f };
            marks.exclusions[1] = { 8000.0f, 0.0f, 2.0f };
            h.processor->setResonanceMarks (marks);
            h.setParameter ("rsOn", 1.0f);
            result.push_back ({ "marks", save (*h.processor) });
        }
        {
            ProcessorHarness h (2, 48000.0, 2048);
            h.processor->setDspVersion (1, false);
            std::vector<float> magnitudes (1025);
            for (size_t i = 0; i < magnitudes.size(); ++i)
                magnitudes[i] = 0.5f + 0.001f * (float) i;
            for (int c = 0; c < 2; ++c)
            {
                juce::XmlElement legacy (c == 0 ? "NoiseProfileL" : "NoiseProfileR");
                legacy.setAttribute ("ready", 1);
                legacy.setAttribute ("numBins", 1025);
                legacy.setAttribute ("sampleRate", 48000.0);
                legacy.setAttribute ("profile", floatsBase64 (magnitudes));
                h.processor->getLegacyEngine (c).restoreProfileXml (legacy);
            }
            result.push_back ({ "legacy", save (*h.processor) });
        }
        return result;
    }();
    return seeds;
}

const Seed& seedNamed (const std::string& name)
{
    for (auto& seed : seedCorpus())
        if (seed.name == name)
            return seed;
    throw std::runtime_error ("no seed " + name);
}

//==============================================================================================
enum class Expect
{
    anything,
    refused,
    accepted
};

// A prepared processor holding a known state (learned profiles, marks, moved parameters). Each
// case is restored into it, then checked; an accepted case is undone before the next one.
class FuzzTarget
{
public:
    FuzzTarget()
        : target (2, 48000.0, 2048), mirror (2, 48000.0, 2048)
    {
        auto known = documentOf (seedNamed ("profile").state);
        auto marks = documentOf (seedNamed ("marks").state);
        known->addChildElement (new juce::XmlElement (*marks->getChildByName ("ResoMarksV2")));
        knownState = encode (*known);
        restoreKnownState();
        knownSaved = save (*target.processor);

        // Quiet noise, long enough to pass the engine's latency so restored profiles reach the output.
        input = gaussianNoise (2, 4 * 2048, 0.05f, 7);
    }

    // Runs one case; returns false once too many cases have failed, so that loops can stop.
    bool run (const juce::MemoryBlock& data, Expect expect, const std::string& label)
    {
        SCOPED_TRACE (label);
        auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int failuresBefore = result->total_part_count();
        ++numCases;

        auto& processor = *target.processor;
        if (dirty)
            restoreKnownState();
        const auto before = save (processor);
        EXPECT_TRUE (before == knownSaved) << "the known state did not restore to the same bytes: "
                                           << firstDifference (knownSaved, before);

        log.lines.clear();
        processor.setStateInformation (data.getData(), (int) data.getSize());
        const bool refused = ! log.lines.isEmpty() && isRefusal (log.lines[0]);
        refused ? ++numRefused : ++numAccepted;

        if (expect == Expect::refused)
        {
            EXPECT_TRUE (refused) << "log:\n" << log.lines.joinIntoString ("\n");
        }
        if (expect == Expect::accepted)
        {
            EXPECT_FALSE (refused) << "log:\n" << log.lines.joinIntoString ("\n");
        }

        if (refused)
        {
            EXPECT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
            const auto now = save (processor);
            EXPECT_TRUE (now == before) << "a refused restore changed the plug-in: " << firstDifference (before, now);
        }
        else
        {
            dirty = true;
        }

        checkParameters();
        checkMarks();
        EXPECT_TRUE (processor.getDspVersion() == 1 || processor.getDspVersion() == 2) << processor.getDspVersion();
        EXPECT_FALSE (processor.isAbTreePending()) << "restored on the message thread, the A/B tree is taken at once";
        checkAudio();
        const auto after = checkSaveWorks();

        // What was saved after an accepted restore is a state like any other: it restores
        // into another instance and saves back the same bytes.
        if (! refused && after.getSize() > 0)
        {
            restoreInto (*mirror.processor, after);
            const auto again = save (*mirror.processor);
            EXPECT_TRUE (again == after) << "the state saved after the restore does not round-trip: "
                                         << firstDifference (after, again);
        }

        const bool failed = result->total_part_count() > failuresBefore;
        if (failed)
            ++numFailedCases;
        return numFailedCases < 5;
    }

    int numCases = 0, numRefused = 0, numAccepted = 0, numFailedCases = 0;

private:
    static void restoreInto (juce::AudioProcessor& processor, const juce::MemoryBlock& data)
    {
        processor.setStateInformation (data.getData(), (int) data.getSize());
    }

    void restoreKnownState()
    {
        restoreInto (*target.processor, knownState);
        dirty = false;
    }

    void checkParameters()
    {
        auto& processor = *target.processor;
        for (auto* parameter : processor.getParameters())
        {
            const float value = parameter->getValue();
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f)
                << parameter->getName (64) << " normalised " << value;
        }
        for (auto* id : ParameterIds::all)
        {
            auto* parameter = processor.getParameterTree().getParameter (id);
            const float raw = processor.getParameterTree().getRawParameterValue (id)->load();
            const auto& range = parameter->getNormalisableRange();
            EXPECT_TRUE (std::isfinite (raw) && raw >= range.start && raw <= range.end) << id << " = " << raw;
        }
    }

    void checkMarks()
    {
        const auto marks = target.processor->getResonanceMarks();
        ASSERT_TRUE (marks.numPins >= 0 && marks.numPins <= ResonanceMarks::maxMarks) << marks.numPins;
        ASSERT_TRUE (marks.numExclusions >= 0 && marks.numExclusions <= ResonanceMarks::maxMarks) << marks.numExclusions;
        auto check = [] (const ResonanceMarks::Mark& m, bool pin)
        {
            EXPECT_TRUE (m.hz >= 20.0f && m.hz <= 20000.0f) << m.hz;
            EXPECT_TRUE (m.widthOct >= 1.0f / 24.0f - 1e-7f && m.widthOct <= 4.0f) << m.widthOct;
            if (pin)
            {
                EXPECT_TRUE (m.cutDb >= 0.0f && m.cutDb <= 24.0f) << m.cutDb;
            }
            else
            {
                EXPECT_EQ (m.cutDb, 0.0f);
            }
        };
        for (int i = 0; i < marks.numPins; ++i)
            check (marks.pins[(size_t) i], true);
        for (int i = 0; i < marks.numExclusions; ++i)
            check (marks.exclusions[(size_t) i], false);
    }

    void checkAudio()
    {
        const auto output = target.run (input, 2048);
        for (int c = 0; c < output.getNumChannels(); ++c)
        {
            const float* samples = output.getReadPointer (c);
            for (int i = 0; i < output.getNumSamples(); ++i)
                if (! std::isfinite (samples[i]) || std::abs (samples[i]) > 100.0f)
                {
                    ADD_FAILURE() << "output sample " << c << ":" << i << " = " << samples[i];
                    target.processor->releaseResources(); // do not carry the fault into the next case
                    target.processor->prepareToPlay (48000.0, 2048);
                    return;
                }
        }
    }

    juce::MemoryBlock checkSaveWorks()
    {
        const auto after = save (*target.processor);
        const auto document = documentOf (after);
        if (document == nullptr)
        {
            ADD_FAILURE() << "the state saved after the restore does not read back";
            return {};
        }
        EXPECT_TRUE (document->hasTagName ("Parameters"));
        EXPECT_EQ (document->getIntAttribute ("stateVersion"), 1);
        EXPECT_EQ (document->getIntAttribute ("dspVersion"), target.processor->getDspVersion());
        // Every parameter but the learn switch is saved, with the value it has now.
        juce::StringArray missing, wrong;
        for (auto* id : ParameterIds::all)
        {
            const auto* param = document->getChildByAttribute ("id", id);
            if (juce::String (id) == ParameterIds::isLearning)
            {
                EXPECT_EQ (param, nullptr) << "the learn switch is never saved";
                continue;
            }
            auto* parameter = target.processor->getParameterTree().getParameter (id);
            const float now = parameter->convertFrom0to1 (parameter->getValue());
            if (param == nullptr || ! param->hasAttribute ("value"))
                missing.add (id);
            else if (std::abs ((float) param->getDoubleAttribute ("value") - now) > 1e-5f * std::max (1.0f, std::abs (now)))
                wrong.add (juce::String (id) + " saved " + param->getStringAttribute ("value") + " is " + juce::String (now));
        }
        EXPECT_TRUE (missing.isEmpty()) << "saved without a value: " << missing.joinIntoString (" ");
        EXPECT_TRUE (wrong.isEmpty()) << "saved with another value: " << wrong.joinIntoString (", ");
        return after;
    }

    ProcessorHarness target, mirror;
    juce::MemoryBlock knownState, knownSaved;
    juce::AudioBuffer<float> input;
    CapturingLogger log;
    bool dirty = true;
};

std::string describe (const Seed& seed, const std::string& what)
{
    return seed.name + ": " + what;
}

//==============================================================================================
// Byte-level mutations.
struct ByteCase
{
    std::string label;
    juce::MemoryBlock data;
    Expect expect;
};

juce::MemoryBlock truncated (const juce::MemoryBlock& state, size_t length, bool fixLength)
{
    juce::MemoryBlock result (state.getData(), length);
    if (fixLength && length >= 8)
        writeLengthField (result, (juce::uint32) (length - 8));
    return result;
}

// Where the document itself ends in a saved state: after the root's closing tag.
size_t endOfRootElement (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    const std::string text (bytes, state.getSize());
    const auto close = text.rfind ("</Parameters>");
    return close == std::string::npos ? state.getSize() : close + std::strlen ("</Parameters>");
}

std::vector<ByteCase> byteLevelCases (const Seed& seed, juce::Random& random)
{
    std::vector<ByteCase> cases;
    const auto& state = seed.state;
    const auto size = state.getSize();
    const auto* bytes = static_cast<const char*> (state.getData());

    // Truncation. Up to the length field nothing is readable; cutting only what follows the
    // root's closing tag leaves the document whole.
    for (size_t length = 0; length <= 12; ++length)
        cases.push_back ({ describe (seed, "truncated to " + std::to_string (length)), truncated (state, length, false),
                           length <= 8 ? Expect::refused : Expect::anything });
    const auto rootEnd = endOfRootElement (state);
    for (size_t length = rootEnd; length < size; ++length)
        cases.push_back ({ describe (seed, "trailing bytes cut to " + std::to_string (length)),
                           truncated (state, length, false), Expect::accepted });

    // ... and just before and after every kind of markup character, and at random places.
    std::map<char, std::vector<size_t>> positions;
    for (size_t i = 8; i < size; ++i)
        if (std::strchr ("<>/\"=.&\r\n ?!", bytes[i]) != nullptr && bytes[i] != 0)
            positions[bytes[i]].push_back (i);
    for (auto& [character, where] : positions)
        for (int n = 0; n < 6 && ! where.empty(); ++n)
        {
            const auto at = where[(size_t) random.nextInt ((int) where.size())];
            for (size_t length : { at, at + 1 })
                for (bool fix : { false, true })
                    cases.push_back ({ describe (seed, "truncated to " + std::to_string (length) + " at '"
                                                           + std::string (1, character) + "'" + (fix ? " with its length" : "")),
                                       truncated (state, length, fix), Expect::anything });
        }
    for (int n = 0; n < 40; ++n)
    {
        const auto length = (size_t) random.nextInt ((int) size);
        cases.push_back ({ describe (seed, "truncated to " + std::to_string (length)), truncated (state, length, n % 2 == 0),
                           length <= 8 ? Expect::refused : Expect::anything });
    }

    // Bit flips, one to eight, anywhere (magic and length field included).
    for (int n = 0; n < 200; ++n)
    {
        juce::MemoryBlock data (state);
        const int flips = 1 + random.nextInt (8);
        std::string what = "bit flips at";
        for (int f = 0; f < flips; ++f)
        {
            const int at = n < 20 ? random.nextInt (8) : random.nextInt ((int) size);
            const int bit = random.nextInt (8);
            static_cast<unsigned char*> (data.getData())[at] ^= (unsigned char) (1u << bit);
            what += " " + std::to_string (at) + "." + std::to_string (bit);
        }
        const bool magicBroken = std::memcmp (data.getData(), bytes, 4) != 0;
        cases.push_back ({ describe (seed, what), data, magicBroken ? Expect::refused : Expect::anything });
    }

    // Bytes inserted, deleted or overwritten with markup and invalid UTF-8.
    const unsigned char interesting[] = { '<', '>', '/', '"', '\'', '&', '=', ';', '#', 0, 0xff, 0xc3, 0xf0, 0x80, '\r', 'x' };
    for (int n = 0; n < 120; ++n)
    {
        juce::MemoryBlock data (state);
        const auto at = (size_t) (8 + random.nextInt ((int) size - 8));
        const auto value = interesting[random.nextInt ((int) sizeof (interesting))];
        std::string what;
        switch (n % 3)
        {
            case 0:
                data.insert (&value, 1, at);
                what = "inserted " + std::to_string (value) + " at " + std::to_string (at);
                break;
            case 1:
                data.removeSection (at, (size_t) (1 + random.nextInt (16)));
                what = "bytes deleted at " + std::to_string (at);
                break;
            default:
                static_cast<unsigned char*> (data.getData())[at] = value;
                what = "overwritten with " + std::to_string (value) + " at " + std::to_string (at);
                break;
        }
        cases.push_back ({ describe (seed, what), data, Expect::anything });
    }

    // The length field: zero and negative values say there is no document; huge ones are
    // limited by the block's size; exact and short ones cut the document.
    const juce::uint32 lengths[] = { 0u, 0xffffffffu, 0x80000000u, 0xfffffff0u };
    for (auto length : lengths)
    {
        juce::MemoryBlock data (state);
        writeLengthField (data, length);
        cases.push_back ({ describe (seed, "length field " + std::to_string (length)), data, Expect::refused });
    }
    const juce::uint32 acceptedLengths[] = { 0x7fffffffu, (juce::uint32) size, (juce::uint32) (size - 8),
                                             (juce::uint32) (size - 9), (juce::uint32) (rootEnd - 8) };
    for (auto length : acceptedLengths)
    {
        juce::MemoryBlock data (state);
        writeLengthField (data, length);
        cases.push_back ({ describe (seed, "length field " + std::to_string (length)), data, Expect::accepted });
    }
    for (juce::uint32 length : { 1u, 2u, 16u, (juce::uint32) (size / 2) })
    {
        juce::MemoryBlock data (state);
        writeLengthField (data, length);
        cases.push_back ({ describe (seed, "length field " + std::to_string (length)), data, Expect::anything });
    }

    // Another magic, and the plain document without any container.
    {
        juce::MemoryBlock data (state);
        static_cast<char*> (data.getData())[3] = '?';
        cases.push_back ({ describe (seed, "magic VC2?"), data, Expect::refused });
        cases.push_back ({ describe (seed, "no container"), juce::MemoryBlock (bytes + 8, size - 8), Expect::refused });
    }
    return cases;
}
} // namespace

TEST (PluginStateFuzz, TheSeedCorpusHoldsRealSavedStatesOfEveryKind)
{
    const auto& seeds = seedCorpus();
    ASSERT_EQ (seeds.size(), 5u);
    for (auto& seed : seeds)
    {
        ASSERT_GT (seed.state.getSize(), 8u) << seed.name;
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (seed.state.getData()), containerMagic) << seed.name;
        ASSERT_NE (documentOf (seed.state), nullptr) << seed.name;
    }
    const auto profile = documentOf (seedNamed ("profile").state);
    ASSERT_NE (profile->getChildByName ("NoiseProfileV2L"), nullptr);
    EXPECT_NE (profile->getChildByName ("NoiseProfileV2L")->getChildByName ("Low"), nullptr);
    EXPECT_NE (profile->getChildByName ("NoiseProfileV2R"), nullptr);
    EXPECT_NE (documentOf (seedNamed ("marks").state)->getChildByName ("ResoMarksV2"), nullptr);
    const auto legacy = documentOf (seedNamed ("legacy").state);
    EXPECT_EQ (legacy->getIntAttribute ("dspVersion"), 1);
    EXPECT_NE (legacy->getChildByName ("NoiseProfileL"), nullptr);
    EXPECT_NE (legacy->getChildByName ("NoiseProfileR"), nullptr);

    // Unmutated, every seed is accepted as it is.
    FuzzTarget target;
    for (auto& seed : seeds)
        target.run (seed.state, Expect::accepted, describe (seed, "unmutated"));
}

TEST (PluginStateFuzz, ByteLevelCorruptionOfRealStates)
{
    FuzzTarget target;
    juce::Random random (0x5eed);
    for (auto& seed : seedCorpus())
        for (auto& c : byteLevelCases (seed, random))
            if (! target.run (c.data, c.expect, c.label))
                return;

    std::cout << "[          ] byte-level cases: " << target.numCases << " (" << target.numRefused << " refused, "
              << target.numAccepted << " accepted)" << std::endl;
    EXPECT_GT (target.numRefused, 100);
    EXPECT_GT (target.numAccepted, 100);
}
