/*
 * Reads and writes the version header of a saved state and reduces its XML to what the parameter
 * tree should receive. containerTextIsSafe works on the raw block, before there is a document; the
 * other functions work on the parsed XML. keepOnlyParameters deletes all children and root
 * attributes, so the versions, the carried flag and any special children must be read before it
 * runs.
 */
#include "plugin/StateFormat.h"

#include "plugin/ParameterTable.h"
#include "textguard/XmlTextGuard.h"

#include <cmath>
#include <limits>
#include <map>

namespace StateFormat
{
namespace
{
const char* const legacyProfileTags[] = { "NoiseProfileL", "NoiseProfileR" };
const char* const profileTagsV2[] = { "NoiseProfileV2L", "NoiseProfileV2R" };
const char* const specialChildren[] = {
    legacyProfileTags[0], legacyProfileTags[1], profileTagsV2[0], profileTagsV2[1], marksTag, abTag
};
} // namespace

const char* profileTag (int dspVersion, int channel) noexcept
{
    // Version 1 selects the legacy tags and any other version the V2 tags; channel 0 is left and
    // any other channel right.
    return (dspVersion == 1 ? legacyProfileTags : profileTagsV2)[channel == 0 ? 0 : 1];
}

VersionVerdict checkVersion (const juce::XmlElement& document)
{
    // A missing attribute reads as 0, so it is treated like an explicit version 0: the restore
    // goes on, with a message. Only a version above currentVersion stops it.
    const int savedVersion = document.getIntAttribute (stateVersionAttribute, 0);
    if (savedVersion == 0)
        return { true, "setStateInformation: state has no stateVersion (pre-v1.0.0); attempting read anyway" };
    if (savedVersion > currentVersion)
        return { false, "setStateInformation: state version " + juce::String (savedVersion) + " newer than plugin ("
                            + juce::String (currentVersion) + "); aborting restore" };
    return {};
}

int dspVersionOf (const juce::XmlElement& document)
{
    const int saved = document.getIntAttribute (dspVersionAttribute, 0);
    // The result is always 1 or 2: a missing, zero or negative version gives 1, and 3 or higher
    // gives 2.
    return saved <= 0 ? 1 : (saved >= 3 ? 2 : saved);
}

bool rsCarriedOf (const juce::XmlElement& document)
{
    return document.getIntAttribute (rsCarriedAttribute, 0) != 0;
}

void writeHeader (juce::XmlElement& document, int dspVersion, bool rsCarried)
{
    document.setAttribute (stateVersionAttribute, currentVersion);
    document.setAttribute (dspVersionAttribute, dspVersion);
    document.setAttribute (rsCarriedAttribute, rsCarried ? 1 : 0);
}

void removeSpecialChildren (juce::XmlElement& document)
{
    for (auto* name : specialChildren)
        while (auto* child = document.getChildByName (name))
            document.removeChildElement (child, true);
}

void removeLearnSwitch (juce::XmlElement& document)
{
    for (auto* child = document.getFirstChildElement(); child != nullptr;)
    {
        // The next sibling is fetched first because removeChildElement deletes the child.
        auto* next = child->getNextElement();
        if (child->hasTagName (parameterTag) && child->getStringAttribute (parameterIdAttribute) == ParameterIds::isLearning)
            document.removeChildElement (child, true);
        child = next;
    }
}

bool containerTextIsSafe (const void* data, int sizeInBytes)
{
    // The same text the framework's reader takes: what the length field names, within the block.
    if (sizeInBytes <= 8)
        return true;
    // The length is stored little-endian at byte 4 and the text starts at byte 8. A 108-byte block
    // that claims 500 bytes is checked over the 100 it holds. A length field of 2^31 or more
    // becomes negative here and ends up as empty text.
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto* text = static_cast<const char*> (data) + 8;
    int textBytes = juce::jmin (sizeInBytes - 8, length);
    if (textBytes > 0 && text[textBytes - 1] == 0)
        --textBytes; // the container's own terminator
    return orvo::text::isSafeXmlText (text, (size_t) juce::jmax (0, textBytes));
}

void removeBinaryAttributes (juce::XmlElement& element)
{
    // Counting down keeps the remaining indices valid while attributes are removed. JUCE decodes
    // an attribute with this prefix into a binary property under the rest of its name, so
    // "base64:value" would become a binary "value".
    for (int i = element.getNumAttributes(); --i >= 0;)
        if (element.getAttributeName (i).startsWith ("base64:"))
            element.removeAttribute (element.getAttributeName (i));
    for (auto* child : element.getChildIterator())
        removeBinaryAttributes (*child);
}

// Collects the usable values first, then empties the document and rebuilds it with one entry for
// each known parameter.
void keepOnlyParameters (juce::XmlElement& document, juce::AudioProcessorValueTreeState& parameters)
{
    const char* const learnSwitchId = ParameterIds::isLearning;
    // Values in the parameters' own units, snapped to their ranges.
    std::map<juce::String, float> restoredValues;
    for (auto* param : document.getChildWithTagNameIterator (parameterTag))
    {
        const auto id = param->getStringAttribute (parameterIdAttribute);
        auto* parameter = parameters.getParameter (id);
        // NaN as the default lets the isfinite test below reject a missing value too. Entries with
        // an unknown ID are dropped as well, and of repeated entries the last usable one wins.
        const double value = param->getDoubleAttribute (parameterValueAttribute, std::numeric_limits<double>::quiet_NaN());
        if (parameter != nullptr && id != learnSwitchId && param->hasAttribute (parameterValueAttribute) && std::isfinite (value))
            restoredValues[parameter->getParameterID()] = parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) value));
    }
    document.deleteAllChildElements();

    // In the order the parameter tree keeps its children, so a restored state saves back the
    // same bytes.
    juce::StringArray treeOrder;
    for (const auto& child : parameters.copyState())
        if (child.hasType (parameterTag))
            treeOrder.add (child.getProperty (parameterIdAttribute).toString());
    // Parameters without a child in the tree's state are appended, so they still get an entry.
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            treeOrder.addIfNotAlreadyThere (ranged->getParameterID());

    auto presentValue = [] (juce::RangedAudioParameter& parameter) { return parameter.convertFrom0to1 (parameter.getValue()); };

    for (const auto& id : treeOrder)
    {
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr || id == learnSwitchId)
            continue;
        const auto found = restoredValues.find (id);
        auto* param = document.createNewChildElement (parameterTag);
        param->setAttribute (parameterIdAttribute, id);
        // A parameter the document lacks, or whose value was rejected, keeps its present value
        // rather than going to its default.
        const float value = found != restoredValues.end() ? found->second : presentValue (*parameter);
        // Written as the parameter tree writes its own values.
        param->setAttribute (parameterValueAttribute, juce::var ((double) value).toString());
    }

    // The learn switch is written with its present value, never the saved one, so restoring a
    // state neither starts nor stops a learn.
    if (auto* learnSwitch = parameters.getParameter (learnSwitchId))
    {
        auto* learn = document.createNewChildElement (parameterTag);
        learn->setAttribute (parameterIdAttribute, learnSwitchId);
        learn->setAttribute (parameterValueAttribute, juce::var ((double) presentValue (*learnSwitch)).toString());
    }

    // The versions were read before; the parameter tree's root carries no attributes of its own.
    for (int i = document.getNumAttributes(); --i >= 0;)
        document.removeAttribute (document.getAttributeName (i));
}
} // namespace StateFormat
