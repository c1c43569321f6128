/*
 * Saves a processor's parameters to a memory block and restores them, checking that good data
 * round-trips and that bad data leaves the settings alone. Two helpers write and read parameters
 * in their own units, so the tests need no normalised values. The usual path is to set values,
 * save, hand the bytes or an altered document to setStateInformation, and compare with what was
 * taken before. One test restores from a second thread while blocks are being processed.
 */
#include "plugin/CalmoraAudioProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include "support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;

namespace
{

// setValueNotifyingHost takes a normalised 0 to 1 value, so the plain value goes through the
// parameter's own range first. The id must exist, because the pointer is used unchecked.
void setPlain (CalmoraAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.getParameterTree().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float getPlain (CalmoraAudioProcessor& processor, const char* id)
{
    auto* p = processor.getParameterTree().getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}
} // namespace

TEST (ProcessorState, SavedStateIsTheParameterDocumentInTheFrameworkBinaryWrapper)
{
    CalmoraAudioProcessor processor;
    setPlain (processor, "nrFloor", -31.5f);
    const auto data = saveState (processor);

    // The JUCE wrapper starts with a four-byte magic number and a four-byte text length, so a
    // document needs more than 8 bytes.
    ASSERT_GT (data.getSize(), 8u);
    EXPECT_EQ (juce::String (static_cast<const char*> (data.getData()), 4), "VC2!");

    auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    auto* floor = xml->getChildByAttribute ("id", "nrFloor");
    ASSERT_NE (floor, nullptr);
    EXPECT_TRUE (floor->hasTagName ("PARAM"));
    EXPECT_FLOAT_EQ ((float) floor->getDoubleAttribute ("value"), -31.5f);
}

TEST (ProcessorState, RestoreBringsBackEveryValueAndSavesTheSameBytes)
{
    CalmoraAudioProcessor source;
    setPlain (source, "outputGain", -7.3f);
    setPlain (source, "rsHigh", 2000.0f);
    setPlain (source, "source", 5.0f);
    setPlain (source, "quality", 0.0f);
    setPlain (source, "nrEnabled", 1.0f);
    const auto saved = saveState (source);

    CalmoraAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());

    for (auto* id : ParameterIds::all)
        EXPECT_FLOAT_EQ (getPlain (restored, id), getPlain (source, id)) << id;
    EXPECT_EQ (saveState (restored), saved);
}

TEST (ProcessorState, CorruptOrForeignStateIsRefusedAndChangesNothing)
{
    CalmoraAudioProcessor processor;
    setPlain (processor, "outputGain", 3.0f);
    const auto before = saveState (processor);

    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OtherPlugin"), foreign);

    // Half the block keeps a valid wrapper header but cuts the XML text short, so it fails in
    // parsing rather than at the magic number.
    juce::MemoryBlock truncated (before.getData(), before.getSize() / 2);
    // The magic number is right, but the next four bytes read as the little-endian length
    // 0x7fffffff, far more than the buffer holds.
    const char garbage[] = "VC2!\xff\xff\xff\x7f garbage that is no XML";

    CapturingLogger log;
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (garbage, 3);
    processor.setStateInformation (garbage, (int) sizeof (garbage));
    processor.setStateInformation (truncated.getData(), (int) truncated.getSize());
    processor.setStateInformation (foreign.getData(), (int) foreign.getSize());

    EXPECT_EQ (saveState (processor), before);
    EXPECT_TRUE (log.lines.contains ("[RQ-5] setStateInformation: invalid input (null or zero size)"));
    EXPECT_TRUE (log.lines.contains ("[RQ-5] setStateInformation: invalid XML root tag"));
    // One log line for each of the five refused calls above.
    EXPECT_EQ (log.lines.size(), 5);
}

TEST (ProcessorState, RestoringFromAnotherThreadWhileAudioRunsIsSafe)
{
    testing_support::ProcessorHarness harness (2, 48000.0, 256);
    CalmoraAudioProcessor other;
    setPlain (other, "outputGain", -6.0f);
    const auto saved = saveState (other);

    std::atomic<bool> done { false };
    std::thread restorer (
        [&]
        {
            for (int i = 0; i < 50; ++i)
                harness.processor->setStateInformation (saved.getData(), (int) saved.getSize());
            done = true;
        });

    // The block is processed in place, so each pass takes the previous pass's output as its input.
    auto block = testing_support::whiteNoise (2, 256, 0.5f, 21);
    while (! done)
    {
        harness.processBlock (block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i)));
    }
    // Joining first ensures that all 50 restores have finished before the gain is read.
    restorer.join();
    EXPECT_FLOAT_EQ (getPlain (*harness.processor, "outputGain"), -6.0f);
}

TEST (ProcessorState, NonFiniteValuesInAnOtherwiseValidStateKeepThePresentValues)
{
    CalmoraAudioProcessor processor;
    setPlain (processor, "outputGain", -4.0f);
    setPlain (processor, "nrFloor", -30.0f);

    auto xml = processor.getParameterTree().copyState().createXml();
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        if (param->getStringAttribute ("id") == "outputGain")
            param->setAttribute ("value", "nan");
        if (param->getStringAttribute ("id") == "nrFloor")
            param->setAttribute ("value", "-inf");
        // A good value beside the two bad ones: it must still be applied, which shows that bad
        // values are skipped one by one and the document is not refused whole.
        if (param->getStringAttribute ("id") == "rsDepth")
            param->setAttribute ("value", "3.5");
    }
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (*xml, data);
    processor.setStateInformation (data.getData(), (int) data.getSize());

    EXPECT_FLOAT_EQ (getPlain (processor, "outputGain"), -4.0f);
    EXPECT_FLOAT_EQ (getPlain (processor, "nrFloor"), -30.0f);
    EXPECT_FLOAT_EQ (getPlain (processor, "rsDepth"), 3.5f);
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (64);
}
