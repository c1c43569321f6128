// The plug-in state the host stores in its project, engine snapshots and the generation switch.
#include "plugin/CalmoraAudioProcessor.h"

#include "plugin/Diagnostics.h"

#include "plugin/ParameterLayout.h"

#include <limits>
#include <map>

namespace
{
const char* const specialChildren[] = { "NoiseProfileL", "NoiseProfileR", "NoiseProfileV2L",
                                        "NoiseProfileV2R", "ResoMarksV2", "OrvoAB" };


void removeLearnSwitch (juce::XmlElement& document)
{
    for (auto* child = document.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->hasTagName ("PARAM") && child->getStringAttribute ("id") == ParameterIds::isLearning)
            document.removeChildElement (child, true);
        child = next;
    }
}

// ValueTree reads attributes named "base64:..." as binary blocks, allocating whatever size
// their text claims (a negative one throws); none of our formats use them.
void removeBinaryAttributes (juce::XmlElement& element)
{
    for (int i = element.getNumAttributes(); --i >= 0;)
        if (element.getAttributeName (i).startsWith ("base64:"))
            element.removeAttribute (element.getAttributeName (i));
    for (auto* child : element.getChildIterator())
        removeBinaryAttributes (*child);
}
} // namespace

//==============================================================================
void CalmoraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);

    auto document = parameters.copyState().createXml();
    if (document == nullptr)
        return;

    removeLearnSwitch (*document);
    document->setAttribute ("stateVersion", stateVersion);
    document->setAttribute ("dspVersion", dspVersion.load());
    document->setAttribute ("rsCarried", rsCarried.load() ? 1 : 0);

    for (auto* name : specialChildren)
        while (auto* child = document->getChildByName (name))
            document->removeChildElement (child, true);

    // Only engines holding a profile have one to save.
    if (dspVersion.load() == 1)
    {
        if (auto left = legacyEngineL.getProfileXml ("NoiseProfileL"))
            document->addChildElement (left.release());
        if (auto right = legacyEngineR.getProfileXml ("NoiseProfileR"))
            document->addChildElement (right.release());
    }
    else
    {
        if (engineL.profileReady.load())
            if (auto left = engineL.getProfileXml ("NoiseProfileV2L", 0))
                document->addChildElement (left.release());
        if (engineR.profileReady.load())
            if (auto right = engineR.getProfileXml ("NoiseProfileV2R", 0))
                document->addChildElement (right.release());
    }

    if (auto marks = getResonanceMarks().toXml())
        document->addChildElement (marks.release());

    const auto abTree = pendingAbTreeFlag.load() ? pendingAbTree : savedAbTree;
    if (abTree.isValid())
        if (auto ab = abTree.createXml())
            document->addChildElement (ab.release());

    copyXmlToBinary (*document, destData);
}

void CalmoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
    {
        logDiagnostic ("setStateInformation: invalid input (null or zero size)");
        return;
    }

    std::unique_ptr<juce::XmlElement> document;
    try
    {
        document = getXmlFromBinary (data, sizeInBytes);
    }
    catch (const std::exception& e)
    {
        logDiagnostic (juce::String ("setStateInformation: XML parse exception: ") + e.what());
        return;
    }

    if (document == nullptr || document->getTagName() != ParameterLayout::stateType)
    {
        logDiagnostic ("setStateInformation: invalid XML root tag");
        return;
    }

    const int savedVersion = document->getIntAttribute ("stateVersion", 0);
    if (savedVersion == 0)
        logDiagnostic ("setStateInformation: state has no stateVersion (pre-v1.0.0); attempting read anyway");
    else if (savedVersion > stateVersion)
    {
        logDiagnostic ("setStateInformation: state version " + juce::String (savedVersion) + " newer than plugin ("
                 + juce::String (stateVersion) + "); aborting restore");
        return;
    }

    removeBinaryAttributes (*document);

    const juce::ScopedLock lock (stateLock);
    suspendProcessing (true);

    const int savedDspVersion = document->getIntAttribute ("dspVersion", 0);
    const int version = savedDspVersion <= 0 ? 1 : (savedDspVersion >= 3 ? 2 : savedDspVersion);
    setDspVersion (version, false);
    rsCarried = document->getIntAttribute ("rsCarried", 0) != 0;

    clearProfiles();
    if (version == 1)
    {
        if (auto* left = document->getChildByName ("NoiseProfileL"))
            legacyEngineL.restoreProfileXml (*left);
        if (auto* right = document->getChildByName ("NoiseProfileR"))
            legacyEngineR.restoreProfileXml (*right);
    }
    else
    {
        if (auto* left = document->getChildByName ("NoiseProfileV2L"))
            engineL.restoreProfileXml (*left);
        if (auto* right = document->getChildByName ("NoiseProfileV2R"))
            engineR.restoreProfileXml (*right);
    }

    setResonanceMarks (ResonanceMarks::fromXml (document->getChildByName ("ResoMarksV2")));

    juce::ValueTree restoredAbTree;
    if (auto* ab = document->getChildByName ("OrvoAB"))
        restoredAbTree = juce::ValueTree::fromXml (*ab);

    // Everything else the document carries is dropped: only parameters remain.
    for (auto* child = document->getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (! child->hasTagName ("PARAM"))
            document->removeChildElement (child, true);
        child = next;
    }
    removeLearnSwitch (*document);

    // One clean PARAM per parameter, with only its id and a finite value in range: the last
    // one of an id wins, a PARAM without a readable value (or none at all, as for the learn
    // switch) keeps the parameter's present value. Anything else a PARAM carries is dropped.
    std::map<juce::String, float> restoredValues;
    for (auto* param : document->getChildWithTagNameIterator ("PARAM"))
    {
        auto* parameter = parameters.getParameter (param->getStringAttribute ("id"));
        const double value = param->getDoubleAttribute ("value", std::numeric_limits<double>::quiet_NaN());
        if (parameter != nullptr && param->hasAttribute ("value") && std::isfinite (value))
            restoredValues[parameter->getParameterID()] = parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) value));
    }
    document->deleteAllChildElements();
    // In the order the parameter tree keeps its children, so a restored state saves back
    // the same bytes.
    juce::StringArray treeOrder;
    for (const auto& child : parameters.copyState())
        if (child.hasType ("PARAM"))
            treeOrder.add (child.getProperty ("id").toString());
    for (auto* id : ParameterIds::all)
        treeOrder.addIfNotAlreadyThere (id);

    for (const auto& id : treeOrder)
    {
        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr || id == ParameterIds::isLearning)
            continue;
        const auto found = restoredValues.find (id);
        auto* param = document->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        const float value = found != restoredValues.end() ? found->second : parameter->convertFrom0to1 (parameter->getValue());
        // Written as the parameter tree writes its own values, so a restored state saves back
        // the same bytes.
        param->setAttribute ("value", juce::var ((double) value).toString());
    }
    {
        auto* learn = document->createNewChildElement ("PARAM");
        auto* parameter = parameters.getParameter (ParameterIds::isLearning);
        learn->setAttribute ("id", ParameterIds::isLearning);
        learn->setAttribute ("value", juce::var ((double) parameter->convertFrom0to1 (parameter->getValue())).toString());
    }

    // The versions were read above; the parameter tree's root carries no attributes of its own.
    for (int i = document->getNumAttributes(); --i >= 0;)
        document->removeAttribute (document->getAttributeName (i));

    learnActive = false;
    raiseProfileGeneration();
    sourceApplySuppressed = true;
    try
    {
        parameters.replaceState (juce::ValueTree::fromXml (*document));
    }
    catch (const std::exception& e)
    {
        logDiagnostic (juce::String ("setStateInformation: replaceState exception: ") + e.what());
    }
    lastAppliedSource = juce::roundToInt (parameterValue (ParameterIds::iSource));

    if (applyQualityToEngines() && prepared.load())
    {
        prepareEngines (false);
        updateLatency();
    }

    sourceApplySuppressed = false;
    learnRequested = false;
    learnPending = false;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        pendingAbTreeFlag = false;
        applyRestoredAbTree (restoredAbTree);
    }
    else
    {
        pendingAbTree = restoredAbTree;
        pendingAbTreeFlag = true;
    }

    suspendProcessing (false);
}

void CalmoraAudioProcessor::applyRestoredAbTree (const juce::ValueTree& tree)
{
    // Kept as restored until the A/B slots take it over, so saving gives it back unchanged.
    savedAbTree = tree.isValid() && tree.hasType ("OrvoAB") ? tree.createCopy() : juce::ValueTree();
    parameterUndo.cancelGestures();
    refreshSavedAbTree();
}

juce::String CalmoraAudioProcessor::abTreeXml() const
{
    return savedAbTree.isValid() ? savedAbTree.toXmlString() : juce::String();
}

//==============================================================================
ResonanceMarks CalmoraAudioProcessor::getResonanceMarks() const
{
    const juce::ScopedLock lock (marksLock);
    return resonanceMarks;
}

void CalmoraAudioProcessor::setResonanceMarks (const ResonanceMarks& marks)
{
    const juce::ScopedLock lock (marksLock);
    resonanceMarks = marks;
}

juce::String CalmoraAudioProcessor::resonanceMarksXml() const
{
    const auto marks = getResonanceMarks().toXml();
    return marks != nullptr ? marks->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
}

//==============================================================================
void CalmoraAudioProcessor::setDspVersion (int version, bool carryProfile)
{
    juce::ignoreUnused (carryProfile); // carrying profiles across generations comes with the legacy engine
    if (version == dspVersion.load())
        return;

    if (prepared.load())
    {
        if (version == 1)
        {
            legacyEngineL.prepare (storedSampleRate);
            legacyEngineR.prepare (storedSampleRate);
        }
        else
        {
            prepareEngines (false);
        }
    }

    learnRequested = false;
    learnPending = false;
    learnActive = false;
    dspVersion = version;
    updateLatency();
}

void CalmoraAudioProcessor::raiseProfileGeneration()
{
    publishedProfileGeneration = ++profileGeneration;
}

EngineSnapshot CalmoraAudioProcessor::captureEngineSnapshot()
{
    EngineSnapshot snapshot;
    snapshot.dspVersion = dspVersion.load();
    snapshot.profileGeneration = publishedProfileGeneration.load();
    snapshot.rsCarried = rsCarried.load();

    for (int channel = 0; channel < 2; ++channel)
    {
        std::unique_ptr<juce::XmlElement> profile;
        if (snapshot.dspVersion == 1)
            profile = getLegacyEngine (channel).getProfileXml ("NoiseProfile");
        else if (getEngine (channel).profileReady.load())
            profile = getEngine (channel).getProfileXml ("NoiseProfile", 0);
        snapshot.profiles[channel] = std::shared_ptr<const juce::XmlElement> (std::move (profile));
    }
    return snapshot;
}

void CalmoraAudioProcessor::restoreEngineSnapshot (const EngineSnapshot& snapshot)
{
    {
        const juce::ScopedLock lock (stateLock);
        suspendProcessing (true);
        setDspVersion (snapshot.dspVersion, false);
        clearProfiles();
        for (int channel = 0; channel < 2; ++channel)
        {
            if (snapshot.profiles[channel] == nullptr)
                continue;
            if (snapshot.dspVersion == 1)
                getLegacyEngine (channel).restoreProfileXml (*snapshot.profiles[channel]);
            else
                getEngine (channel).restoreProfileXml (*snapshot.profiles[channel]);
        }
        suspendProcessing (false);
    }

    rsCarried = snapshot.rsCarried;
    profileGeneration = snapshot.profileGeneration;
    publishedProfileGeneration = snapshot.profileGeneration;
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void CalmoraAudioProcessor::clearProfiles()
{
    if (dspVersion.load() == 1)
    {
        legacyEngineL.clearProfile();
        legacyEngineR.clearProfile();
    }
    else
    {
        engineL.clearProfile();
        engineR.clearProfile();
    }
}
