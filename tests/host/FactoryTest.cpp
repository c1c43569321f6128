// What a DAW's plug-in scan sees in the module's factory.

#include "HostTestSupport.h"

using namespace rq5host;

namespace
{
// JUCE's hosts identify a VST3 class by a hash of its class id's four 32-bit words; a JUCE
// plug-in's component class id is {0xABCDEF01, 0x9182FAEB, manufacturer code, plug-in code}.
int expectedUniqueId (const char* manufacturerCode, const char* pluginCode)
{
    // Packs four characters with the first in the highest byte, so "ABCD" gives 0x41424344. The
    // step through uint8 stops a negative char from spreading its sign into the other bytes. The
    // string must have at least four characters.
    const auto fourCharCode = [] (const char* code)
    {
        return ((juce::uint32) (juce::uint8) code[0] << 24) | ((juce::uint32) (juce::uint8) code[1] << 16)
               | ((juce::uint32) (juce::uint8) code[2] << 8) | (juce::uint32) (juce::uint8) code[3];
    };
    const juce::uint32 words[] = { 0xABCDEF01u, 0x9182FAEBu, fourCharCode (manufacturerCode), fourCharCode (pluginCode) };

    // Unsigned arithmetic is deliberate in effect: the products exceed 32 bits and wrap, which is
    // undefined for signed integers. Word order counts, since each earlier word is multiplied by
    // 31 once more.
    juce::uint32 hash = 0;
    for (auto word : words)
        hash = hash * 31u + word;
    return (int) hash;
}
} // namespace

TEST (Vst3Factory, BundleHasTheLinuxLayout)
{
    const auto bundle = bundleFile();
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    EXPECT_EQ (bundle.getFileName(), "RQ-5.vst3");
    // Hosts load Contents/<machine>-linux/RQ-5.so.
    const auto binaries = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "RQ-5.so");
    // Exactly one match is required before getFirst() is used, and a second binary anywhere below
    // Contents would fail as well.
    ASSERT_EQ (binaries.size(), 1);
    EXPECT_TRUE (binaries.getFirst().getParentDirectory().getFileName().endsWith ("-linux"));
}

TEST (Vst3Factory, AnnouncesExactlyOneAudioEffectClass)
{
    const auto found = scanBundle();
    // Must stay fatal: getFirst() on an empty array returns null, and the next line dereferences
    // it.
    ASSERT_EQ (found.size(), 1);
    const auto& description = *found.getFirst();

    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "RQ-5");
    EXPECT_EQ (description.manufacturerName, "Orvo Audio");
    EXPECT_EQ (description.category, "Fx|Restoration");
    EXPECT_EQ (description.version, "2.0.0");
    EXPECT_FALSE (description.isInstrument);
    // These are the channel counts of the default layout; the audio tests also run the plug-in in
    // mono.
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST (Vst3Factory, ClassIdComesFromTheManufacturerAndPluginCodes)
{
    const auto found = scanBundle();
    ASSERT_EQ (found.size(), 1);
    // Projects saved with this class id must keep finding the plug-in.
    EXPECT_EQ (found.getFirst()->uniqueId, expectedUniqueId ("Orvo", "RQ05"));
}

using Vst3Instance = HostedPlugin;

// The live instance is checked against the same literals as the scan rather than against the scan
// itself, so a wrong value shared by both still fails.
TEST_F (Vst3Instance, DescribesItselfLikeTheScan)
{
    juce::PluginDescription description;
    plugin->fillInPluginDescription (description);
    EXPECT_EQ (description.name, "RQ-5");
    EXPECT_EQ (description.manufacturerName, "Orvo Audio");
    EXPECT_EQ (description.category, "Fx|Restoration");
    EXPECT_EQ (description.version, "2.0.0");
    EXPECT_EQ (description.uniqueId, expectedUniqueId ("Orvo", "RQ05"));

    EXPECT_EQ (plugin->getName(), "RQ-5");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin->hasEditor());

    // The argument true means input and false output. The counts are fatal because getBus()
    // returns null for an index that does not exist.
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}
