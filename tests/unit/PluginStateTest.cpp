// The state a host stores in its project: format, versions, profiles, marks and hostile input.
#include "engine/resonance/ResonanceMarks.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "support/NoiseProfileFixtures.h"
#include "support/ProcessorHarness.h"

#include "support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;

namespace
{

// Goes through setStateInformation, the host's entry point, which returns nothing. Tests using
// this helper must judge a restore by the state or the log afterwards; restoreState is the call
// that returns the outcome.
void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& data)
{
    processor.setStateInformation (data.getData(), (int) data.getSize());
}

// Takes the value in the parameter's own units and converts it, because setValueNotifyingHost
// expects the normalised 0 to 1 range. The id must name an existing parameter, since the pointer
// is used unchecked.
void setPlain (CalmoraAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.getParameterTree().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}
} // namespace

TEST (PluginState, AFreshInstanceSavesParametersAndVersionsOnly)
{
    CalmoraAudioProcessor processor;
    const auto document = documentOf (saveState (processor));
    ASSERT_NE (document, nullptr);
    EXPECT_TRUE (document->hasTagName ("Parameters"));
    EXPECT_EQ (document->getIntAttribute ("stateVersion"), 1);
    EXPECT_EQ (document->getIntAttribute ("dspVersion"), 2);
    EXPECT_EQ (document->getIntAttribute ("rsCarried"), 0);
    EXPECT_EQ (document->getChildByAttribute ("id", "isLearning"), nullptr) << "the learn switch is never saved";
    // The count is exact, so adding or removing a saved parameter means updating this number: 46
    // parameters plus the OrvoAB element give 47.
    EXPECT_EQ (document->getNumChildElements(), 47) << "46 parameters and the A/B slots";
    for (auto* name : { "NoiseProfileV2L", "NoiseProfileV2R", "NoiseProfileL", "NoiseProfileR", "ResoMarksV2" })
        EXPECT_EQ (document->getChildByName (name), nullptr) << name;

    // A fresh store: A active, two empty slots.
    const auto* ab = document->getChildByName ("OrvoAB");
    ASSERT_NE (ab, nullptr);
    EXPECT_EQ (ab->getStringAttribute ("active"), "0");
    ASSERT_EQ (ab->getNumChildElements(), 2);
    for (auto* slot : ab->getChildIterator())
    {
        EXPECT_TRUE (slot->hasTagName ("SLOT"));
        EXPECT_EQ (slot->getNumAttributes(), 0);
    }

    // Restoring a state and saving again must give identical bytes, so saving has to be
    // deterministic and restoring must add nothing of its own.
    CalmoraAudioProcessor other;
    restore (other, saveState (processor));
    EXPECT_EQ (saveState (other), saveState (processor));
}

TEST (PluginState, AProjectWithALearnedProfileRestoresTheSameOutputSampleForSample)
{
    ProcessorHarness original (2, 48000.0, 512);
    const auto profile = whiteNoiseProfileXml (48000.0, true, 0.01f);
    for (int channel = 0; channel < 2; ++channel)
        ASSERT_TRUE (original.processor->loadNoiseProfile (channel, *profile).restored);
    original.setParameter ("nrEnabled", 1.0f);
    original.setParameter ("nrFloor", -33.0f);
    const auto saved = saveState (*original.processor);

    const auto document = documentOf (saved);
    ASSERT_NE (document->getChildByName ("NoiseProfileV2L"), nullptr);
    ASSERT_NE (document->getChildByName ("NoiseProfileV2R"), nullptr);

    // Both instances get the same preparation and block size as the original, and the restore
    // comes before any audio runs. The exact comparison below depends on that equal starting
    // point.
    ProcessorHarness reopened (2, 48000.0, 512);
    restore (*reopened.processor, saved);
    ProcessorHarness fresh (2, 48000.0, 512);
    restore (*fresh.processor, saved); // a second instance of the same project

    const auto input = gaussianNoise (2, 3 * 48000, 0.01f, 61);
    const auto a = original.run (input, 512);
    const auto b = reopened.run (input, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << ":" << i;
    // Equal outputs alone would also pass if neither instance reduced any noise. This checks that
    // the restored profile really works: with nrFloor at -33, a required drop of 25 dB leaves 8 dB
    // of slack.
    EXPECT_LT (rmsDb (b, 48000, 48000), rmsDb (input, 48000, 48000) - 25.0);
}

TEST (PluginState, ANewerStateVersionIsRefusedAndChangesNothing)
{
    CalmoraAudioProcessor processor;
    setPlain (processor, "outputGain", 5.0f);
    const auto before = saveState (processor);

    auto document = documentOf (before);
    document->setAttribute ("stateVersion", 2);
    // The copy has every PARAM value zeroed, so a restore that applied parameters before checking
    // the version would turn the output gain of 5 into 0 and fail the last comparison.
    auto newer = *document;
    for (auto* param : newer.getChildWithTagNameIterator ("PARAM"))
        param->setAttribute ("value", 0.0);

    CapturingLogger log;
    restore (processor, encodeState (newer));
    // Comparing the whole list also proves that the refusal logs exactly one line.
    EXPECT_EQ (log.lines,
               juce::StringArray ("[RQ-5] setStateInformation: state version 2 newer than plugin (1); aborting restore"));
    EXPECT_EQ (saveState (processor), before);
}

// One row of the version table. The attribute is kept as text so that a missing one (nullptr) can
// be told apart from "0".
struct VersionCase
{
    const char* dspVersion; // nullptr: attribute missing
    int expected;
    int latencyAt48k;
};

class PluginStateVersionTest : public ::testing::TestWithParam<VersionCase>
{};

// Runs once per row. Missing, "0" and "1" all give generation 1 with 2560 samples of latency at 48
// kHz, while "2" and the unknown "7" give generation 2 with 5120. Out-of-range versions are thus
// limited to the nearest known one, not refused as a newer stateVersion is.
TEST_P (PluginStateVersionTest, DspVersionSelectsTheGeneration)
{
    const auto c = GetParam();
    ProcessorHarness harness (2, 48000.0, 512);
    auto document = documentOf (saveState (*harness.processor));
    // A fresh save already carries dspVersion 2, so it has to be removed first or the nullptr row
    // would test version 2 instead.
    document->removeAttribute ("dspVersion");
    if (c.dspVersion != nullptr)
        document->setAttribute ("dspVersion", c.dspVersion);
    // A fresh state saves 0 here, so a true result after the restore can only have come from this
    // document.
    document->setAttribute ("rsCarried", 1);
    auto* legacy = document->createNewChildElement ("NoiseProfileL");
    legacy->setAttribute ("ready", 1);
    legacy->setAttribute ("numBins", 1025);

    restore (*harness.processor, encodeState (*document));
    EXPECT_EQ (harness.processor->getDspVersion(), c.expected);
    EXPECT_EQ (harness.latency(), c.latencyAt48k);
    EXPECT_TRUE (harness.processor->isRsCarried());

    // The legacy profile is read only by the legacy generation, which saves its own element back.
    const auto saved = documentOf (saveState (*harness.processor));
    // Comparing two booleans checks both directions: the element must be present for generation 1
    // and absent for generation 2.
    EXPECT_EQ (saved->getChildByName ("NoiseProfileL") != nullptr, c.expected == 1);
    EXPECT_EQ (saved->getIntAttribute ("dspVersion"), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Versions, PluginStateVersionTest,
                          ::testing::Values (VersionCase { nullptr, 1, 2560 }, VersionCase { "0", 1, 2560 },
                                             VersionCase { "1", 1, 2560 }, VersionCase { "2", 2, 5120 },
                                             VersionCase { "7", 2, 5120 }));

TEST (PluginState, MarksAreReadWithinTheirLimits)
{
    CalmoraAudioProcessor processor;
    auto document = documentOf (saveState (processor));
    auto* marks = document->createNewChildElement ("ResoMarksV2");
    // Values are passed as text so that entries such as "nan" reach the parser exactly as written.
    auto addPin = [&] (const char* hz, const char* cut, const char* width)
    {
        auto* pin = marks->createNewChildElement ("Pin");
        pin->setAttribute ("hz", hz);
        pin->setAttribute ("cutDb", cut);
        pin->setAttribute ("widthOct", width);
    };
    addPin ("15", "6", "0.5");     // below 20 Hz: dropped
    addPin ("100", "6", "nan");    // not a number: dropped
    addPin ("200", "30", "0.001"); // cut and width limited
    addPin ("25000", "6", "1");    // above 20 kHz: dropped
    // The 200 Hz pin takes the first place, so 15 of these 20 fit and five are left out. Dropped
    // pins must not use up the limit: if the three invalid ones counted, only 13 would remain.
    for (int i = 0; i < 20; ++i)
        addPin ("1000", "3", "1"); // only 16 pins in all
    auto* exclude = marks->createNewChildElement ("Exclude");
    exclude->setAttribute ("hz", 3000.0);
    exclude->setAttribute ("widthOct", 9.0);
    marks->createNewChildElement ("Unknown");

    restore (processor, encodeState (*document));
    const auto restored = processor.getResonanceMarks();
    ASSERT_EQ (restored.numPins, 16);
    // The 15 Hz and 100 Hz entries came earlier, so finding 200 Hz at index 0 shows that dropped
    // pins leave no gap.
    EXPECT_EQ (restored.pins[0].hz, 200.0f);
    EXPECT_EQ (restored.pins[0].cutDb, 24.0f);
    EXPECT_FLOAT_EQ (restored.pins[0].widthOct, 1.0f / 24.0f);
    ASSERT_EQ (restored.numExclusions, 1);
    EXPECT_EQ (restored.exclusions[0].widthOct, 4.0f);
    // The Exclude element has no cutDb attribute, so the field reads as 0.
    EXPECT_EQ (restored.exclusions[0].cutDb, 0.0f);

    // Saved back in the same form; a state without marks clears them.
    const auto saved = documentOf (saveState (processor));
    ASSERT_NE (saved->getChildByName ("ResoMarksV2"), nullptr);
    // 16 pins and one exclusion make 17; the Unknown element is ignored on reading and does not
    // come back.
    EXPECT_EQ (saved->getChildByName ("ResoMarksV2")->getNumChildElements(), 17);
    CalmoraAudioProcessor withoutMarks;
    // The processor still holds the 16 pins here, which is what makes this a test of clearing.
    restore (processor, saveState (withoutMarks));
    EXPECT_TRUE (processor.getResonanceMarks().isEmpty());
}

TEST (PluginState, AnABElementRestoredOffTheMessageThreadWaitsForTheTimer)
{
    CalmoraAudioProcessor processor;
    auto document = documentOf (saveState (processor));
    // The fresh save already contains an OrvoAB element, and lookups by name return the first
    // match, so the old one must go before the new one is added.
    document->deleteAllChildElementsWithTagName ("OrvoAB");
    auto* ab = document->createNewChildElement ("OrvoAB");
    ab->setAttribute ("active", 1);
    ab->createNewChildElement ("SLOT")->setAttribute ("outputGain", "3");
    const auto data = encodeState (*document);

    // Joining at once means the restore has finished before the checks below, so they see a
    // settled pending state and never race with the thread.
    std::thread ([&] { restore (processor, data); }).join();
    EXPECT_TRUE (processor.isAbTreePending());
    EXPECT_FALSE (processor.undoOrRedo (true)) << "undo waits for the restored slots";

    // Saving meanwhile keeps the pending element.
    EXPECT_NE (documentOf (saveState (processor))->getChildByName ("OrvoAB"), nullptr);

    // Called directly, so the test controls the moment of the takeover and needs no running
    // message loop.
    processor.timerCallback();
    EXPECT_FALSE (processor.isAbTreePending());
    EXPECT_EQ (processor.activeSlot(), 1);
    EXPECT_EQ (processor.getSavedAbTree().getProperty ("active").toString(), "1");
    const auto saved = documentOf (saveState (processor));
    const auto* savedAb = saved->getChildByName ("OrvoAB");
    ASSERT_NE (savedAb, nullptr);
    ASSERT_EQ (savedAb->getNumChildElements(), 2) << "slot B, missing from the element, is saved empty";
    // The slot went in as "3" and comes out as "3.0", so the value has passed through a number and
    // the text is not kept verbatim.
    EXPECT_EQ (savedAb->getChildElement (0)->getStringAttribute ("outputGain"), "3.0");
    EXPECT_EQ (savedAb->getChildElement (1)->getNumAttributes(), 0);

    // On the message thread it is taken over at once.
    CalmoraAudioProcessor other;
    restore (other, data);
    EXPECT_FALSE (other.isAbTreePending());
    EXPECT_TRUE (other.getSavedAbTree().isValid());
}

TEST (PluginState, QualityIsRestoredAndReReportsTheLatency)
{
    ProcessorHarness harness (2, 48000.0, 512);
    CalmoraAudioProcessor lowLatency;
    setPlain (lowLatency, "quality", 0.0f);
    restore (*harness.processor, saveState (lowLatency));
    // A fresh state at the same rate and block size reports 5120, as the "2" row of the version
    // table shows, so 2560 proves that the restored quality changed the reported latency.
    EXPECT_EQ (harness.latency(), 2560);
}

// restoreState gives callers (the renderer) the outcome the log only describes.
TEST (PluginState, RestoreReportsRefusalsAsValues)
{
    CalmoraAudioProcessor source;
    const auto good = saveState (source);

    auto newer = documentOf (good);
    newer->setAttribute ("stateVersion", 2);
    auto wrongRoot = documentOf (good);
    wrongRoot->setTagName ("NotParameters");
    // Only the right channel's profile gets a bad header. The rest of the state stays valid, so
    // the restore as a whole succeeds and reports one profile refusal.
    auto badProfile = documentOf (good);
    auto* profile = badProfile->createNewChildElement ("NoiseProfileV2R");
    profile->setAttribute ("numBins", 2);
    profile->setAttribute ("ready", 1);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        const char* refusal;        // expected start of the refusal, or "" when restored
        const char* profileRefusal; // expected start of the single profile refusal, or ""
    };
    const Case cases[] = {
        { "fresh state", good, "", "" },
        { "newer version", encodeState (*newer), "setStateInformation: state version 2 newer than plugin (1)", "" },
        { "wrong root", encodeState (*wrongRoot), "setStateInformation: invalid XML root tag", "" },
        { "not a state", juce::MemoryBlock ("garbage!", 8), "setStateInformation: invalid XML root tag", "" },
        { "refused right profile", encodeState (*badProfile), "", "[RQ-5] NoiseProfile restore skipped: invalid header" },
    };

    // Each case gets its own logger and processor, so neither log lines nor restored state carry
    // over to the next.
    for (const auto& c : cases)
    {
        CapturingLogger log;
        CalmoraAudioProcessor processor;
        const auto result = processor.restoreState (c.data.getData(), (int) c.data.getSize());
        EXPECT_TRUE (result.refusal.startsWith (c.refusal)) << c.name << ": " << result.refusal;
        // Every string starts with "", so the check above cannot fail for cases expected to
        // succeed. This one requires the refusal to be empty exactly when the table says so.
        EXPECT_EQ (result.refusal.isEmpty(), juce::String (c.refusal).isEmpty()) << c.name;
        if (juce::String (c.profileRefusal).isEmpty())
        {
            EXPECT_TRUE (result.profileRefusals.isEmpty()) << c.name;
        }
        else
        {
            // Stops the test on a wrong count, because the next line reads element 0.
            ASSERT_EQ (result.profileRefusals.size(), 1) << c.name;
            EXPECT_TRUE (result.profileRefusals[0].startsWith (c.profileRefusal)) << result.profileRefusals[0];
        }
        if (result.refusal.isNotEmpty())
        {
            // The returned refusal has no "[RQ-5] " prefix, so it is added for the log comparison.
            // Profile refusals already carry it in their value, as the table shows.
            EXPECT_TRUE (log.lines.contains ("[RQ-5] " + result.refusal)) << c.name << ": the refusal is logged as before";
        }
    }

    const auto null = CalmoraAudioProcessor().restoreState (nullptr, 0);
    EXPECT_EQ (null.refusal, "setStateInformation: invalid input (null or zero size)");
}
