#include "app/NoiseProfileFile.h"

#include "plugin/CalmoraAudioProcessor.h"
#include "plugin/StateFormat.h"
#include "textguard/XmlTextGuard.h"

namespace rq5
{
namespace
{
bool isLegacyProfileTag (const juce::String& tag)
{
    return tag == StateFormat::profileTag (1, 0) || tag == StateFormat::profileTag (1, 1)
           || tag == StateFormat::snapshotProfileTag;
}

// The profile elements of a profile file for both channels, or a reason.
bool findProfileElements (const juce::XmlElement& document, const juce::File& file, const juce::XmlElement* (&perChannel)[2],
                          juce::String& error)
{
    // The first-generation engine's element has the same attributes but other units; the
    // second-generation engine would take it as its own and remove the wrong amount of noise.
    const auto legacyRefusal = [&file] (const juce::String& tag)
    {
        return "noise profile refused: " + file.getFullPathName() + " holds a first-generation engine profile (" + tag
               + "); learn a new one with rq5 learn";
    };

    perChannel[0] = perChannel[1] = &document;
    if (document.hasAttribute ("numBins"))
    {
        if (isLegacyProfileTag (document.getTagName()))
        {
            error = legacyRefusal (document.getTagName());
            return false;
        }
        return true;
    }

    perChannel[0] = document.getChildByName (StateFormat::profileTag (2, 0));
    perChannel[1] = document.getChildByName (StateFormat::profileTag (2, 1));
    if (perChannel[0] == nullptr)
    {
        for (auto* tag : { StateFormat::profileTag (1, 0), StateFormat::profileTag (1, 1) })
            if (document.getChildByName (tag) != nullptr)
            {
                error = legacyRefusal (tag);
                return false;
            }
        error = "no noise profile element in " + file.getFullPathName();
        return false;
    }
    if (perChannel[1] == nullptr)
        perChannel[1] = perChannel[0];
    return true;
}

} // namespace

bool loadNoiseProfile (const juce::File& file, CalmoraAudioProcessor& processor, juce::String& error, double* profileSampleRate)
{
    if (! file.existsAsFile())
    {
        error = "noise profile not found: " + file.getFullPathName();
        return false;
    }

    juce::MemoryBlock bytes;
    const bool isText =
        file.loadFileAsData (bytes) && orvo::text::isSafeXmlText (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // A zero after the text: the framework's conversion looks at the byte after a leading
    // byte-order mark, which in a file of nothing else lies past the end.
    const int textBytes = (int) bytes.getSize();
    bytes.append ("", 1);
    const auto xml = isText ? juce::parseXML (juce::String::createStringFromData (bytes.getData(), textBytes)) : nullptr;
    if (xml == nullptr)
    {
        error = "noise profile is not an XML document: " + file.getFullPathName();
        return false;
    }

    const juce::XmlElement* perChannel[2] {};
    if (! findProfileElements (*xml, file, perChannel, error))
        return false;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto restored = processor.loadNoiseProfile (channel, *perChannel[channel]);
        if (! restored.restored)
        {
            error =
                "noise profile refused: " + (restored.refusal.isEmpty() ? juce::String ("invalid element") : restored.refusal);
            return false;
        }
        // A profile saved before its learn ended loads but removes nothing: a render with it
        // would look like success.
        if (! processor.hasNoiseProfile (channel))
        {
            error = "noise profile refused: " + file.getFullPathName() + " holds no finished learn (\"ready\" is 0)";
            return false;
        }
    }

    if (profileSampleRate != nullptr)
        *profileSampleRate = perChannel[0]->getDoubleAttribute ("sampleRate");
    return true;
}
} // namespace rq5
