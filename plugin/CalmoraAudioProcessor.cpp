/*
 * Runs audio through the engines, the equaliser and the output gain, then cross-fades to a copy of
 * the input, delayed by the engines' latency, when bypass is requested. The audio thread polls
 * parameter values every block, while a listener raises atomic flags or posts an asynchronous
 * update for changes that need more work. A timer does the rest: it releases the learn switch,
 * takes over restored A/B slots and closes undo steps. stateLock keeps preparation, quality
 * changes and undo apart from one another.
 */
#include "plugin/CalmoraAudioProcessor.h"

#include "instances/LiveInstanceCount.h"
#include "plugin/Diagnostics.h"
#include "plugin/EngineHost.h"
#include "plugin/ParameterLayout.h"

#include <cmath>

namespace
{
constexpr int timerIntervalMs = 33;
// At 48 kHz this gives a ramp of 960 samples, at 44.1 kHz one of 882.
constexpr double bypassFadeSeconds = 0.02;
// At or below this the output gain becomes exactly 0 instead of a tiny factor.
constexpr float silentGainDb = -100.0f;

} // namespace

// An identifier added here needs its own branch in parameterChanged, or it falls through to the
// last one and marks the equaliser's shape as changed.
const std::array<const char*, 17> CalmoraAudioProcessor::listenedParameterIds {
    ParameterIds::isLearning, ParameterIds::eq1Type, ParameterIds::eq1Freq, ParameterIds::eq1Gain, ParameterIds::eq1Q,
    ParameterIds::eq2Freq,    ParameterIds::eq2Gain, ParameterIds::eq2Q,    ParameterIds::eq3Freq, ParameterIds::eq3Gain,
    ParameterIds::eq3Q,       ParameterIds::eq4Type, ParameterIds::eq4Freq, ParameterIds::eq4Gain, ParameterIds::eq4Q,
    ParameterIds::source,     ParameterIds::quality
};

// The parameter tree gets no undo manager of its own; parameterUndo is given the step history's
// main one instead. The fingerprint callback uses members built after stepHistory, so it must not
// be called before construction is complete.
CalmoraAudioProcessor::CalmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      stepHistory ([this] { return stateFingerprint(); }),
      parameters (*this, nullptr, StateFormat::rootTag, ParameterLayout::create()),
      parameterUndo (parameters, stepHistory.getMainUndoManager(), { ParameterIds::isLearning, ParameterIds::hostBypass },
                     [this]
                     {
                         // Closing first keeps earlier changes out of the step opened next.
                         commitStep();
                         stepHistory.beginStep ({});
                     }),
      parameterReader (parameters), engines (std::make_unique<EngineHost>())
{
    for (auto* id : listenedParameterIds)
        parameters.addParameterListener (id, this);

    const int initialLatency = engines->latency();
    // The capacity depends on the sample rate and is set before the length that has to fit into
    // it.
    dryDelay.setCapacity (EngineHost::dryDelayCapacity (storedSampleRate));
    dryDelay.setDelayLength (initialLatency);
    setLatencySamples (initialLatency);
    reportedLatency = initialLatency;

    // Usable before the first prepare, as some hosts process without one.
    dryBuffer.setSize (2, storedBlockSize);

    ++orvo::net::liveInstanceCount;
    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (ParameterIds::hostBypass));
    jassert (bypassParameter != nullptr);
    // Gives a save made before the first step a slot tree to write.
    abStore.refreshSavedTree();
    startTimer (timerIntervalMs);
}

CalmoraAudioProcessor::~CalmoraAudioProcessor()
{
    // The base classes would stop these callbacks too, but only after the members they use are
    // gone.
    stopTimer();
    cancelPendingUpdate();
    for (auto* id : listenedParameterIds)
        parameters.removeParameterListener (id, this);
    --orvo::net::liveInstanceCount;
}

//==============================================================================
bool CalmoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    // Input and output must match: mono to mono or stereo to stereo, so mono in with stereo out is
    // refused.
    return layouts.getMainInputChannelSet() == output;
}

void CalmoraAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::ScopedLock lock (stateLock);

    storedSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    storedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);

    // The quality goes in before the engines are prepared, so that they and the latency read
    // further down already reflect it.
    engines->applyQuality (highQualityRequested());
    engines->prepare (storedSampleRate, EngineStageSettings::read (parameterReader));

    // Earlier changes are covered by the settings read on the next line. Clearing the flag before
    // that read leaves a change that lands in between marked for the next block.
    equaliserShapeChanged = false;
    equaliser.prepare (storedSampleRate, EqualiserSettings::read (parameterReader));

    dryDelay.setCapacity (EngineHost::dryDelayCapacity (storedSampleRate));
    dryBuffer.setSize (2, storedBlockSize);
    dryBuffer.clear();

    bypassMix.reset (static_cast<int> (std::floor (storedSampleRate * bypassFadeSeconds)));
    // Starts at the requested state, so playback does not open with a fade.
    bypassMix.setCurrentAndTargetValue (bypassRequested() ? 1.0f : 0.0f);

    // Must come before the next line, which uses the reportedLatency it brings up to date.
    updateLatency();
    dryDelay.setDelayLength (reportedLatency); // fresh, zeroed lines aligned with the fresh engines
    // From here on applyQualityChange prepares the engines again itself; before this it only
    // stores the quality.
    prepared = true;

    // The LV2 client prepares once, right after instantiation, when its host knows no value yet.
    announceParameterValuesToLv2Host();
}

void CalmoraAudioProcessor::releaseResources()
{
    engines->release();
    equaliser.reset();
}

void CalmoraAudioProcessor::updateLatency()
{
    const int latency = engines->latency();

    // The delay line and the host are checked separately, so an unchanged latency neither disturbs
    // the dry audio already held nor notifies the host again.
    if (latency != dryDelay.getDelayLength())
        dryDelay.setDelayLength (latency);

    if (latency != reportedLatency)
    {
        reportedLatency = latency;
        setLatencySamples (latency);
    }
}

//==============================================================================
void CalmoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Read once, so the fade and the engines agree on the bypass state for the whole block.
    const bool bypassed = bypassRequested();
    bypassMix.setTargetValue (bypassed ? 1.0f : 0.0f);

    replaceNonFinite (buffer, buffer.getNumChannels());
    // Has to run before the engines, which overwrite the buffer in place.
    feedDryDelay (buffer);
    engines->process (buffer, EngineStageSettings::read (parameterReader), bypassed, isNonRealtime(), getTotalNumInputChannels());
    applyEqualiser (buffer);
    applyOutputGain (buffer);
    // Comes last, so the dry signal gets neither equaliser nor output gain.
    crossFadeToDry (buffer);
}

void CalmoraAudioProcessor::feedDryDelay (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();

    // Grows only when a host sends a block longer than it announced.
    if (dryBuffer.getNumSamples() < numSamples)
        growDryBuffer (numSamples);

    // Channels beyond DryDelay::maxChannels get no dry copy; the cross-fade leaves them alone and
    // processBlockBypassed silences them.
    const int dryChannels = juce::jmin (buffer.getNumChannels(), DryDelay::maxChannels);
    dryDelay.process (buffer.getArrayOfReadPointers(), dryBuffer.getArrayOfWritePointers(), dryChannels, numSamples);
}

void CalmoraAudioProcessor::applyEqualiser (juce::AudioBuffer<float>& buffer) noexcept
{
    // Cleared before the parameters are read, so a change landing in between is designed in
    // the next block rather than lost.
    const bool shapeChanged = equaliserShapeChanged.exchange (false);
    const auto settings = EqualiserSettings::read (parameterReader);
    if (shapeChanged)
        equaliser.setShape (settings);
    equaliser.process (buffer, settings);
}

void CalmoraAudioProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer) noexcept
{
    const float gainDb = OutputStageSettings::read (parameterReader).gainDb;
    // For example, -6 dB gives 10^(-0.3), about 0.501, and 0 dB gives exactly 1, which skips the
    // multiplication.
    const float gain = gainDb > silentGainDb ? std::pow (10.0f, gainDb / 20.0f) : 0.0f;
    if (gain == 1.0f)
        return;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (channel), gain, buffer.getNumSamples());
}

void CalmoraAudioProcessor::crossFadeToDry (juce::AudioBuffer<float>& buffer) noexcept
{
    // A mix of 0 is fully processed and 1 fully dry. Only a ramp settled at 0 may skip the loop:
    // settled at 1, the dry signal still has to replace the output.
    if (! bypassMix.isSmoothing() && bypassMix.getCurrentValue() <= 0.0f)
        return;

    const int fadeChannels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels(), DryDelay::maxChannels);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Advanced once per sample, outside the channel loop, so all channels share one mix and
        // the ramp keeps its length. A quarter of the way into a fade to bypass, m is 0.25 and the
        // output is 0.25 dry plus 0.75 processed.
        const float m = bypassMix.getNextValue();
        for (int channel = 0; channel < fadeChannels; ++channel)
        {
            float* out = buffer.getWritePointer (channel);
            out[i] = m * dryBuffer.getSample (channel, i) + (1.0f - m) * out[i];
        }
    }
}

void CalmoraAudioProcessor::replaceNonFinite (juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    // NaN or infinity would poison the engines' and filters' memory; such samples count as 0.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

void CalmoraAudioProcessor::growDryBuffer (int numSamples) noexcept
{
    // Hosts may exceed the block size they announced; this is the one allocation the audio
    // path allows itself.
    RQ5_REALTIME_EXEMPT_SCOPE;
    // Keeps the existing content and reuses the memory if it is large enough. The added samples
    // stay uninitialised, because feedDryDelay fills the channels in use straight afterwards.
    dryBuffer.setSize (2, numSamples, true, false, true);
}

void CalmoraAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int dryChannels = juce::jmin (numChannels, DryDelay::maxChannels);

    replaceNonFinite (buffer, dryChannels);
    feedDryDelay (buffer);

    const int copyChannels = juce::jmin (numChannels, dryBuffer.getNumChannels(), DryDelay::maxChannels);
    for (int channel = 0; channel < copyChannels; ++channel)
    {
        if (dryBuffer.hasBeenCleared())
            buffer.clear (channel, 0, numSamples);
        else
            buffer.copyFrom (channel, 0, dryBuffer, channel, 0, numSamples);
    }

    // Leaves the mix fully dry, so when processBlock takes over with bypass off it fades to the
    // processed signal instead of jumping.
    bypassMix.setCurrentAndTargetValue (1.0f);
    engines->markBypassed();

    // These channels have no delayed copy; left alone, they would pass their input through without
    // the latency delay.
    for (int channel = copyChannels; channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);
}

//==============================================================================
void CalmoraAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The listener runs on whichever thread changed the value, possibly the audio thread, so the
    // branches here only leave requests for later.
    if (parameterID == ParameterIds::source || parameterID == ParameterIds::quality)
    {
        triggerAsyncUpdate();
    }
    else if (parameterID == ParameterIds::isLearning)
    {
        // Only switching on counts. The switch works like a push button: timerCallback turns it
        // off again, and that second notification ends here without effect.
        if (newValue > 0.5f)
        {
            engines->requestLearn();
            learnSwitchReset = true;
        }
    }
    else
    {
        // The other identifiers listened to shape the equaliser's bands.
        equaliserShapeChanged = true;
    }
}

void CalmoraAudioProcessor::handleAsyncUpdate()
{
    if (sourceApplySuppressed.load())
        return;
    // The update does not say whether source or quality triggered it, so both are looked at;
    // applyQualityChange returns at once if the quality is already in place.
    applySourceChange();
    applyQualityChange();
}

void CalmoraAudioProcessor::applyQualityChange()
{
    const bool highQuality = highQualityRequested();
    if (! engines->qualityDiffers (highQuality))
        return;

    // The audio thread reads the tunables every block: they change only while it is kept out.
    const juce::ScopedLock lock (stateLock);
    // Waits for a block in progress to finish, as JUCE takes its callback lock here. stateLock is
    // already held at this point, so code taking both must keep that order.
    suspendProcessing (true);
    // applyQuality stands first so that the choice is stored even before the first prepare.
    // Preparing the engines again can change their latency, hence the update.
    if (engines->applyQuality (highQuality) && prepared.load())
    {
        engines->prepareSecondGenerationAgain();
        updateLatency();
    }
    suspendProcessing (false);
}

void CalmoraAudioProcessor::timerCallback()
{
    if (learnSwitchReset.exchange (false))
    {
        auto* learnSwitch = parameters.getParameter (ParameterIds::isLearning);
        // Checked again because the switch may have been turned off since the flag was raised.
        if (learnSwitch != nullptr && learnSwitch->getValue() > 0.5f)
        {
            learnSwitch->beginChangeGesture();
            learnSwitch->setValueNotifyingHost (0.0f);
            learnSwitch->endChangeGesture();
        }
    }

    parameterUndo.timerCallback();

    // A state restored on another thread hands its A/B element over here.
    if (abStore.isRestoredTreePending())
    {
        const juce::ScopedLock lock (stateLock);
        juce::ValueTree restored;
        // The flag was tested without the lock, so the answer given under the lock decides.
        if (abStore.takeRestoredTree (restored))
            applyRestoredTree (restored);
    }

    runLearnTracking();

    // A finished edit becomes an undoable step within one tick; an open drag keeps its step open.
    if (parameterUndo.getNumOpenGestures() == 0)
        commitStep();
}

//==============================================================================
void CalmoraAudioProcessor::commitStep()
{
    // Most ticks find nothing to commit and leave here without taking the lock. Actions recorded
    // without an open step still go on to be closed.
    if (! stepHistory.isStepOpen() && stepHistory.getMainUndoManager().getNumActionsInCurrentTransaction() == 0)
        return;

    const juce::ScopedLock lock (stateLock);
    stepHistory.closeStep();
    abStore.refreshSavedTree();
}

bool CalmoraAudioProcessor::undoOrRedo (bool isUndo)
{
    // A running learn or slots still waiting from a restored state would collide with the values
    // an undo brings back.
    if (isLearnBusy() || isAbTreePending())
        return false;

    const juce::ScopedLock lock (stateLock);
    juce::ignoreUnused (parameters.copyState()); // flushes parameter values into the tree
    commitStep();

    // Asked after the commit, since closing an unfinished edit can itself supply the step to undo.
    if (! (isUndo ? stepHistory.canUndo() : stepHistory.canRedo()))
        return false;

    // Done on both sides of the undo, so that neither a gesture left from before nor one arising
    // from the values it writes carries on as a user edit.
    parameterUndo.cancelGestures();
    const bool done = isUndo ? stepHistory.undo() : stepHistory.redo();
    parameterUndo.cancelGestures();
    stepHistory.markNoStepOpen();
    // A source value changed by the undo also reaches parameterChanged and triggers an
    // asynchronous update, so it is recorded here as already applied.
    lastAppliedSource = juce::roundToInt (parameterReader[ParameterIds::Index::source]);
    abStore.refreshSavedTree();
    // A learn pressed for but not started yet starts from what this brought back: undoing it
    // must return there, not to the profiles this step had just taken away.
    if (snapshotHeld && ! learnActive.load())
        preLearnSnapshot = captureEngineSnapshot();
    return done;
}

juce::String CalmoraAudioProcessor::stateFingerprint()
{
    juce::String fingerprint;
    fingerprint.preallocateBytes (2048);

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        // Neither counts as an edit, so a step that moved only these compares as unchanged.
        if (id == ParameterIds::hostBypass || id == ParameterIds::isLearning)
            continue;
        // The normalised value with nine decimals, so a centred parameter ends in "=0.500000000;".
        fingerprint << id << "=" << juce::String (ranged->getValue(), 9) << ";";
    }

    // State outside the parameters. Learned profiles enter only through their published generation
    // number, so a changed profile shows up only once that number changes.
    fingerprint << "|ver=" << engines->getDspVersion() << "|rc=" << (rsCarried.load() ? 1 : 0)
                << "|pf=" << publishedProfileGeneration.load() << "|marks=" << resonanceMarksXml()
                << "|ab=" << abStore.fingerprintText();

    // PARAM children are left out because their values are already listed above. Sorting the rest
    // keeps a mere change of child order from looking like an edit.
    juce::StringArray extraChildren;
    for (const auto& child : parameters.state)
        if (! child.hasType ("PARAM"))
            extraChildren.add (child.toXmlString());
    extraChildren.sort (false);
    fingerprint << "|state=" << extraChildren.joinIntoString ("\n");
    return fingerprint;
}

//==============================================================================
juce::AudioProcessorEditor* CalmoraAudioProcessor::createEditor()
{
    // The caller takes ownership of the editor on both paths, as JUCE expects of createEditor.
    if (editorFactory != nullptr)
        return editorFactory (*this);
    return new juce::GenericAudioProcessorEditor (*this);
}
