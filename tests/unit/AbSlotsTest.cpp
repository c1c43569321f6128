// The A/B settings slots: flips, copies, their undo steps, and the slots a state carries.
#include "plugin/AbStore.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "support/CommandTestSupport.h"
#include "support/NoiseProfileFixtures.h"
#include "support/StateTestSupport.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <thread>

using namespace testing_support;

namespace
{
// Reads a parameter in its own units: getValue gives the normalised 0 to 1 value, which the
// parameter's range converts back. The id has to exist, as the pointer is used unchecked.
float plain (CalmoraAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// The counterpart of plain: takes a value in the parameter's units, normalises it and sets it the
// way a user's edit would, with the host notified.
void setPlain (CalmoraAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Every parameter's plain value, the excluded ones included.
std::map<juce::String, float> allValues (CalmoraAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* id : ParameterIds::all)
        values[id] = plain (processor, id);
    return values;
}

// The result points into the given document and is valid only as long as that lives. It is null
// when the document has no such element.
const juce::XmlElement* savedAb (const juce::XmlElement& document)
{
    return document.getChildByName ("OrvoAB");
}

// A decimal point that is a comma, as in many users' locales.
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};

// Swaps the global C++ locale for the length of a scope. std::locale::global returns the locale it
// replaces, which the destructor puts back, so a test that stops early leaves no comma locale
// behind for the next.
struct GlobalLocale
{
    explicit GlobalLocale (const std::locale& locale) : previous (std::locale::global (locale)) {}
    ~GlobalLocale() { std::locale::global (previous); }
    std::locale previous;
};
} // namespace

//==============================================================================================
// Storage form

TEST (AbStore, NumbersAreWrittenWithTheFewestDigitsThatReadBackExactlyWhateverTheLocale)
{
    // The new locale takes ownership of the facet and deletes it with its last copy.
    const GlobalLocale comma (std::locale (std::locale::classic(), new CommaDecimal));
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double value;
        const char* text;
    };
    // A whole number keeps a ".0", as in "8000.0", while a text with an exponent, such as
    // "1e-300", gets none. NaN and the infinities have no text of their own and are written as
    // "0.0".
    const Case cases[] = {
        { -3.5, "-3.5" },
        { 2.0, "2.0" },
        { 0.0, "0.0" },
        { 0.1, "0.1" },                       // 15 digits suffice
        { 0.1 + 0.2, "0.30000000000000004" }, // needs 17
        { 1.0 / 3.0, "0.3333333333333333" },  // needs 16
        { 8000.0, "8000.0" },
        { 1e-300, "1e-300" },
        { 1.5e21, "1.5e+21" },
        { (double) 0.3f, "0.30000001192092896" },     // a float parameter's value as a double
        { 9007199254740993.0, "9007199254740992.0" }, // 2^53 + 1 is not a double; 16 digits read back
        { nan, "0.0" },
        { inf, "0.0" },
        { -inf, "0.0" },
    };
    for (const auto& c : cases)
    {
        const auto text = AbStore::formatNumber (c.value);
        EXPECT_EQ (text, c.text) << c.value;
        // The non-finite cases are left out, since their text reads back as 0 and not as the value
        // written.
        if (std::isfinite (c.value))
        {
            const auto back = AbStore::readNumber (text);
            ASSERT_TRUE (back.has_value()) << text;
            EXPECT_EQ (*back, c.value) << text;
        }
    }
}

TEST (AbStore, OnlyWholeFiniteNumbersAreRead)
{
    // With a comma as the global decimal mark, "2.5" still has to read and "1,5" still has to be
    // refused.
    const GlobalLocale comma (std::locale (std::locale::classic(), new CommaDecimal));
    struct Case
    {
        juce::var value;
        std::optional<double> expected;
    };
    // A text is read only when all of it, apart from surrounding spaces, is one decimal number in
    // the range of a double: "12abc" has a rest, "1e999" overflows and "0x10" is hexadecimal.
    // Values that are already numeric pass through, with true as 1, but a NaN is refused in this
    // form too.
    const Case cases[] = {
        { "3", 3.0 },
        { " 2.5 ", 2.5 },
        { "-1e3", -1000.0 },
        { "0.30000000000000004", 0.1 + 0.2 },
        { 4, 4.0 },
        { 2.25, 2.25 },
        { true, 1.0 },
        { (juce::int64) 1 << 40, 1099511627776.0 },
        { "", std::nullopt },
        { "abc", std::nullopt },
        { "12abc", std::nullopt },
        { "1,5", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "1e999", std::nullopt },
        { "0x10", std::nullopt },
        { juce::var(), std::nullopt },
        { juce::var (juce::Array<juce::var> { 1, 2 }), std::nullopt },
        { std::numeric_limits<double>::quiet_NaN(), std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto read = AbStore::readNumber (c.value);
        EXPECT_EQ (read.has_value(), c.expected.has_value()) << c.value.toString();
        if (read.has_value() && c.expected.has_value())
        {
            EXPECT_EQ (*read, *c.expected) << c.value.toString();
        }
    }
}

//==============================================================================================
// Flips and copies

TEST (AbSlots, TheFirstFlipKeepsTheSoundAndFillsBothSlots)
{
    CalmoraAudioProcessor processor;
    setPlain (processor, "outputGain", -6.0f);
    setPlain (processor, "nrFloor", -31.0f);
    // Taken after both edits, so it holds what slot A has to bring back later.
    const auto before = allValues (processor);
    EXPECT_EQ (processor.activeSlot(), 0);

    // Slot 0 is A and slot 1 is B. The flip stores the current values in A, the slot being left; B
    // has nothing stored yet, so the parameters stay as they are.
    ASSERT_TRUE (processor.selectSlot (1));
    EXPECT_EQ (processor.activeSlot(), 1);
    EXPECT_EQ (allValues (processor), before) << "flipping to a never-used slot changes nothing";
    EXPECT_EQ ((double) processor.getAbSlotTree().getChild (0).getProperty ("outputGain"), -6.0);
    EXPECT_FALSE (processor.selectSlot (1)) << "B is already active";

    // B is edited, then A brings back what was stored and B keeps the edit.
    setPlain (processor, "outputGain", 3.0f);
    // The flip back first stores the edited 3.0 in B and only then applies A's values.
    ASSERT_TRUE (processor.selectSlot (0));
    EXPECT_EQ (allValues (processor), before);
    EXPECT_EQ ((double) processor.getAbSlotTree().getChild (1).getProperty ("outputGain"), 3.0);
    ASSERT_TRUE (processor.selectSlot (1));
    EXPECT_EQ (plain (processor, "outputGain"), 3.0f);
    EXPECT_EQ (plain (processor, "nrFloor"), -31.0f);
}

TEST (AbSlots, QualityBypassAndTheLearnSwitchAreNeitherStoredNorChanged)
{
    CalmoraAudioProcessor processor;
    // Stores the defaults in A before the edits below, which are therefore made on B.
    ASSERT_TRUE (processor.selectSlot (1));
    setPlain (processor, "quality", 0.0f);
    setPlain (processor, "hostBypass", 1.0f);
    setPlain (processor, "outputGain", -2.0f);

    // B is active at the start, so each of the three calls is a real flip and none is refused as
    // already active.
    for (int slot : { 0, 1, 0 })
    {
        ASSERT_TRUE (processor.selectSlot (slot));
        EXPECT_EQ (plain (processor, "quality"), 0.0f);
        EXPECT_EQ (plain (processor, "hostBypass"), 1.0f);
        for (int i = 0; i < 2; ++i)
            for (auto* excluded : { "quality", "hostBypass", "isLearning" })
                EXPECT_FALSE (processor.getAbSlotTree().getChild (i).hasProperty (excluded)) << excluded;
    }
    // The loop ends on A, whose stored gain is the default 0 and not B's -2. The flips did apply
    // slot values, while quality and bypass kept theirs.
    EXPECT_EQ (plain (processor, "outputGain"), 0.0f);
    // A slot holds every parameter except the three excluded ones.
    EXPECT_EQ (processor.getAbSlotTree().getChild (0).getNumProperties(), ParameterIds::count - 3);
}

TEST (AbSlots, FlipsAndCopiesAreNamedStepsThatUndoAndRedoAsAWhole)
{
    CalmoraAudioProcessor processor;
    setPlain (processor, "outputGain", -6.0f);
    // Closes the edit as a step of its own, before the flip adds its step.
    processor.commitStep();
    ASSERT_TRUE (processor.selectSlot (1));
    EXPECT_EQ (processor.getStepHistory().getUndoDescription(), "Switch to B");
    // These two edits are not committed here, yet undoing the next flip has to bring them back,
    // not take them away along with the flip.
    setPlain (processor, "outputGain", 2.0f);
    setPlain (processor, "eq1Gain", 4.0f);
    ASSERT_TRUE (processor.selectSlot (0));
    EXPECT_EQ (processor.getStepHistory().getUndoDescription(), "Switch to A");
    ASSERT_EQ (plain (processor, "outputGain"), -6.0f);

    // Undo: B active again with B's values, in one step; redo: back to A.
    ASSERT_TRUE (processor.undoOrRedo (true));
    EXPECT_EQ (processor.activeSlot(), 1);
    EXPECT_EQ (plain (processor, "outputGain"), 2.0f);
    EXPECT_EQ (plain (processor, "eq1Gain"), 4.0f);
    EXPECT_EQ (processor.getStepHistory().getRedoDescription(), "Switch to A");
    // Reads the active slot from a freshly saved state, not from the processor's own answer.
    EXPECT_EQ (documentOf (saveState (processor))->getChildByName ("OrvoAB")->getStringAttribute ("active"), "1")
        << "the saved slots follow the undo";
    ASSERT_TRUE (processor.undoOrRedo (false));
    EXPECT_EQ (processor.activeSlot(), 0);
    EXPECT_EQ (plain (processor, "outputGain"), -6.0f);
    EXPECT_EQ (plain (processor, "eq1Gain"), 0.0f);

    // A copy writes the other slot only.
    setPlain (processor, "outputGain", -9.0f);
    ASSERT_TRUE (processor.copyActiveToOther());
    EXPECT_EQ (processor.getStepHistory().getUndoDescription(), "Copy A to B");
    EXPECT_EQ (processor.activeSlot(), 0);
    EXPECT_EQ (plain (processor, "outputGain"), -9.0f);
    EXPECT_EQ ((double) processor.getAbSlotTree().getChild (1).getProperty ("outputGain"), -9.0);
    // A's gain of 0 replaces B's 4, so the copy carries over the whole slot and not just the value
    // edited last.
    EXPECT_EQ ((double) processor.getAbSlotTree().getChild (1).getProperty ("eq1Gain"), 0.0);

    ASSERT_TRUE (processor.undoOrRedo (true));
    // B gets back the 2.0 and 4.0 it held before the copy overwrote them.
    EXPECT_EQ ((double) processor.getAbSlotTree().getChild (1).getProperty ("outputGain"), 2.0);
    EXPECT_EQ ((double) processor.getAbSlotTree().getChild (1).getProperty ("eq1Gain"), 4.0);
    EXPECT_EQ (plain (processor, "outputGain"), -9.0f) << "the copy did not change the parameters";

    // Copying onto a slot that already holds the same values changes nothing and is no step.
    ASSERT_TRUE (processor.selectSlot (1));
    ASSERT_TRUE (processor.copyActiveToOther());
    EXPECT_EQ (processor.getStepHistory().getUndoDescription(), "Copy B to A");
    ASSERT_TRUE (processor.copyActiveToOther());
    // The second copy still reports success. That it added no step shows below: one undo takes
    // back the first copy and uncovers "Switch to B", whereas an extra step would leave "Copy B to
    // A" on top.
    EXPECT_EQ (processor.getStepHistory().getUndoDescription(), "Copy B to A");
    ASSERT_TRUE (processor.undoOrRedo (true));
    EXPECT_EQ (processor.getStepHistory().getUndoDescription(), "Switch to B");
}

TEST (AbSlots, AFlipAppliesNoSourcePresetOnTop)
{
    CalmoraAudioProcessor processor;
    const auto onA = allValues (processor);
    ASSERT_TRUE (processor.selectSlot (1));
    processor.selectSource (3);
    // Runs a waiting asynchronous update at once, so the test needs no message loop.
    processor.handleUpdateNowIfNeeded();
    const auto onB = allValues (processor);
    // If choosing the source changed no value, the comparisons below would pass without proving
    // anything.
    ASSERT_NE (onA, onB);

    ASSERT_TRUE (processor.selectSlot (0));
    // Had the flip queued a source preset, it would be applied here and overwrite A's stored
    // values. The same holds for the flip to B below.
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (allValues (processor), onA);
    ASSERT_TRUE (processor.selectSlot (1));
    processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (allValues (processor), onB);
}

//==============================================================================================
// Slots in the plug-in state

TEST (AbSlots, SavedSlotsRestoreToExactlyTheSameDoubles)
{
    CalmoraAudioProcessor processor;
    // Starts from a real saved state and swaps only the slots element, so the rest of the document
    // stays valid.
    auto document = documentOf (saveState (processor));
    document->deleteAllChildElementsWithTagName ("OrvoAB");
    auto* ab = document->createNewChildElement ("OrvoAB");
    ab->setAttribute ("active", "1");
    auto* a = ab->createNewChildElement ("SLOT");
    a->setAttribute ("outputGain", "-3.3000000000000003"); // 17 significant digits
    a->setAttribute ("nrFloor", "-27.5");
    a->setAttribute ("eq1Gain", "four"); // does not read: ignored
    a->setAttribute ("rsDepth", "1.5dB");
    a->setAttribute ("quality", "0.0"); // excluded: never in a slot
    a->setAttribute ("notAParameter", "1.0");
    ab->createNewChildElement ("SLOT")->setAttribute ("calmoAmount", "0.5");

    CalmoraAudioProcessor restored;
    // The edited document goes back into the binary form that the host would hand over.
    const auto state = encodeState (*document);
    restored.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (restored.activeSlot(), 1);
    const auto slotA = restored.getAbSlotTree().getChild (0);
    EXPECT_EQ ((double) slotA.getProperty ("outputGain"), -3.3000000000000003);
    // The two literals are different doubles but the same float, so a detour through float on the
    // way in would be caught here.
    EXPECT_NE ((double) slotA.getProperty ("outputGain"), -3.3);
    EXPECT_EQ ((double) slotA.getProperty ("nrFloor"), -27.5);
    // Of the six attributes written, two do not read as numbers, one is excluded and one names no
    // parameter, which leaves outputGain and nrFloor.
    EXPECT_EQ (slotA.getNumProperties(), 2);
    EXPECT_EQ ((double) restored.getAbSlotTree().getChild (1).getProperty ("calmoAmount"), 0.5);

    // Saved again, the texts are the same, and the parameters came from the "PARAM" elements.
    const auto again = documentOf (saveState (restored));
    // The same text comes out again, so repeated saving and loading does not make the value drift.
    EXPECT_EQ (savedAb (*again)->getChildElement (0)->getStringAttribute ("outputGain"), "-3.3000000000000003");
    EXPECT_EQ (savedAb (*again)->getChildElement (0)->getStringAttribute ("nrFloor"), "-27.5");
    EXPECT_EQ (savedAb (*again)->getStringAttribute ("active"), "1");
    EXPECT_EQ (plain (restored, "outputGain"), 0.0f);

    // Flipping to A applies the stored values, snapped to the parameter's grid.
    ASSERT_TRUE (restored.selectSlot (0));
    // Compared as floats, because the parameter holds a float while the slot keeps the double.
    EXPECT_FLOAT_EQ (plain (restored, "outputGain"), -3.3f);
    EXPECT_FLOAT_EQ (plain (restored, "nrFloor"), -27.5f);
}

TEST (AbSlots, AStateWithoutSlotsOrWithAForeignElementEmptiesThem)
{
    for (const char* replacement :
         { "", "<OrvoAB active=\"1\"><Foo outputGain=\"2\"/><SLOT x=\"1\"/><SLOT outputGain=\"5\"/></OrvoAB>",
           "<ABSlots active=\"1\"><SLOT outputGain=\"5\"/></ABSlots>" })
    {
        SCOPED_TRACE (replacement);
        CalmoraAudioProcessor processor;
        setPlain (processor, "outputGain", -6.0f);
        // Both slots are filled before the restore, so finding them empty afterwards shows that
        // the restore cleared them.
        ASSERT_TRUE (processor.selectSlot (1));

        auto document = documentOf (saveState (processor));
        document->deleteAllChildElementsWithTagName ("OrvoAB");
        // parseXML returns null for text that holds no element, and then nothing is added.
        // Otherwise the document takes ownership of the released element.
        if (auto element = juce::parseXML (juce::String (replacement)))
            document->addChildElement (element.release());
        const auto state = encodeState (*document);
        processor.setStateInformation (state.getData(), (int) state.getSize());

        const bool orvoAb = juce::String (replacement).startsWith ("<OrvoAB");
        // The active mark is read even when no child gives a usable value, but only from an
        // "OrvoAB" element; under another name it is ignored and A is active.
        EXPECT_EQ (processor.activeSlot(), orvoAb ? 1 : 0);
        // Only the first two children count, each only when it is a "SLOT".
        EXPECT_EQ (processor.getAbSlotTree().getChild (0).getNumProperties(), 0);
        // In the "OrvoAB" case the second child is a "SLOT", but x is no parameter. The third
        // child has a real gain but comes too late to count.
        EXPECT_EQ (processor.getAbSlotTree().getChild (1).getNumProperties(), 0);
    }
}

TEST (AbSlots, ActiveReadsAsBOnlyForOne)
{
    // The mark is compared as a number and not as text, so " 1 " and "1.0" also mean B. Anything
    // else, readable or not, means A.
    for (auto [text, expected] : std::initializer_list<std::pair<const char*, int>> { { "1", 1 },
                                                                                      { " 1 ", 1 },
                                                                                      { "1.0", 1 },
                                                                                      { "0", 0 },
                                                                                      { "2", 0 },
                                                                                      { "-1", 0 },
                                                                                      { "1.5", 0 },
                                                                                      { "B", 0 },
                                                                                      { "", 0 },
                                                                                      { "nan", 0 } })
    {
        CalmoraAudioProcessor processor;
        auto document = documentOf (saveState (processor));
        document->getChildByName ("OrvoAB")->setAttribute ("active", text);
        const auto state = encodeState (*document);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (processor.activeSlot(), expected) << "\"" << text << "\"";
        // Saving writes the slot index afresh: a state that came in with "1.0" goes out with "1".
        EXPECT_EQ (savedAb (*documentOf (saveState (processor)))->getStringAttribute ("active"), juce::String (expected));
    }
}

TEST (AbSlots, WhileRestoredSlotsWaitForTheMessageThreadFlipsCopiesAndUndoAreRefused)
{
    CalmoraAudioProcessor processor;
    setPlain (processor, "outputGain", -6.0f);
    ASSERT_TRUE (processor.selectSlot (1));

    // The state to restore has A active with a gain of 0 and B holding 4.0, unlike the first
    // processor, which has B active with -6.
    CalmoraAudioProcessor other;
    ASSERT_TRUE (other.selectSlot (1));
    setPlain (other, "outputGain", 4.0f);
    ASSERT_TRUE (other.selectSlot (0));
    const auto state = saveState (other);

    // Restores from another thread, as a host may. Joining at once keeps the order fixed: the call
    // is over, but its slots still wait to be taken over.
    std::thread ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); }).join();
    ASSERT_TRUE (processor.isAbTreePending());
    EXPECT_FALSE (processor.selectSlot (1));
    // Both slots are tried because one of them would be refused anyway for being active already;
    // only the two refusals together show that waiting blocks flips.
    EXPECT_FALSE (processor.selectSlot (0));
    EXPECT_FALSE (processor.copyActiveToOther());
    EXPECT_FALSE (processor.undoOrRedo (true));
    EXPECT_FALSE (processor.undoOrRedo (false));
    EXPECT_TRUE (savedAb (*documentOf (saveState (processor)))->isEquivalentTo (savedAb (*documentOf (state)), false))
        << "a save meanwhile writes the restored slots";

    // Called by hand in place of the running timer; this takes the waiting slots over on the
    // test's own thread.
    processor.timerCallback();
    EXPECT_FALSE (processor.isAbTreePending());
    EXPECT_EQ (processor.activeSlot(), 0);
    ASSERT_TRUE (processor.selectSlot (1));
    // The 4.0 can only come from the restored B, as this processor never set it itself.
    EXPECT_EQ (plain (processor, "outputGain"), 4.0f);
}

// A project saved while B was active renders with B's settings; A's come back with a flip.
TEST (AbSlots, AStateWithBActiveRendersBsSettings)
{
    // A gets -3 and B -12, far enough apart for the rendered level to tell which slot was used.
    CalmoraAudioProcessor processor;
    setPlain (processor, "outputGain", -3.0f);
    ASSERT_TRUE (processor.selectSlot (1));
    setPlain (processor, "outputGain", -12.0f);

    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rq5-ab-test-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    const auto stateFile = folder.getChildFile ("b.state");
    const auto state = saveState (processor);
    ASSERT_TRUE (stateFile.replaceWithData (state.getData(), state.getSize()));

    const auto input = whiteNoise (2, 48000, 0.25f, 11);
    const auto in = folder.getChildFile ("in.wav");
    juce::String error;
    ASSERT_TRUE (rq5::writeWavFile (in, input, 48000.0, rq5::SampleFormat::float32, error)) << error;
    const auto out = folder.getChildFile ("out.wav");
    const auto result = runRq5 ({ "render", "--in", in.getFullPathName(), "--out", out.getFullPathName(), "--float", "--state",
                                  stateFile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto rendered = readAudio (out);
    const int n = input.getNumSamples();
    // The change in level from input to output is the gain that was applied. B's -12 fits within
    // 0.05 dB, while A's -3 would miss by 9 and an unapplied state by 12.
    EXPECT_NEAR (rmsDb (rendered.samples, 0, n) - rmsDb (input, 0, n), -12.0, 0.05);

    CalmoraAudioProcessor reopened;
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (reopened.activeSlot(), 1);
    // The render shows only B's values; this flip shows that A's were carried in the same state.
    ASSERT_TRUE (reopened.selectSlot (0));
    EXPECT_EQ (plain (reopened, "outputGain"), -3.0f);
    folder.deleteRecursively();
}

// A restore on the message thread supersedes slots an earlier host-thread restore left waiting.
TEST (AbSlots, ALaterRestoreOnTheMessageThreadSupersedesWaitingSlots)
{
    CalmoraAudioProcessor withB;
    ASSERT_TRUE (withB.selectSlot (1));
    const auto older = saveState (withB);
    CalmoraAudioProcessor fresh; // A active, both slots empty
    const auto newer = saveState (fresh);

    CalmoraAudioProcessor processor;
    // Leaves the older state's slots waiting, with B marked active.
    std::thread ([&] { processor.setStateInformation (older.getData(), (int) older.getSize()); }).join();
    ASSERT_TRUE (processor.isAbTreePending());
    // Runs on the test's own thread, so the newer slots take effect at once and the waiting ones
    // are dropped.
    processor.setStateInformation (newer.getData(), (int) newer.getSize());
    EXPECT_FALSE (processor.isAbTreePending());

    // Gives any slots still waiting their chance to be applied; a leftover from the older state
    // would make B active here.
    processor.timerCallback();
    EXPECT_EQ (processor.activeSlot(), 0);
    // Compares the whole saved state byte for byte, so a trace of the older restore anywhere in it
    // would show.
    EXPECT_TRUE (saveState (processor) == newer);
}
