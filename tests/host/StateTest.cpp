// The plug-in's state as a host keeps it in a project: stable byte for byte across a save,
// restore and save, restorable from a background thread while audio runs, and immune to
// damaged data.

#include "ExpectedParameters.h"
#include "HostTestSupport.h"

#include <atomic>
#include <thread>

using namespace rq5host;

namespace
{
// A project's worth of non-default settings, in the parameters' own units. `source` moves
// to a choice with the same floor settings as the default, so no preset lands on top.
const std::vector<std::pair<const char*, float>>& projectSettings()
{
    // Identifiers must match the expected table exactly: applyProjectSettings and projectValues
    // both pass over one that is not there. The values are applied in this order. Setting quality
    // to 0 selects the lower latency that the background-thread test waits for after its restores.
    static const std::vector<std::pair<const char*, float>> settings {
        { "calmoAmount", 0.37f }, { "outputGain", -6.5f }, { "nrEnabled", 1.0f }, { "eq1En", 1.0f },      { "eq1Freq", 123.4f },
        { "eq2Gain", -3.2f },     { "eq4Q", 2.5f },        { "rsOn", 1.0f },      { "rsDepth", 7.5f },    { "rsFocus", 80.0f },
        { "rsAttack", 12.3f },    { "rsRelease", 150.0f }, { "rsLow", 150.0f },   { "rsHigh", 12000.0f }, { "rsBand2", -40.0f },
        { "rsStereo", 2.0f },     { "source", 2.0f },      { "nrFloor", -31.5f }, { "nrAdaptOn", 1.0f },  { "nrAdapt", 4.5f },
        { "quality", 0.0f },
    };
    return settings;
}

// Looks up the expected row, not the plug-in's parameter. Null means the identifier is unknown,
// which the component state test uses to spot stray entries.
const ExpectedParameter* parameterFor (const juce::String& id)
{
    for (const auto& row : expectedParameters())
        if (id == row.id)
            return &row;
    return nullptr;
}

// Finds the live parameter by position: the row number in the expected table is used as the host's
// parameter index, so both must be in the same order.
juce::AudioProcessorParameter* parameterFor (juce::AudioPluginInstance& plugin, const char* id)
{
    const auto& table = expectedParameters();
    for (size_t i = 0; i < table.size(); ++i)
        if (juce::String (id) == table[i].id)
            return plugin.getParameters()[(int) i];
    return nullptr;
}

void applyProjectSettings (juce::AudioPluginInstance& plugin)
{
    // Values are listed in real units while the host interface takes 0 to 1, so each one is
    // normalised by its expected row first.
    for (const auto& [id, value] : projectSettings())
        if (auto* parameter = parameterFor (plugin, id))
            parameter->setValue (expectedParameter (id).normalise (value));
    // Let the plug-in's asynchronous reactions (quality) finish before anything is saved.
    pumpMessagesFor (100);
}

::testing::AssertionResult sameBytes (const juce::MemoryBlock& actual, const juce::MemoryBlock& expected)
{
    // The comparison covers the whole host state, including what the VST3 layer adds. The XML is
    // built only on failure.
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const auto text = [] (const juce::MemoryBlock& state)
    {
        // Only the component part is decoded for the message. If the two texts printed are the
        // same, the difference lies in the bytes around that part.
        const auto bytes = componentState (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
        return xml != nullptr ? xml->toString() : juce::String ("(no readable component state)");
    };
    return ::testing::AssertionFailure() << "states differ (" << actual.getSize() << " vs " << expected.getSize()
                                         << " bytes)\n--- got:\n"
                                         << text (actual) << "\n--- expected:\n"
                                         << text (expected);
}

::testing::AssertionResult sameValues (const std::vector<float>& actual, const std::vector<float>& expected)
{
    // Checked first because the loop below indexes both vectors with the same i. Both must be in
    // layout order, since the message takes the parameter's name from row i.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " values instead of " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (std::abs (actual[i] - expected[i]) > 1.0e-6f)
            return ::testing::AssertionFailure()
                   << expectedParameters()[i].id << " is " << actual[i] << " (normalised), expected " << expected[i];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult allValuesInRange (juce::AudioPluginInstance& plugin)
{
    juce::StringArray outside;
    for (auto* parameter : plugin.getParameters())
    {
        const float value = parameter->getValue();
        // Written as a negated range test so that NaN is reported too: every comparison with NaN
        // is false, so "value < 0 || value > 1" would let it through.
        if (! (value >= 0.0f && value <= 1.0f))
            outside.add (parameter->getName (1024) + " = " + juce::String (value));
    }
    if (outside.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "normalised values outside 0…1: " << outside.joinIntoString (", ");
}

std::vector<float> projectValues()
{
    // Starts from the defaults and overwrites only the project's settings. Comparing against the
    // result therefore also proves that no other parameter was moved, for instance by a preset.
    auto values = defaultNormalisedValues();
    const auto& table = expectedParameters();
    for (const auto& [id, value] : projectSettings())
        for (size_t i = 0; i < table.size(); ++i)
            if (juce::String (id) == table[i].id)
                values[i] = table[i].normalise (value);
    return values;
}

// Builds the project in an instance of its own, so the plug-in under test stays untouched. An
// empty block means the instance could not be created; the tests check the size before using it.
juce::MemoryBlock savedProject()
{
    auto plugin = createInstance();
    if (plugin == nullptr)
        return {};
    applyProjectSettings (*plugin);
    return saveState (*plugin);
}
} // namespace

using Vst3State = HostedPlugin;

TEST_F (Vst3State, ComponentStateIsTheParameterDocument)
{
    applyProjectSettings (*plugin);
    const auto state = saveState (*plugin);
    const auto bytes = componentState (state);
    // The container opens with four magic bytes and a four-byte length, so anything of 8 bytes or
    // fewer holds no document.
    ASSERT_GT (bytes.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), 4), "VC2!");

    auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");

    // Every parameter is stored under its identifier (the learn switch need not be), and
    // nothing else is.
    juce::StringArray stored;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        stored.add (child->getStringAttribute ("id"));

    // Checked in both directions: each expected row must be stored, and below, each stored
    // identifier must be an expected row. A parameter added to the plug-in alone or to the table
    // alone fails one of the two.
    for (const auto& row : expectedParameters())
        EXPECT_TRUE (stored.contains (row.id) || juce::String (row.id) == "isLearning") << row.id << " is not stored";
    for (const auto& id : stored)
        EXPECT_NE (parameterFor (id), nullptr) << "unknown parameter " << id << " stored";
}

TEST_F (Vst3State, SaveRestoreSaveIsByteIdentical)
{
    auto& original = plugin;
    applyProjectSettings (*original);
    const auto first = saveState (*original);
    ASSERT_GT (first.getSize(), 0u);
    // A save must not alter what it saves, for example by writing a counter or reordering entries.
    EXPECT_TRUE (sameBytes (saveState (*original), first)) << "saving twice gave different data";
    EXPECT_TRUE (sameValues (parameterValues (*original), projectValues()));

    auto reopened = createInstance();
    ASSERT_NE (reopened, nullptr);
    restoreState (*reopened, first);
    // Gives reactions that the restore posts to the message thread time to run before values are
    // compared.
    pumpMessagesFor (50);
    EXPECT_TRUE (sameValues (parameterValues (*reopened), projectValues()));
    // Equal values are not enough: the new instance must also write the same bytes, or a host
    // could see a project as changed right after opening it.
    EXPECT_TRUE (sameBytes (saveState (*reopened), first));

    // The same into the instance that wrote it.
    restoreState (*original, first);
    EXPECT_TRUE (sameBytes (saveState (*original), first));
}

TEST_F (Vst3State, DefaultsSurviveARoundTrip)
{
    // Taken from an untouched instance, so it holds the defaults. Restoring it into an edited
    // instance shows that a restore also brings parameters back to their defaults rather than
    // leaving the edits in place.
    const auto saved = saveState (*plugin);

    auto edited = createInstance();
    ASSERT_NE (edited, nullptr);
    applyProjectSettings (*edited);
    restoreState (*edited, saved);
    pumpMessagesFor (50);
    EXPECT_TRUE (sameValues (parameterValues (*edited), defaultNormalisedValues()));
    EXPECT_TRUE (sameBytes (saveState (*edited), saved));
}

TEST_F (Vst3State, RestoresFromABackgroundThreadWhileAudioRuns)
{
    const auto project = savedProject();
    ASSERT_GT (project.getSize(), 0u);

    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, 48000.0, 256, 2));
    // Waits for the default quality's latency before the threads start, so the later change to the
    // project's lower latency can only come from the restores.
    ASSERT_EQ (waitForLatency (*plugin, expectedLatency (48000.0, true), 256), expectedLatency (48000.0, true));

    // Shared by the audio, restoring and message threads, hence atomic. The threads only count
    // problems; the checks on the counts run on the main thread once both have been joined.
    std::atomic<bool> stopAudio { false }, restoresDone { false };
    std::atomic<int> blocksProcessed { 0 }, badBlocks { 0 }, differingSaves { 0 };

    std::thread audio (
        [&]
        {
            const auto input = noise (2, 256, 7);
            juce::MidiBuffer midi;
            while (! stopAudio)
            {
                // processBlock overwrites its buffer, so each round works on a fresh copy and the
                // input stays the same for every block.
                auto block = input;
                plugin->processBlock (block, midi);
                if (! isFiniteAndNormal (block))
                    ++badBlocks;
                ++blocksProcessed;
            }
        });

    // Hosts save and load projects from worker threads; the message thread keeps running.
    std::thread restorer (
        [&]
        {
            for (int i = 0; i < 20; ++i)
            {
                restoreState (*plugin, project);
                // Saved on the same worker thread directly after the restore, without waiting for
                // the message thread: a restore must already be complete when it returns.
                if (saveState (*plugin) != project)
                    ++differingSaves;
            }
            restoresDone = true;
        });

    // The restoring thread needs the message thread to finish at all, so pump until it has.
    const bool finished = pumpMessagesUntil ([&] { return restoresDone.load(); }, 60000);
    // Keeps pumping even after the 60 s limit. Joining at once would block the message thread that
    // the restorer is waiting for, and neither would ever continue. The timeout is still
    // remembered in `finished`.
    while (! restoresDone)
        pumpMessagesFor (10);
    restorer.join();
    // Twenty restores may be over before the audio thread has done much, so it is given up to 10 s
    // to pass 100 blocks before it is stopped.
    pumpMessagesUntil ([&] { return blocksProcessed.load() > 100; }, 10000);
    stopAudio = true;
    audio.join();

    // The fatal check waits until both threads are joined. Returning earlier would destroy a
    // joinable std::thread, which ends the whole program.
    ASSERT_TRUE (finished);
    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_EQ (differingSaves.load(), 0);
    EXPECT_GT (blocksProcessed.load(), 100);

    // The restored project runs in Low Latency.
    EXPECT_EQ (waitForLatency (*plugin, expectedLatency (48000.0, false), 256), expectedLatency (48000.0, false));
    EXPECT_TRUE (sameValues (parameterValues (*plugin), projectValues()));
    EXPECT_TRUE (sameBytes (saveState (*plugin), project));
}

//==============================================================================
namespace
{
// The framework's binary XML container around arbitrary text: magic, length, text, zero.
juce::MemoryBlock containerOfText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    // The length counts the closing zero and is written little-endian. "hello, world" has 12
    // bytes, so the field holds 13 and the container is 4 + 4 + 12 + 1 = 21 bytes long.
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The plug-in's own bytes for the saved project (without what the VST3 layer appends).
juce::MemoryBlock pluginBytes (const juce::MemoryBlock& hostState)
{
    const auto component = componentState (hostState);
    juce::MemoryBlock bytes;
    // Parsing and writing the document again drops anything that follows it in the component
    // state, so cutting the result really cuts the document. If the state cannot be read, the
    // block stays empty.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()))
        juce::AudioProcessor::copyXmlToBinary (*xml, bytes);
    return bytes;
}

juce::MemoryBlock containerWith (const juce::XmlElement& xml)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (xml, bytes);
    return bytes;
}

struct DamageCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // Turns the plug-in's valid bytes into the damaged ones.
    std::function<juce::MemoryBlock (const juce::MemoryBlock&)> damage;
    // Unreadable data must leave every setting exactly as it was.
    bool mustBeIgnored;
};

juce::MemoryBlock truncated (const juce::MemoryBlock& bytes, size_t size)
{
    // The size is capped at the block's own, so asking for more than there is returns the whole
    // block instead of reading past its end.
    return juce::MemoryBlock (bytes.getData(), juce::jmin (size, bytes.getSize()));
}

juce::MemoryBlock withEveryValue (const juce::MemoryBlock& bytes, const juce::String& value)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    if (xml == nullptr)
        return bytes;
    // Identifiers and structure stay valid and only the value texts change, so these cases get
    // past the XML parser and reach the code that turns text into numbers.
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        child->setAttribute ("value", value);
    return containerWith (*xml);
}

const std::vector<DamageCase>& damageCases()
{
    // Cases marked true must leave the settings untouched. Those marked false may still parse as a
    // document, so they are only required to keep values in range and audio finite. The test
    // parameter is an index into this list.
    static const std::vector<DamageCase> cases {
        { "Empty", [] (const juce::MemoryBlock&) { return juce::MemoryBlock(); }, true },
        { "OneByte", [] (const juce::MemoryBlock& b) { return truncated (b, 1); }, true },
        { "MagicOnly", [] (const juce::MemoryBlock& b) { return truncated (b, 4); }, true },
        { "HeaderOnly", [] (const juce::MemoryBlock& b) { return truncated (b, 8); }, true },
        { "CutInHalf", [] (const juce::MemoryBlock& b) { return truncated (b, b.getSize() / 2); }, true },
        { "CutBeforeTheEnd", [] (const juce::MemoryBlock& b) { return truncated (b, b.getSize() - 20); }, true },
        { "Garbage",
          [] (const juce::MemoryBlock&)
          {
              // The fixed seed gives the same bytes on every run, so a failure can be repeated.
              juce::Random random (99);
              juce::MemoryBlock bytes (4096);
              random.fillBitsRandomly (bytes.getData(), bytes.getSize());
              return bytes;
          },
          true },
        { "LengthFieldClaimsTwoGigabytes",
          [] (const juce::MemoryBlock& b)
          {
              auto bytes = truncated (b, 64);
              const juce::uint32 huge = 0x7fffffff;
              // Overwrites the length field, the four bytes after the magic, with 2147483647 while
              // the block holds at most 64 bytes. Code that trusted the field would read or
              // allocate far beyond the data.
              bytes.copyFrom (&huge, 4, 4);
              return bytes;
          },
          true },
        { "NotXml", [] (const juce::MemoryBlock&) { return containerOfText ("hello, world"); }, true },
        { "UnclosedDocument",
          [] (const juce::MemoryBlock&) { return containerOfText ("<Parameters><PARAM id=\"outputGain\" value=\"3\"/>"); },
          true },
        { "WrongRootElement",
          [] (const juce::MemoryBlock& b)
          {
              auto xml = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
              if (xml == nullptr)
                  return juce::MemoryBlock();
              // The document stays well-formed and keeps its parameters; only the root's name
              // differs. It can therefore be refused only by checking that name.
              xml->setTagName ("Preset");
              return containerWith (*xml);
          },
          true },
        { "FlippedBytes",
          [] (const juce::MemoryBlock& b)
          {
              auto bytes = b;
              juce::Random random (5);
              // Offsets run from 8 to size - 2, so the header and the last byte stay intact: with
              // 1000 bytes, that is 8 to 998. The XOR mask is 1 to 255, never 0, so each step
              // changes its byte, though two steps may hit the same one.
              for (int i = 0; i < 40; ++i)
                  bytes[(size_t) (8 + random.nextInt ((int) bytes.getSize() - 9))] ^= (char) (1 + random.nextInt (255));
              return bytes;
          },
          false },
        { "NaNValues", [] (const juce::MemoryBlock& b) { return withEveryValue (b, "nan"); }, false },
        { "InfiniteValues", [] (const juce::MemoryBlock& b) { return withEveryValue (b, "-inf"); }, false },
        { "HugeValues", [] (const juce::MemoryBlock& b) { return withEveryValue (b, "1e30"); }, false },
        { "WordsAsValues", [] (const juce::MemoryBlock& b) { return withEveryValue (b, "loud"); }, false },
    };
    return cases;
}

class Vst3DamagedState : public HostedPluginWithParam<size_t>
{};
} // namespace

TEST_P (Vst3DamagedState, NeitherCrashesNorBreaksThePlugin)
{
    const auto& damageCase = damageCases()[GetParam()];
    const auto project = savedProject();
    ASSERT_GT (project.getSize(), 0u);

    // Saved before the project is restored, while the instance still has its defaults; it serves
    // as the good state at the end.
    const auto defaults = saveState (*plugin);

    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, 48000.0, 256, 2));
    // The project goes in first so that the instance is away from its defaults. Otherwise damaged
    // data that wrongly reset everything would look the same as data that was ignored.
    restoreState (*plugin, project);
    pumpMessagesFor (50);
    const auto valuesBefore = parameterValues (*plugin);
    // The reference for the ignored cases. Bytes are kept as well as values, because a restore
    // could leave the parameters alone and still change what is saved.
    const auto stateBefore = saveState (*plugin);

    // What a damaged project hands the plug-in's component.
    restoreState (*plugin, withComponentState (project, damageCase.damage (pluginBytes (project))));
    pumpMessagesFor (50);

    EXPECT_TRUE (allValuesInRange (*plugin));
    // Runs audio for every case, including the ignored ones, since bad values might only show up
    // in the processing as NaN or infinite samples.
    const auto afterDamage = render (*plugin, noise (2, 8192, 8), fixedBlocks (256));
    EXPECT_TRUE (isFiniteAndNormal (afterDamage));

    if (damageCase.mustBeIgnored)
    {
        EXPECT_TRUE (sameValues (parameterValues (*plugin), valuesBefore));
        EXPECT_TRUE (sameBytes (saveState (*plugin), stateBefore));
    }

    // A good state afterwards brings the plug-in fully back.
    restoreState (*plugin, defaults);
    pumpMessagesFor (50);
    EXPECT_TRUE (sameValues (parameterValues (*plugin), defaultNormalisedValues()));
    // The project had switched to the lower latency, so the defaults must bring the higher one
    // back. The wait also keeps the render below from starting during that change.
    const int latency = waitForLatency (*plugin, expectedLatency (48000.0, true), 256);
    ASSERT_EQ (latency, expectedLatency (48000.0, true));
    // Longer than the latency by 3000 samples, so a stretch of delayed input remains to compare
    // once the first `latency` output samples are left out.
    const auto input = noise (2, latency + 3000, 9);
    // The delay lines may still hold earlier audio for the first `latency` samples.
    EXPECT_TRUE (isDelayedCopy (render (*plugin, input, fixedBlocks (256)), input, latency, transparentTolerance, latency));
}

// Range excludes its end, so the indices run from 0 to size - 1 and a case added to the list is
// picked up without a change here. The names come from the cases, so reordering the list does not
// rename tests.
INSTANTIATE_TEST_SUITE_P (Table, Vst3DamagedState, ::testing::Range<size_t> (0, damageCases().size()),
                          [] (const ::testing::TestParamInfo<size_t>& info)
                          { return std::string (damageCases()[info.param].name); });
