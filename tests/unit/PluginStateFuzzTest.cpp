// Hostile saved states. A host hands back whatever its project file holds: truncated, bit-rotted,
// hand-edited or foreign blocks. Whatever arrives, setStateInformation must not crash, hang or
// leak, must leave no NaN or out-of-range value behind, must leave audio finite and the state
// saveable, and must change nothing at all when it refuses the block.
//
// The corpus is built from real saved states (fresh, moved parameters, learned profiles in High
// Quality, resonance marks, legacy generation) and mutated with a fixed-seed generator, byte by
// byte and element by element.
#include "plugin/AbStore.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "support/EngineAccess.h"
#include "support/NoiseProfileFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include "support/StateTestSupport.h"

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

// The messages with which the processor refuses a block outright.
bool isRefusal (const juce::String& line)
{
    return line.startsWith ("[RQ-5] setStateInformation: invalid input")
           || line.startsWith ("[RQ-5] setStateInformation: invalid XML root tag")
           || line.startsWith ("[RQ-5] setStateInformation: XML parse exception")
           || (line.startsWith ("[RQ-5] setStateInformation: state version") && line.contains ("newer than plugin"));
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
    size_t at = 8; // the length field differs whenever the text does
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
            result.push_back ({ "fresh", saveState (*h.processor) });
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
            result.push_back ({ "moved", saveState (*h.processor) });
        }
        {
            ProcessorHarness h (2, 48000.0, 2048);
            h.setParameter ("quality", 1.0f);
            h.setParameter ("nrEnabled", 1.0f);
            h.setParameter ("nrFloor", -30.0f);
            const auto profile = whiteNoiseProfileXml (48000.0, true, 0.01f);
            for (int c = 0; c < 2; ++c)
                h.processor->loadNoiseProfile (c, *profile);
            result.push_back ({ "profile", saveState (*h.processor) });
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
            result.push_back ({ "marks", saveState (*h.processor) });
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
                legacyEngineOf (*h.processor, c).restoreProfileXml (legacy);
            }
            result.push_back ({ "legacy", saveState (*h.processor) });

            // The same legacy project with its resonance already carried once and both A/B
            // slots in use, B active.
            h.setParameter ("outputGain", -4.0f);
            h.processor->selectSlot (1);
            h.setParameter ("outputGain", 2.5f);
            h.setParameter ("nrFloor", -33.0f);
            h.processor->copyActiveToOther();
            h.setParameter ("calmoAmount", 0.37f);
            auto document = documentOf (saveState (*h.processor));
            document->setAttribute ("rsCarried", 1);
            result.push_back ({ "legacy-ab", encodeState (*document) });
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
    // The known state is a seed with resonance marks added.
    explicit FuzzTarget (const std::string& knownSeed = "profile") : target (2, 48000.0, 2048), mirror (2, 48000.0, 2048)
    {
        auto known = documentOf (seedNamed (knownSeed).state);
        auto marks = documentOf (seedNamed ("marks").state);
        known->addChildElement (new juce::XmlElement (*marks->getChildByName ("ResoMarksV2")));
        knownState = encodeState (*known);
        restoreKnownState();
        knownSaved = saveState (*target.processor);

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
        const auto before = saveState (processor);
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
            const auto now = saveState (processor);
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
        // into another instance and settles. (A damaged state can save differently once: a
        // main profile whose low-band part was refused gives the low-band engine the main
        // profile on the next restore, as a saved state without a "Low" part does.)
        if (! refused && after.getSize() > 0)
        {
            restoreInto (*mirror.processor, after);
            const auto again = saveState (*mirror.processor);
            restoreInto (*mirror.processor, again);
            const auto settled = saveState (*mirror.processor);
            EXPECT_TRUE (settled == again) << "the state saved after the restore does not settle: "
                                           << firstDifference (again, settled);
        }

        const bool failed = result->total_part_count() > failuresBefore;
        if (failed)
            ++numFailedCases;
        return numFailedCases < maxFailedCases;
    }

    int numCases = 0, numRefused = 0, numAccepted = 0, numFailedCases = 0;
    int maxFailedCases = 5;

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
        const auto after = saveState (*target.processor);
        const auto document = documentOf (after);
        if (document == nullptr)
        {
            ADD_FAILURE() << "the state saved after the restore does not read back";
            return {};
        }
        EXPECT_TRUE (document->hasTagName ("Parameters"));
        EXPECT_EQ (document->getIntAttribute ("stateVersion"), 1);
        EXPECT_EQ (document->getIntAttribute ("dspVersion"), target.processor->getDspVersion());
        // Every parameter but the learn switch is saved, with a value that restores to the one it
        // has now (the tree may keep the text it was given, e.g. a value off the parameter's grid).
        juce::StringArray missing, wrong;
        for (auto* id : ParameterIds::all)
        {
            // With duplicates the parameter follows the last one, and so does a restore.
            const juce::XmlElement* param = nullptr;
            for (auto* child : document->getChildWithTagNameIterator ("PARAM"))
                if (child->getStringAttribute ("id") == id)
                    param = child;
            if (juce::String (id) == ParameterIds::isLearning)
            {
                EXPECT_EQ (param, nullptr) << "the learn switch is never saved";
                continue;
            }
            auto* parameter = target.processor->getParameterTree().getParameter (id);
            const float now = parameter->convertFrom0to1 (parameter->getValue());
            if (param == nullptr || ! param->hasAttribute ("value"))
                missing.add (id);
            else if (const float restored =
                         parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) param->getDoubleAttribute ("value")));
                     std::abs (restored - now) > 1e-5f * std::max (1.0f, std::abs (now)))
                wrong.add (juce::String (id) + " saved " + param->getStringAttribute ("value") + " is " + juce::String (now));
        }
        EXPECT_TRUE (missing.isEmpty()) << "saved without a value: " << missing.joinIntoString (" ");
        EXPECT_TRUE (wrong.isEmpty()) << "saved with another value: " << wrong.joinIntoString (", ");
        checkSavedSlots (*document);
        return after;
    }

    // Whatever was restored, the saved slots are clean: one "OrvoAB" with "active" 0 or 1 and
    // two "SLOT" children holding only slot parameters as finite number texts.
    void checkSavedSlots (const juce::XmlElement& document)
    {
        EXPECT_TRUE (target.processor->activeSlot() == 0 || target.processor->activeSlot() == 1);
        int count = 0;
        for (auto* ab : document.getChildWithTagNameIterator ("OrvoAB"))
        {
            ++count;
            const auto active = ab->getStringAttribute ("active");
            EXPECT_TRUE (active == "0" || active == "1") << active;
            EXPECT_EQ (ab->getNumAttributes(), 1);
            ASSERT_EQ (ab->getNumChildElements(), 2);
            for (auto* slot : ab->getChildIterator())
            {
                EXPECT_TRUE (slot->hasTagName ("SLOT"));
                EXPECT_EQ (slot->getNumChildElements(), 0);
                EXPECT_LE (slot->getNumAttributes(), ParameterIds::count - 3);
                for (int i = 0; i < slot->getNumAttributes(); ++i)
                {
                    const auto name = slot->getAttributeName (i);
                    EXPECT_NE (target.processor->getParameterTree().getParameter (name), nullptr) << name;
                    EXPECT_TRUE (name != "quality" && name != "hostBypass" && name != "isLearning") << name;
                    const auto value = AbStore::readNumber (slot->getAttributeValue (i));
                    EXPECT_TRUE (value.has_value()) << name << "=" << slot->getAttributeValue (i);
                }
            }
        }
        EXPECT_EQ (count, 1);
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
        cases.push_back ({ describe (seed, "trailing bytes cut to " + std::to_string (length)), truncated (state, length, false),
                           Expect::accepted });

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

//==============================================================================================
// Structure-aware mutations: the document is parsed, edited element by element and written back.
struct Mutation
{
    std::string label;
    std::function<void (juce::XmlElement&)> edit;
    Expect expect = Expect::anything;
};

// The number of values to write for a profile element, bounded because an earlier edit may
// have made its "numBins" wild.
size_t valueCountOf (const juce::XmlElement& element)
{
    return (size_t) juce::jlimit (0, 8193, element.getIntAttribute ("numBins"));
}

std::vector<juce::XmlElement*> profileElements (juce::XmlElement& document)
{
    std::vector<juce::XmlElement*> result;
    for (auto* name : { "NoiseProfileV2L", "NoiseProfileV2R" })
        if (auto* element = document.getChildByName (name))
        {
            result.push_back (element);
            if (auto* low = element->getChildByName ("Low"))
                result.push_back (low);
        }
    return result;
}

// Sets an attribute on every profile element (both channels, main and low band).
std::function<void (juce::XmlElement&)> onProfiles (const char* attribute, const juce::String& value)
{
    return [attribute, value] (juce::XmlElement& document)
    {
        for (auto* element : profileElements (document))
            element->setAttribute (attribute, value);
    };
}

juce::String validHumLines (int numLines)
{
    juce::MemoryBlock block ((size_t) numLines * 12);
    for (int i = 0; i < numLines; ++i)
    {
        const juce::int32 harmonic = i + 1;
        const float amplitudes[2] = { 0.01f, -0.02f };
        auto* record = static_cast<char*> (block.getData()) + 12 * i;
        std::memcpy (record, &harmonic, 4);
        std::memcpy (record + 4, amplitudes, 8);
    }
    return block.toBase64Encoding();
}

// A "Hum" child that passes every check, then with one value made wild.
std::function<void (juce::XmlElement&)> withHum (const char* attribute, const juce::String& value)
{
    return [attribute, value] (juce::XmlElement& document)
    {
        for (auto* element : profileElements (document))
        {
            auto* hum = element->createNewChildElement ("Hum");
            hum->setAttribute ("f0", 50.0);
            hum->setAttribute ("numLines", 4);
            hum->setAttribute ("phased", "1");
            hum->setAttribute ("lines", validHumLines (4));
            hum->setAttribute ("cleanFftSize", element->getStringAttribute ("fftSize"));
            hum->setAttribute ("cleanSampleRate", element->getStringAttribute ("sampleRate"));
            hum->setAttribute ("cleanProfile", floatsBase64 (std::vector<float> (valueCountOf (*element), 1.0e-4f)));
            if (attribute != nullptr)
                hum->setAttribute (attribute, value);
        }
    };
}

std::function<void (juce::XmlElement&)> profileValues (float value)
{
    return [value] (juce::XmlElement& document)
    {
        for (auto* element : profileElements (document))
            element->setAttribute ("profile", floatsBase64 (std::vector<float> (valueCountOf (*element), value)));
    };
}

// The document's (first) A/B element, made when there is none, with its slots.
juce::XmlElement& abElement (juce::XmlElement& document)
{
    auto* ab = document.getChildByName ("OrvoAB");
    if (ab == nullptr)
        ab = document.createNewChildElement ("OrvoAB");
    while (ab->getNumChildElements() < 2)
        ab->createNewChildElement ("SLOT");
    return *ab;
}

std::function<void (juce::XmlElement&)> onSlots (std::function<void (juce::XmlElement& ab)> edit)
{
    return [edit] (juce::XmlElement& document) { edit (abElement (document)); };
}

// A/B elements a damaged or foreign project might hold.
std::vector<Mutation> hostileSlotMutations()
{
    std::vector<Mutation> m;
    for (auto* active : { "2", "-1", "1e9", "abc", "", "1.0000001", "nan", "0x1", "99999999999999999999" })
        m.push_back ({ std::string ("OrvoAB active ") + active,
                       onSlots ([active] (juce::XmlElement& ab) { ab.setAttribute ("active", active); }), Expect::accepted });
    m.push_back (
        { "OrvoAB without active", onSlots ([] (juce::XmlElement& ab) { ab.removeAttribute ("active"); }), Expect::accepted });

    for (auto* text : { "abc", "1,5", "", " ", "inf", "-nan", "1e999", "-1e999", "1e-400", "0x1p3", "1e300", "-1e300",
                        "3.40282347e+38", "12 dB", "--1" })
        m.push_back ({ std::string ("slot value '") + text + "'",
                       onSlots (
                           [text] (juce::XmlElement& ab)
                           {
                               for (auto* slot : ab.getChildIterator())
                                   for (auto* id : { "outputGain", "nrFloor", "source", "quality" })
                                       slot->setAttribute (id, text);
                           }),
                       Expect::accepted });

    m.push_back ({ "slots of the wrong type",
                   onSlots (
                       [] (juce::XmlElement& ab)
                       {
                           ab.getChildElement (0)->setTagName ("Slot");
                           ab.getChildElement (1)->setTagName ("PARAM");
                           ab.getChildElement (1)->setAttribute ("outputGain", "5");
                       }),
                   Expect::accepted });
    m.push_back ({ "extra slots and nested slots",
                   onSlots (
                       [] (juce::XmlElement& ab)
                       {
                           for (int i = 0; i < 5; ++i)
                               ab.createNewChildElement ("SLOT")->setAttribute ("outputGain", i);
                           ab.getChildElement (0)->createNewChildElement ("SLOT")->setAttribute ("outputGain", "7");
                           ab.getChildElement (1)->addTextElement ("text in a slot");
                       }),
                   Expect::accepted });
    m.push_back ({ "a slot with 20000 attributes",
                   onSlots (
                       [] (juce::XmlElement& ab)
                       {
                           auto* slot = ab.getChildElement (0);
                           for (int i = 0; i < 20000; ++i)
                               slot->setAttribute ("p" + juce::String (i), i);
                       }),
                   Expect::accepted });
    m.push_back ({ "an A/B element with 5000 attributes",
                   onSlots (
                       [] (juce::XmlElement& ab)
                       {
                           for (int i = 0; i < 5000; ++i)
                               ab.setAttribute ("a" + juce::String (i), "1");
                       }),
                   Expect::accepted });
    m.push_back ({ "slots holding every parameter at an extreme",
                   onSlots (
                       [] (juce::XmlElement& ab)
                       {
                           int n = 0;
                           for (auto* slot : ab.getChildIterator())
                               for (auto* id : ParameterIds::all)
                                   slot->setAttribute (id, ++n % 2 == 0 ? "-1e30" : "1e30");
                       }),
                   Expect::accepted });
    return m;
}

std::vector<Mutation> structureMutations()
{
    std::vector<Mutation> m;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // Root and version attributes.
    for (auto* tag : { "parameters", "Parameter", "OrvoAB", "PARAM", "X" })
        m.push_back ({ std::string ("root tag ") + tag, [tag] (juce::XmlElement& d) { d.setTagName (tag); }, Expect::refused });
    for (auto* version : { "2", "3", "1000", "2147483647", "99999999999", " 7" })
        m.push_back ({ std::string ("stateVersion ") + version,
                       [version] (juce::XmlElement& d) { d.setAttribute ("stateVersion", version); }, Expect::refused });
    for (auto* version : { "1", "0", "-1", "-2147483647", "abc", "", "1.9", "1e9" })
        m.push_back ({ std::string ("stateVersion ") + version,
                       [version] (juce::XmlElement& d) { d.setAttribute ("stateVersion", version); }, Expect::accepted });
    m.push_back ({ "no stateVersion", [] (juce::XmlElement& d) { d.removeAttribute ("stateVersion"); }, Expect::accepted });
    for (auto* version : { "0", "-5", "3", "7", "2147483647", "nan", "" })
        m.push_back ({ std::string ("dspVersion ") + version,
                       [version] (juce::XmlElement& d) { d.setAttribute ("dspVersion", version); }, Expect::accepted });
    for (auto* carried : { "-1", "2", "yes", "" })
        m.push_back ({ std::string ("rsCarried ") + carried,
                       [carried] (juce::XmlElement& d) { d.setAttribute ("rsCarried", carried); }, Expect::accepted });

    // Profile headers.
    for (auto* bins :
         { "0", "2", "3", "4", "1025", "2049", "4097", "4098", "-3", "-2147483647", "2147483647", "99999999999", "abc", "1e3" })
        m.push_back ({ std::string ("numBins ") + bins, onProfiles ("numBins", bins), Expect::accepted });
    for (auto* size : { "0", "-4", "3", "4", "5", "4095", "4097", "8192", "16384", "65536", "2147483647", "-2147483647", "x" })
        m.push_back ({ std::string ("fftSize ") + size, onProfiles ("fftSize", size), Expect::accepted });
    m.push_back ({ "no fftSize",
                   [] (juce::XmlElement& d)
                   {
                       for (auto* e : profileElements (d))
                           e->removeAttribute ("fftSize");
                   },
                   Expect::accepted });
    for (auto* rate :
         { "nan", "inf", "-inf", "-48000", "0", "1e300", "-1e300", "1e-300", "4.9e-324", "1", "3e38", "96000", "abc" })
        m.push_back ({ std::string ("sampleRate ") + rate, onProfiles ("sampleRate", rate), Expect::accepted });
    for (auto* ready : { "0", "-1", "2", "abc" })
        m.push_back ({ std::string ("ready ") + ready, onProfiles ("ready", ready), Expect::accepted });

    // Profile data.
    for (auto* profile : { "2147483647.xyz", "-5.abc", "-2147483647.A", "99999999999999999999.A", "0.", "16388.", "16388.!!!!",
                           "16388", "", ".", "16388.AAAA", "8196.", "4294983684.A", "16388.\xc3\xa9\xe2\x82\xac<>&" })
        m.push_back (
            { std::string ("profile ") + profile, onProfiles ("profile", juce::CharPointer_UTF8 (profile)), Expect::accepted });
    m.push_back ({ "profile truncated",
                   [] (juce::XmlElement& d)
                   {
                       for (auto* e : profileElements (d))
                           e->setAttribute ("profile", e->getStringAttribute ("profile").dropLastCharacters (100));
                   },
                   Expect::accepted });
    m.push_back ({ "profile with garbage inside",
                   [] (juce::XmlElement& d)
                   {
                       for (auto* e : profileElements (d))
                       {
                           auto text = e->getStringAttribute ("profile");
                           e->setAttribute ("profile", text.substring (0, 200) + "\x01~{}|" + text.substring (200));
                       }
                   },
                   Expect::accepted });
    m.push_back ({ "no profile",
                   [] (juce::XmlElement& d)
                   {
                       for (auto* e : profileElements (d))
                           e->removeAttribute ("profile");
                   },
                   Expect::accepted });
    for (float value : { nan, inf, -inf, -1.0f, 3.0e38f, std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::denorm_min(), 0.0f, 1.0e20f })
        m.push_back ({ "profile values " + std::to_string (value), profileValues (value), Expect::accepted });

    // Hum data: valid, then every field wild.
    m.push_back ({ "valid hum", withHum (nullptr, {}), Expect::accepted });
    for (auto* f0 : { "49.9", "10", "200.0001", "nan", "inf", "-50", "1e300" })
        m.push_back ({ std::string ("hum f0 ") + f0, withHum ("f0", f0), Expect::accepted });
    for (auto* lines : { "0", "-1", "201", "2147483647", "-2147483647", "200", "abc" })
        m.push_back ({ std::string ("hum numLines ") + lines, withHum ("numLines", lines), Expect::accepted });
    for (auto* lines : { "48.AAAA", "-5.abc", "2147483647.xyz", "", "47.", "49." })
        m.push_back ({ std::string ("hum lines ") + lines, withHum ("lines", lines), Expect::accepted });
    for (auto* clean : { "0", "-4", "2147483647", "nan" })
        m.push_back ({ std::string ("hum cleanFftSize ") + clean, withHum ("cleanFftSize", clean), Expect::accepted });
    for (auto* clean : { "0", "nan", "inf", "-48000", "48000.5" })
        m.push_back ({ std::string ("hum cleanSampleRate ") + clean, withHum ("cleanSampleRate", clean), Expect::accepted });
    for (auto* clean : { "-5.abc", "2147483647.xyz", "4.AAAA", "" })
        m.push_back ({ std::string ("hum cleanProfile ") + clean, withHum ("cleanProfile", clean), Expect::accepted });
    m.push_back ({ "hum clean profile of NaN and huge values",
                   [] (juce::XmlElement& d)
                   {
                       withHum (nullptr, {}) (d);
                       for (auto* e : profileElements (d))
                       {
                           std::vector<float> clean (valueCountOf (*e), std::numeric_limits<float>::quiet_NaN());
                           for (size_t i = 0; i < clean.size(); i += 2)
                               clean[i] = 3.0e38f;
                           e->getChildByName ("Hum")->setAttribute ("cleanProfile", floatsBase64 (clean));
                       }
                   },
                   Expect::accepted });
    m.push_back ({ "hum lines with wild harmonics and amplitudes",
                   [] (juce::XmlElement& d)
                   {
                       withHum (nullptr, {}) (d);
                       juce::MemoryBlock block (48);
                       const juce::int32 harmonics[4] = { 1000, 1, -7, 2147483647 };
                       const float amplitudes[2] = { 3.0e38f, std::numeric_limits<float>::quiet_NaN() };
                       for (int i = 0; i < 4; ++i)
                       {
                           std::memcpy (static_cast<char*> (block.getData()) + 12 * i, &harmonics[i], 4);
                           std::memcpy (static_cast<char*> (block.getData()) + 12 * i + 4, amplitudes, 8);
                       }
                       for (auto* e : profileElements (d))
                           e->getChildByName ("Hum")->setAttribute ("lines", block.toBase64Encoding());
                   },
                   Expect::accepted });
    m.push_back ({ "hum lines with huge finite amplitudes",
                   [] (juce::XmlElement& d)
                   {
                       withHum (nullptr, {}) (d);
                       juce::MemoryBlock block (48);
                       for (int i = 0; i < 4; ++i)
                       {
                           const juce::int32 harmonic = 1 + i * 300;
                           const float amplitudes[2] = { 3.0e38f, -3.0e38f };
                           std::memcpy (static_cast<char*> (block.getData()) + 12 * i, &harmonic, 4);
                           std::memcpy (static_cast<char*> (block.getData()) + 12 * i + 4, amplitudes, 8);
                       }
                       for (auto* e : profileElements (d))
                           e->getChildByName ("Hum")->setAttribute ("lines", block.toBase64Encoding());
                   },
                   Expect::accepted });

    // Profile elements in the wrong place, twice, or of the other generation.
    m.push_back ({ "profiles duplicated",
                   [] (juce::XmlElement& d)
                   {
                       for (auto* e : profileElements (d))
                           if (! e->hasTagName ("Low"))
                               d.prependChildElement (new juce::XmlElement (*e));
                   },
                   Expect::accepted });
    m.push_back ({ "low band nested deeper",
                   [] (juce::XmlElement& d)
                   {
                       for (auto* e : profileElements (d))
                           if (auto* low = e->getChildByName ("Low"))
                               low->addChildElement (new juce::XmlElement (*low));
                   },
                   Expect::accepted });
    m.push_back ({ "legacy profiles with the second generation",
                   [] (juce::XmlElement& d)
                   {
                       for (auto* e : profileElements (d))
                           if (! e->hasTagName ("Low"))
                           {
                               auto* copy = new juce::XmlElement (*e);
                               copy->setTagName ("NoiseProfileL");
                               d.addChildElement (copy);
                           }
                   },
                   Expect::accepted });

    // Parameters.
    for (auto* value : { "nan", "inf", "-inf", "1e300", "-1e300", "", "abc", "0x10", "1e-320", "3.4028235e38" })
        m.push_back ({ std::string ("every PARAM value ") + value,
                       [value] (juce::XmlElement& d)
                       {
                           for (auto* p : d.getChildWithTagNameIterator ("PARAM"))
                               p->setAttribute ("value", value);
                       },
                       Expect::accepted });
    m.push_back ({ "PARAM values huge strings",
                   [] (juce::XmlElement& d)
                   {
                       // The first 60 only: combined with thousands of PARAMs it would otherwise be gigabytes.
                       int n = 0;
                       for (auto* p : d.getChildWithTagNameIterator ("PARAM"))
                           if (n++ < 60)
                               p->setAttribute ("value", juce::String::repeatedString ("9", 20000));
                   },
                   Expect::accepted });
    m.push_back ({ "PARAM without ids",
                   [] (juce::XmlElement& d)
                   {
                       for (auto* p : d.getChildWithTagNameIterator ("PARAM"))
                           p->removeAttribute ("id");
                   },
                   Expect::accepted });
    m.push_back ({ "isLearning saved as on",
                   [] (juce::XmlElement& d)
                   {
                       auto* learn = d.createNewChildElement ("PARAM");
                       learn->setAttribute ("id", "isLearning");
                       learn->setAttribute ("value", 1.0);
                   },
                   Expect::accepted });
    m.push_back ({ "thousands of PARAMs",
                   [] (juce::XmlElement& d)
                   {
                       for (int i = 0; i < 2000; ++i)
                       {
                           auto* p = d.createNewChildElement ("PARAM");
                           p->setAttribute ("id", i % 3 == 0 ? juce::String (ParameterIds::all[i % ParameterIds::count])
                                                             : "unknown" + juce::String (i));
                           p->setAttribute ("value", (double) (i % 7) - 3.0);
                       }
                   },
                   Expect::accepted });
    m.push_back ({ "PARAM with children and text",
                   [] (juce::XmlElement& d)
                   {
                       for (auto* p : d.getChildWithTagNameIterator ("PARAM"))
                       {
                           p->createNewChildElement ("PARAM")->setAttribute ("id", "outputGain");
                           p->addTextElement ("text");
                       }
                   },
                   Expect::accepted });

    // Huge attributes and text.
    // Kept at 200 kB: the framework's parser takes time quadratic in the escapes of one value.
    m.push_back ({ "huge attribute on the root",
                   [] (juce::XmlElement& d) { d.setAttribute ("junk", juce::String::repeatedString ("&<>\"x", 10000)); },
                   Expect::accepted });
    m.push_back ({ "huge text in the root",
                   [] (juce::XmlElement& d) { d.addTextElement (juce::String::repeatedString ("text ", 100000)); },
                   Expect::accepted });
    m.push_back ({ "thousands of attributes",
                   [] (juce::XmlElement& d)
                   {
                       for (int i = 0; i < 2000; ++i)
                           d.setAttribute ("a" + juce::String (i), i);
                   },
                   Expect::accepted });

    // Resonance marks.
    m.push_back ({ "thousands of pins",
                   [] (juce::XmlElement& d)
                   {
                       auto* marks = d.getChildByName ("ResoMarksV2");
                       if (marks == nullptr)
                           marks = d.createNewChildElement ("ResoMarksV2");
                       for (int i = 0; i < 2000; ++i)
                       {
                           auto* pin = marks->createNewChildElement (i % 5 == 0 ? "Exclude" : "Pin");
                           pin->setAttribute ("hz", 10.0 + i * 4.0);
                           pin->setAttribute ("cutDb", (double) (i % 40) - 5.0);
                           pin->setAttribute ("widthOct", (double) (i % 9) * 0.7 - 1.0);
                       }
                   },
                   Expect::accepted });
    for (auto* value : { "nan", "inf", "-inf", "1e300", "-1e300", "1e-300", "abc", "" })
        m.push_back ({ std::string ("marks valued ") + value,
                       [value] (juce::XmlElement& d)
                       {
                           auto* marks = d.createNewChildElement ("ResoMarksV2");
                           for (auto* attribute : { "hz", "cutDb", "widthOct" })
                           {
                               auto* pin = marks->createNewChildElement ("Pin");
                               pin->setAttribute ("hz", 1000.0);
                               pin->setAttribute ("cutDb", 6.0);
                               pin->setAttribute ("widthOct", 1.0);
                               pin->setAttribute (attribute, value);
                               auto* exclude = marks->createNewChildElement ("Exclude");
                               exclude->setAttribute ("hz", 500.0);
                               exclude->setAttribute ("widthOct", 1.0);
                               exclude->setAttribute (attribute, value);
                           }
                       },
                       Expect::accepted });
    m.push_back ({ "marks nested and twice",
                   [] (juce::XmlElement& d)
                   {
                       auto* marks = d.createNewChildElement ("ResoMarksV2");
                       marks->createNewChildElement ("Pin")->createNewChildElement ("Pin")->setAttribute ("hz", 100.0);
                       d.createNewChildElement ("ResoMarksV2")->createNewChildElement ("Exclude")->setAttribute ("hz", 300.0);
                   },
                   Expect::accepted });

    // A/B element.
    m.push_back ({ "OrvoAB with odd children",
                   [] (juce::XmlElement& d)
                   {
                       auto* ab = d.getChildByName ("OrvoAB");
                       if (ab == nullptr)
                           ab = d.createNewChildElement ("OrvoAB");
                       ab->setAttribute ("active", "nan");
                       ab->createNewChildElement ("OrvoAB")->createNewChildElement ("PARAM")->setAttribute ("id", "outputGain");
                       ab->addTextElement ("text in the A/B element");
                       ab->createNewChildElement ("SLOT")->setAttribute ("base64:x", "8.AAAA");
                       for (int i = 0; i < 1000; ++i)
                           ab->createNewChildElement ("S" + juce::String (i))->setAttribute ("v", i);
                   },
                   Expect::accepted });
    m.push_back ({ "OrvoAB twice and empty",
                   [] (juce::XmlElement& d)
                   {
                       d.createNewChildElement ("OrvoAB");
                       d.prependChildElement (new juce::XmlElement ("OrvoAB"));
                   },
                   Expect::accepted });

    for (auto& mutation : hostileSlotMutations())
        m.push_back (mutation);

    // No children at all.
    m.push_back ({ "no children", [] (juce::XmlElement& d) { d.deleteAllChildElements(); }, Expect::accepted });
    return m;
}

// An edited document in the container. The framework's single-line writer (copyXmlToBinary)
// crashes on an element that follows a text node and has children of its own, which some edits
// produce; the indented writer does not, and the parser reads both alike.
juce::MemoryBlock encodeEdited (const juce::XmlElement& document)
{
    return containerOf (document.toString());
}

// Nesting built as text: XmlElement itself recurses when it writes.
juce::String nested (const juce::String& tag, int depth)
{
    juce::String open, close;
    open.preallocateBytes ((size_t) depth * (size_t) (tag.length() + 2));
    close.preallocateBytes ((size_t) depth * (size_t) (tag.length() + 3));
    for (int i = 0; i < depth; ++i)
        open << "<" << tag << ">";
    for (int i = 0; i < depth; ++i)
        close << "</" << tag << ">";
    return open + close;
}

// The document text of a state with `insert` placed just before the closing tag of `parent`.
juce::String insertedBefore (const juce::MemoryBlock& state, const juce::String& closingTag, const juce::String& insert)
{
    auto text = textOf (state);
    const int at = text.lastIndexOf (closingTag);
    return at < 0 ? text : text.substring (0, at) + insert + text.substring (at);
}
} // namespace

TEST (PluginStateFuzz, TheSeedCorpusHoldsRealSavedStatesOfEveryKind)
{
    const auto& seeds = seedCorpus();
    ASSERT_EQ (seeds.size(), 6u);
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
    const auto legacyAb = documentOf (seedNamed ("legacy-ab").state);
    EXPECT_EQ (legacyAb->getIntAttribute ("dspVersion"), 1);
    EXPECT_EQ (legacyAb->getIntAttribute ("rsCarried"), 1);
    EXPECT_EQ (legacyAb->getChildByName ("OrvoAB")->getStringAttribute ("active"), "1");
    EXPECT_EQ (legacyAb->getChildByName ("OrvoAB")->getChildElement (0)->getStringAttribute ("nrFloor"), "-33.0");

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

TEST (PluginStateFuzz, StructureAwareCorruptionOfRealStates)
{
    FuzzTarget target;
    const auto mutations = structureMutations();

    // Every mutation alone on every seed it applies to.
    for (auto& seed : seedCorpus())
        for (auto& mutation : mutations)
        {
            auto document = documentOf (seed.state);
            mutation.edit (*document);
            if (! target.run (encodeEdited (*document), mutation.expect, describe (seed, mutation.label)))
                return;
        }

    // Then two to four of them together on a random seed; a refusal wins over the rest.
    juce::Random random (0xfa11);
    for (int n = 0; n < 300; ++n)
    {
        const auto& seed = seedCorpus()[(size_t) random.nextInt ((int) seedCorpus().size())];
        auto document = documentOf (seed.state);
        std::string label = seed.name + ":";
        Expect expect = Expect::accepted;
        for (int k = 2 + random.nextInt (3); --k >= 0;)
        {
            const auto& mutation = mutations[(size_t) random.nextInt ((int) mutations.size())];
            mutation.edit (*document);
            label += " + " + mutation.label;
            if (mutation.expect == Expect::refused)
                expect = Expect::refused;
        }
        // A later edit can turn a refused root back into a "Parameters" one or the other way.
        if (! document->hasTagName ("Parameters") || document->getIntAttribute ("stateVersion") > 1)
            expect = Expect::refused;
        else if (expect == Expect::refused)
            expect = Expect::anything;
        if (! target.run (encodeEdited (*document), expect, label))
            return;
    }

    std::cout << "[          ] structure cases: " << target.numCases << " (" << target.numRefused << " refused, "
              << target.numAccepted << " accepted)" << std::endl;
}

// The same with a legacy project as the known state, so that every case restores into (and is
// undone back to) the first generation with its slots in use.
TEST (PluginStateFuzz, StructureAwareCorruptionOfLegacyStates)
{
    FuzzTarget target ("legacy-ab");
    for (auto* seedName : { "legacy", "legacy-ab" })
        for (auto& mutation : structureMutations())
        {
            // With the parameters at their tops the chain's gain (output +24 dB, EQ bands +18 dB
            // at Q 10) legitimately passes the loudness bound once the legacy engine's delay
            // holds the previous case's audio; the second-generation target covers these.
            if (mutation.label.rfind ("every PARAM value", 0) == 0 || mutation.label == "PARAM values huge strings")
                continue;
            auto document = documentOf (seedNamed (seedName).state);
            mutation.edit (*document);
            if (! target.run (encodeEdited (*document), mutation.expect, describe (seedNamed (seedName), mutation.label)))
                return;
        }
    EXPECT_EQ (target.numFailedCases, 0);
}

// Slots restored from a hostile element are safe to use: flipping to them and back, and undoing
// both flips, leaves every parameter finite and in range and the audio finite.
TEST (PluginStateFuzz, FlipsToSlotsFromAHostileElementGiveSafeSettings)
{
    const auto input = gaussianNoise (2, 4 * 2048, 0.05f, 8);
    for (auto* seedName : { "profile", "legacy-ab" })
        for (auto& mutation : hostileSlotMutations())
        {
            SCOPED_TRACE (std::string (seedName) + ": " + mutation.label);
            ProcessorHarness h (2, 48000.0, 2048);
            auto document = documentOf (seedNamed (seedName).state);
            mutation.edit (*document);
            const auto data = encodeEdited (*document);
            h.processor->setStateInformation (data.getData(), (int) data.getSize());

            const int first = h.processor->activeSlot();
            ASSERT_TRUE (h.processor->selectSlot (1 - first));
            ASSERT_TRUE (h.processor->selectSlot (first));
            ASSERT_TRUE (h.processor->selectSlot (1 - first));
            for (int step = 0; step < 4; ++step)
            {
                for (auto* id : ParameterIds::all)
                {
                    auto* parameter = h.processor->getParameterTree().getParameter (id);
                    const float raw = h.processor->getParameterTree().getRawParameterValue (id)->load();
                    const auto& range = parameter->getNormalisableRange();
                    ASSERT_TRUE (std::isfinite (raw) && raw >= range.start && raw <= range.end) << id << " = " << raw;
                }
                const auto output = h.run (input, 2048);
                for (int c = 0; c < 2; ++c)
                {
                    for (int i = 0; i < output.getNumSamples(); ++i)
                    {
                        ASSERT_TRUE (std::isfinite (output.getSample (c, i)) && std::abs (output.getSample (c, i)) < 100.0f);
                    }
                }
                if (step < 3)
                {
                    ASSERT_TRUE (h.processor->undoOrRedo (true));
                }
            }
        }
}

TEST (PluginStateFuzz, DeeplyNestedAndHugeDocuments)
{
    FuzzTarget target;
    const auto& profile = seedNamed ("profile").state;
    const auto& legacy = seedNamed ("legacy").state;

    // Thousands of levels under the root, in the A/B element, in the marks, in a profile and in
    // the legacy profile the legacy generation keeps and saves back.
    for (int depth : { 100, 1000, 3000 })
    {
        const auto d = std::to_string (depth);
        target.run (containerOf (insertedBefore (profile, "</Parameters>", nested ("deep", depth))), Expect::accepted,
                    "root " + d);
        target.run (containerOf (insertedBefore (profile, "</Parameters>", "<OrvoAB>" + nested ("SLOT", depth) + "</OrvoAB>")),
                    Expect::accepted, "A/B element " + d);
        target.run (
            containerOf (insertedBefore (profile, "</Parameters>", "<ResoMarksV2>" + nested ("Pin", depth) + "</ResoMarksV2>")),
            Expect::accepted, "marks " + d);
        target.run (containerOf (insertedBefore (profile, "</NoiseProfileV2L>", nested ("Low", depth))), Expect::accepted,
                    "profile " + d);
        target.run (containerOf (insertedBefore (legacy, "</Parameters>",
                                                 "<NoiseProfileL numBins=\"1025\">" + nested ("x", depth) + "</NoiseProfileL>")),
                    Expect::accepted, "legacy profile " + d);
    }

    // Unclosed nesting is refused.
    target.run (containerOf (insertedBefore (profile, "</Parameters>", nested ("deep", 3000).substring (0, 3000 * 6))),
                Expect::refused, "unclosed nesting");

    // Many megabytes of elements.
    {
        juce::String many;
        many.preallocateBytes (200000 * 10);
        for (int i = 0; i < 200000; ++i)
            many << "<e a=\"1\"/>";
        target.run (containerOf (insertedBefore (profile, "</Parameters>", many)), Expect::accepted, "200000 elements");
    }
    EXPECT_EQ (target.numCases, 17);
}

// Regression: a state without a PARAM for some parameters (an older project, a hand-made or
// truncated one) keeps their present values; saving must still write those values, or the
// next reopen silently resets them.
TEST (PluginStateFuzz, ParametersMissingFromARestoredStateAreStillSavedWithTheirValues)
{
    ProcessorHarness harness (2, 48000.0, 512);
    harness.setParameter ("outputGain", -7.5f);
    harness.setParameter ("nrFloor", -31.0f);

    juce::XmlElement partial ("Parameters");
    partial.setAttribute ("stateVersion", 1);
    partial.setAttribute ("dspVersion", 2);
    partial.createNewChildElement ("PARAM")->setAttribute ("id", "nrFloor");
    partial.getChildByName ("PARAM")->setAttribute ("value", -20.0);
    const auto data = encodeState (partial);
    harness.processor->setStateInformation (data.getData(), (int) data.getSize());

    const auto saved = documentOf (saveState (*harness.processor));
    ASSERT_NE (saved, nullptr);
    const auto* gain = saved->getChildByAttribute ("id", "outputGain");
    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (gain->hasAttribute ("value")) << gain->toString().toStdString();
    EXPECT_FLOAT_EQ ((float) gain->getDoubleAttribute ("value"), -7.5f);
    EXPECT_FLOAT_EQ ((float) saved->getChildByAttribute ("id", "nrFloor")->getDoubleAttribute ("value"), -20.0f);
}

// Regression: a PARAM carrying its "value" attribute twice. The parameter takes one of them and
// the saved state must carry the one in effect.
TEST (PluginStateFuzz, ADuplicatedValueAttributeSavesTheValueInEffect)
{
    ProcessorHarness harness (2, 48000.0, 512);
    auto text = textOf (saveState (*harness.processor));
    text = text.replace ("<PARAM id=\"outputGain\" value=\"0.0\"/>", "<PARAM id=\"outputGain\" value=\"6.0\" value=\"-12.0\"/>");
    ASSERT_TRUE (text.contains ("value=\"-12.0\""));
    const auto data = containerOf (text);
    harness.processor->setStateInformation (data.getData(), (int) data.getSize());

    auto* gain = harness.processor->getParameterTree().getParameter ("outputGain");
    const float inEffect = gain->convertFrom0to1 (gain->getValue());
    const auto saved = documentOf (saveState (*harness.processor));
    EXPECT_FLOAT_EQ ((float) saved->getChildByAttribute ("id", "outputGain")->getDoubleAttribute ("value"), inEffect);

    // Reopened elsewhere, the project sounds the same.
    ProcessorHarness reopened (2, 48000.0, 512);
    const auto again = saveState (*harness.processor);
    reopened.processor->setStateInformation (again.getData(), (int) again.getSize());
    auto* reopenedGain = reopened.processor->getParameterTree().getParameter ("outputGain");
    EXPECT_FLOAT_EQ (reopenedGain->convertFrom0to1 (reopenedGain->getValue()), inEffect);
}

// Regression: the A/B element becomes a ValueTree, which decodes attributes named "base64:..."
// by allocating the byte count they declare. A bogus count must not throw out of
// setStateInformation (an exception there takes the host down) nor allocate gigabytes.
TEST (PluginStateFuzz, ABogusBase64SizeInsideTheABElementDoesNotEscape)
{
    ProcessorHarness harness (2, 48000.0, 512);
    auto document = documentOf (saveState (*harness.processor));
    auto* ab = document->getChildByName ("OrvoAB");
    if (ab == nullptr)
        ab = document->createNewChildElement ("OrvoAB");
    ab->createNewChildElement ("SLOT")->setAttribute ("base64:x", "-5.abc");
    const auto data = encodeState (*document);
    // In a child process: under the address sanitizer the impossible allocation aborts.
    EXPECT_EXIT (
        {
            try
            {
                harness.processor->setStateInformation (data.getData(), (int) data.getSize());
                saveState (*harness.processor);
            }
            catch (...)
            {
                std::exit (1);
            }
            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

// Regression: the learn switch is never restored, even when a state names it twice.
TEST (PluginStateFuzz, ALearnSwitchNamedTwiceIsNeitherRestoredNorSaved)
{
    ProcessorHarness harness (2, 48000.0, 512);
    auto document = documentOf (saveState (*harness.processor));
    for (int i = 0; i < 2; ++i)
    {
        auto* learn = document->createNewChildElement ("PARAM");
        learn->setAttribute ("id", "isLearning");
        learn->setAttribute ("value", 1.0);
    }
    const auto data = encodeState (*document);
    harness.processor->setStateInformation (data.getData(), (int) data.getSize());

    EXPECT_EQ (harness.processor->getParameterTree().getParameter ("isLearning")->getValue(), 0.0f);
    EXPECT_EQ (documentOf (saveState (*harness.processor))->getChildByAttribute ("id", "isLearning"), nullptr);
}

// Regression: the legacy generation keeps its profile element as restored and writes it back on
// save. An element with text before a nested child makes the framework's single-line writer
// dereference a null line ending, so the next save crashes the host. Run in a child process.
TEST (PluginStateFuzz, ALegacyProfileWithTextBeforeNestedChildrenCanBeSavedAgain)
{
    auto document = documentOf (seedNamed ("legacy").state);
    document->deleteAllChildElementsWithTagName ("NoiseProfileL");
    auto text = document->toString();
    text = text.replace ("</Parameters>", "<NoiseProfileL numBins=\"1025\">text<a><b/></a></NoiseProfileL></Parameters>");
    EXPECT_EXIT (
        {
            CalmoraAudioProcessor processor;
            const auto data = containerOf (text);
            processor.setStateInformation (data.getData(), (int) data.getSize());
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            std::exit (saved.getSize() > 8 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// Regression: the framework's XML reader loops for ever on a processing instruction followed by
// text inside an element, and steps past the end of a text whose last bytes are a broken UTF-8
// sequence or of one whose character reference is cut short. A project holding either would hang the host or read beyond the block; it is
// refused as holding no document, and nothing changes.
TEST (PluginStateFuzz, TextTheFrameworksXmlReaderCannotTakeIsRefused)
{
    FuzzTarget target;
    const auto& profile = seedNamed ("profile").state;
    target.run (containerOf (insertedBefore (profile, "</Parameters>", "<?x?>text")), Expect::refused, "instruction then text");
    target.run (containerOf ("<Parameters stateVersion=\"1\"><??>I</Parameters>"), Expect::refused, "bare instruction");
    target.run (containerOf (insertedBefore (profile, "</Parameters>", "&<S>&#x;")), Expect::refused, "reference cut short");
    // The declaration itself is what every saved state starts with.
    target.run (containerOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Parameters stateVersion=\"1\"/>"), Expect::accepted,
                "declaration");

    // The text's bytes as they are, with a lead byte that promises three more at its very end.
    const auto text = textOf (profile);
    juce::MemoryOutputStream raw;
    raw.writeInt ((int) containerMagic);
    raw.writeInt ((int) text.getNumBytesAsUTF8() + 2);
    raw.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    raw.writeByte ((char) 0xf0);
    raw.writeByte (0);
    target.run (raw.getMemoryBlock(), Expect::refused, "broken sequence at the end");
    EXPECT_EQ (target.numCases, 5);
}
