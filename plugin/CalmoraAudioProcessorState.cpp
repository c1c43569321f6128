// The plug-in state the host stores in its project, and engine snapshots.
#include "plugin/CalmoraAudioProcessor.h"

#include "plugin/Diagnostics.h"
#include "plugin/EngineHost.h"

#include "plugin/StateFormat.h"

//==============================================================================
void CalmoraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Engine version, profiles and A/B slots must belong together in the saved document, so no
    // restore or engine switch may run in between.
    const juce::ScopedLock lock (stateLock);

    auto document = parameters.copyState().createXml();
    if (document == nullptr)
        return;

    StateFormat::removeLearnSwitch (*document);
    StateFormat::writeHeader (*document, engines->getDspVersion(), rsCarried.load());
    // Has to run before the profile, marks and A/B children are added below, or it could strip
    // them again.
    StateFormat::removeSpecialChildren (*document);

    // The tag names both version and channel, so a restore finds just the profiles of the version
    // in the header. A second-generation channel without a profile adds no element.
    for (int channel = 0; channel < 2; ++channel)
        if (auto profile = engines->profileElement (channel, StateFormat::profileTag (engines->getDspVersion(), channel)))
            document->addChildElement (profile.release());

    if (auto marks = getResonanceMarks().toXml())
        document->addChildElement (marks.release());

    const auto abTree = abStore.treeForSave();
    if (abTree.isValid())
        if (auto ab = abTree.createXml())
            document->addChildElement (ab.release());

    copyXmlToBinary (*document, destData);
}

void CalmoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The host's call returns nothing, so the result is dropped here; a refusal of the whole state
    // has been logged by then.
    restoreState (data, sizeInBytes);
    announceParameterValuesToLv2Host();
}

void CalmoraAudioProcessor::announceParameterValuesToLv2Host()
{
    // JUCE's LV2 client sends the host a parameter's value (patch:Set on the notify port) only
    // when the value changes, so a host would never learn the values left at their defaults or
    // unchanged by a restore, and would show its own idea of them. Every parameter's value is
    // sent with the next block instead. Hosts of the other formats ask for values themselves.
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

// Everything that can refuse the document is tested before the lock is taken, so a refused state
// leaves the processor as it was. From there on the restore runs to its end: a refused profile or
// a failing replaceState is noted in the result, but the remaining steps still follow.
CalmoraAudioProcessor::StateRestoreResult CalmoraAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    StateRestoreResult result;
    auto refuse = [&result] (const juce::String& message)
    {
        logDiagnostic (message);
        result.refusal = message;
        return result;
    };

    if (data == nullptr || sizeInBytes <= 0)
        return refuse ("setStateInformation: invalid input (null or zero size)");

    std::unique_ptr<juce::XmlElement> document;
    try
    {
        // If this test fails, document stays null and the root tag test below refuses the state.
        if (StateFormat::containerTextIsSafe (data, sizeInBytes))
            document = getXmlFromBinary (data, sizeInBytes);
    }
    catch (const std::exception& e)
    {
        return refuse (juce::String ("setStateInformation: XML parse exception: ") + e.what());
    }

    if (document == nullptr || document->getTagName() != StateFormat::rootTag)
        return refuse ("setStateInformation: invalid XML root tag");

    const auto verdict = StateFormat::checkVersion (*document);
    if (! verdict.restore)
        return refuse (verdict.message);
    if (verdict.message.isNotEmpty())
        logDiagnostic (verdict.message);

    StateFormat::removeBinaryAttributes (*document);

    const juce::ScopedLock lock (stateLock);
    suspendProcessing (true);

    // The version comes first because clearing and restoring profiles act on the active
    // generation. Nothing is carried over, as the document brings its own profiles.
    const int version = StateFormat::dspVersionOf (*document);
    setDspVersion (version, false);
    rsCarried = StateFormat::rsCarriedOf (*document);

    // A missing element leaves that channel without a profile; the other generation's are ignored.
    clearProfiles();
    for (int channel = 0; channel < 2; ++channel)
        if (auto* profile = document->getChildByName (StateFormat::profileTag (version, channel)))
        {
            const auto refusal = engines->restoreProfile (channel, *profile).refusal;
            if (refusal.isNotEmpty())
                result.profileRefusals.add (refusal);
        }

    // Set even when the element is absent, so marks of the previous state do not stay behind.
    setResonanceMarks (ResonanceMarks::fromXml (document->getChildByName (StateFormat::marksTag)));

    // Has to be read before keepOnlyParameters strips the document; without the element the tree
    // stays invalid and is passed on like that.
    juce::ValueTree restoredAbTree;
    if (auto* ab = document->getChildByName (StateFormat::abTag))
        restoredAbTree = juce::ValueTree::fromXml (*ab);

    StateFormat::keepOnlyParameters (*document, parameters);

    // With this cleared, the next tick of runLearnTracking does not take idle engines for the end
    // of a learn and record an undo step over the restored state.
    learnActive = false;
    raiseProfileGeneration();
    sourceApplySuppressed = true;
    try
    {
        parameters.replaceState (juce::ValueTree::fromXml (*document));
    }
    catch (const std::exception& e)
    {
        result.refusal = juce::String ("setStateInformation: replaceState exception: ") + e.what();
        logDiagnostic (result.refusal);
    }
    // The restored floor settings must stand. With a restored source of 2, a later
    // applySourceChange finds 2 on both sides and returns without applying a preset.
    lastAppliedSource = juce::roundToInt (parameterReader[ParameterIds::Index::source]);

    // Must follow replaceState, so that the restored quality is the one read. applyQuality is
    // called first in the test, so the engines take the setting even before they are prepared; the
    // FFT work and the latency update are needed only afterwards.
    if (engines->applyQuality (highQualityRequested()) && prepared.load())
    {
        engines->prepareSecondGenerationAgain();
        updateLatency();
    }

    sourceApplySuppressed = false;
    // A learn requested or armed before the restore would replace the profiles just loaded.
    engines->cancelLearnRequests();

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // A tree an earlier restore left for the timer is superseded by this one.
        juce::ValueTree superseded;
        abStore.takeRestoredTree (superseded);
        applyRestoredTree (restoredAbTree);
    }
    else
        abStore.holdRestoredTree (restoredAbTree);

    suspendProcessing (false);
    return result;
}

//==============================================================================
ResonanceMarks CalmoraAudioProcessor::getResonanceMarks() const
{
    return engines->getResonanceMarks();
}

void CalmoraAudioProcessor::setResonanceMarks (const ResonanceMarks& marks)
{
    engines->setResonanceMarks (marks);
}

juce::String CalmoraAudioProcessor::resonanceMarksXml() const
{
    const auto marks = getResonanceMarks().toXml();
    return marks != nullptr ? marks->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
}

//==============================================================================
void CalmoraAudioProcessor::raiseProfileGeneration()
{
    // The snapshots carry this number: a step that raises it from 4 to 5 reads 4 again after undo
    // and 5 after redo, so the number always goes with its profiles.
    publishedProfileGeneration = ++profileGeneration;
}

EngineSnapshot CalmoraAudioProcessor::captureEngineSnapshot()
{
    EngineSnapshot snapshot = engines->captureSnapshot();
    snapshot.profileGeneration = publishedProfileGeneration.load();
    snapshot.rsCarried = rsCarried.load();
    return snapshot;
}

void CalmoraAudioProcessor::restoreEngineSnapshot (const EngineSnapshot& snapshot)
{
    {
        const juce::ScopedLock lock (stateLock);
        suspendProcessing (true);
        // Compared before restoreSnapshot, which sets the engines to the snapshot's version and
        // would hide the difference.
        const bool versionChanges = snapshot.dspVersion != engines->getDspVersion();
        engines->restoreSnapshot (snapshot);
        if (versionChanges)
        {
            learnActive = false;
            updateLatency();
        }
        suspendProcessing (false);
    }

    rsCarried = snapshot.rsCarried;
    profileGeneration = snapshot.profileGeneration;
    publishedProfileGeneration = snapshot.profileGeneration;
    // Profiles are no parameters, so the host hears of their change only through this call.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

// Clears the active generation only; profiles in the idle engines stay.
void CalmoraAudioProcessor::clearProfiles()
{
    engines->clearProfiles();
}
