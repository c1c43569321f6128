#include "plugin/CalmoraAudioProcessor.h"

#include "plugin/Diagnostics.h"

#include "plugin/LatencyRule.h"
#include "plugin/ParameterLayout.h"
#include "services/LiveInstanceCount.h"

#include <cmath>

namespace
{
constexpr int timerIntervalMs = 33;
constexpr double bypassFadeSeconds = 0.02;
constexpr float silentGainDb = -100.0f;

} // namespace

const std::array<const char*, 17> CalmoraAudioProcessor::listenedParameterIds {
    ParameterIds::isLearning,
    ParameterIds::eq1Type, ParameterIds::eq1Freq, ParameterIds::eq1Gain, ParameterIds::eq1Q,
    ParameterIds::eq2Freq, ParameterIds::eq2Gain, ParameterIds::eq2Q,
    ParameterIds::eq3Freq, ParameterIds::eq3Gain, ParameterIds::eq3Q,
    ParameterIds::eq4Type, ParameterIds::eq4Freq, ParameterIds::eq4Gain, ParameterIds::eq4Q,
    ParameterIds::source, ParameterIds::quality
};

CalmoraAudioProcessor::CalmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      stepHistory ([this] { return stateFingerprint(); }),
      parameters (*this, nullptr, ParameterLayout::stateType, ParameterLayout::create()),
      parameterUndo (parameters, stepHistory.getMainUndoManager(), { ParameterIds::isLearning, ParameterIds::hostBypass },
                     [this]
                     {
                         commitStep();
                         stepHistory.beginStep ({});
                     })
{
    for (int i = 0; i < ParameterIds::count; ++i)
    {
        cachedValues[(size_t) i] = parameters.getRawParameterValue (ParameterIds::all[i]);
        jassert (cachedValues[(size_t) i] != nullptr);
    }

    for (auto* id : listenedParameterIds)
        parameters.addParameterListener (id, this);

    const int initialLatency = activeEngineLatency();
    dryDelay.setCapacity (LatencyRule::dryDelayCapacity (storedSampleRate));
    dryDelay.setDelayLength (initialLatency);
    setLatencySamples (initialLatency);
    reportedLatency = initialLatency;

    // Usable before the first prepare, as some hosts process without one.
    outputGain.prepare ({ storedSampleRate, (juce::uint32) storedBlockSize, 2 });
    outputGain.setRampDurationSeconds (0.0);
    dryBuffer.setSize (2, storedBlockSize);

    ++orvo::net::liveInstanceCount;
    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (ParameterIds::hostBypass));
    jassert (bypassParameter != nullptr);
    startTimer (timerIntervalMs);
}

CalmoraAudioProcessor::~CalmoraAudioProcessor()
{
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
    return layouts.getMainInputChannelSet() == output;
}

void CalmoraAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::ScopedLock lock (stateLock);

    storedSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    storedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);

    applyQualityToEngines();
    prepareEngines (true);

    outputGain.prepare ({ storedSampleRate, (juce::uint32) storedBlockSize, 2 });
    outputGain.setRampDurationSeconds (0.0);
    outputGain.setGainLinear (1.0f);

    // One value per block, ramped over 20 ms so that switching noise reduction never clicks.
    const int smootherSteps = static_cast<int> (std::floor (storedSampleRate * 0.02));
    auto resetSmoother = [smootherSteps] (auto& smoother, float value)
    {
        smoother.reset (smootherSteps);
        smoother.setCurrentAndTargetValue (value);
    };
    resetSmoother (amountSmoother, parameterValue (ParameterIds::iCalmoAmount));
    resetSmoother (legacyResonanceAmountSmoother, parameterValue (ParameterIds::iResoAmount));
    resetSmoother (resonanceDepthSmoother, parameterValue (ParameterIds::iRsDepth));

    dryDelay.setCapacity (LatencyRule::dryDelayCapacity (storedSampleRate));
    dryBuffer.setSize (2, storedBlockSize);
    dryBuffer.clear();

    const bool bypassed = parameterValue (ParameterIds::iHostBypass) > 0.5f;
    bypassMix.reset (static_cast<int> (std::floor (storedSampleRate * bypassFadeSeconds)));
    bypassMix.setCurrentAndTargetValue (bypassed ? 1.0f : 0.0f);

    updateEqCoefficients();
    eqDirty = false;
    updateLatency();
    dryDelay.setDelayLength (reportedLatency); // fresh, zeroed lines aligned with the fresh engines
    prepared = true;
}

void CalmoraAudioProcessor::prepareEngines (bool includeLegacy)
{
    if (includeLegacy)
    {
        legacyEngineL.prepare (storedSampleRate);
        legacyEngineR.prepare (storedSampleRate);
    }

    for (auto* engine : { &engineL, &engineR })
    {
        try
        {
            engine->prepare (storedSampleRate);
        }
        catch (const std::exception& e)
        {
            // The engine then passes audio through unchanged; the host must not see an exception.
            logDiagnostic (juce::String ("prepareToPlay: ") + e.what());
        }
    }
}

bool CalmoraAudioProcessor::applyQualityToEngines()
{
    const float hq = highQualityRequested() ? 1.0f : 0.0f;
    if (engineL.getTunables().hq == hq && engineR.getTunables().hq == hq)
        return false;
    engineL.setTunable ("hq", hq);
    engineR.setTunable ("hq", hq);
    return true;
}

void CalmoraAudioProcessor::releaseResources()
{
    legacyEngineL.reset();
    legacyEngineR.reset();
    engineL.reset();
    engineR.reset();
}

int CalmoraAudioProcessor::activeEngineLatency() const noexcept
{
    return dspVersion.load() == 1 ? LatencyRule::legacyLatency : engineL.getLatencySamples();
}

void CalmoraAudioProcessor::updateLatency()
{
    const int latency = activeEngineLatency();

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

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int dryChannels = juce::jmin (numChannels, DryDelay::maxChannels);

    replaceNonFinite (buffer, numChannels);

    const bool bypassed = parameterValue (ParameterIds::iHostBypass) > 0.5f;

    // Grows only when a host sends a block longer than it announced.
    if (dryBuffer.getNumSamples() < numSamples)
        growDryBuffer (numSamples);
    dryDelay.process (buffer.getArrayOfReadPointers(), dryBuffer.getArrayOfWritePointers(), dryChannels, numSamples);

    bypassMix.setTargetValue (bypassed ? 1.0f : 0.0f);

    if (eqDirty.exchange (false))
        updateEqCoefficients();

    runEngineStage (buffer, bypassed);

    const float gainDb = parameterValue (ParameterIds::iOutputGain);
    outputGain.setGainLinear (gainDb > silentGainDb ? std::pow (10.0f, gainDb / 20.0f) : 0.0f);
    juce::dsp::AudioBlock<float> block (buffer);
    outputGain.process (juce::dsp::ProcessContextReplacing<float> (block));

    if (bypassMix.isSmoothing() || bypassMix.getCurrentValue() > 0.0f)
    {
        const int fadeChannels = juce::jmin (numChannels, dryBuffer.getNumChannels(), DryDelay::maxChannels);
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = bypassMix.getNextValue();
            for (int channel = 0; channel < fadeChannels; ++channel)
            {
                float* out = buffer.getWritePointer (channel);
                out[i] = m * dryBuffer.getSample (channel, i) + (1.0f - m) * out[i];
            }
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
    dryBuffer.setSize (2, numSamples, true, false, true);
}

void CalmoraAudioProcessor::runEngineStage (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    using namespace ParameterIds;
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int version = dspVersion.load();

    startRequestedLearn (buffer, bypassed);

    amountSmoother.setTargetValue (parameterValue (iCalmoAmount));
    const float amount = amountSmoother.skip (numSamples);
    resonanceDepthSmoother.setTargetValue (parameterValue (iRsDepth));
    const float depth = resonanceDepthSmoother.skip (numSamples);
    legacyResonanceAmountSmoother.setTargetValue (parameterValue (iResoAmount));
    const float legacyResonanceAmount = legacyResonanceAmountSmoother.skip (numSamples);
    const float noiseAmount = parameterValue (iNrEnabled) > 0.5f ? amount : 0.0f;

    for (auto* legacy : { &legacyEngineL, &legacyEngineR })
    {
        legacy->resonanceEnabled.store (parameterValue (iResoEnabled) > 0.5f);
        legacy->resonanceAmount.store (legacyResonanceAmount);
        legacy->resonanceLowHz.store (parameterValue (iResoLowFreq));
        legacy->resonanceHighHz.store (parameterValue (iResoHighFreq));
    }

    ResonanceSettings resonance;
    resonance.on = parameterValue (iRsOn) > 0.5f;
    resonance.depthDb = depth;
    resonance.focusPercent = parameterValue (iRsFocus);
    resonance.sharpnessPercent = parameterValue (iRsSharp);
    resonance.thresholdDb = parameterValue (iRsThresh);
    resonance.attackMs = parameterValue (iRsAttack);
    resonance.releaseMs = parameterValue (iRsRelease);
    resonance.lowHz = parameterValue (iRsLow);
    resonance.highHz = parameterValue (iRsHigh);
    const Index bands[] = { iRsBand1, iRsBand2, iRsBand3, iRsBand4, iRsBand5 };
    for (int i = 0; i < 5; ++i)
        resonance.bandPercent[i] = parameterValue (bands[i]);
    resonance.stereoMode = juce::roundToInt (parameterValue (iRsStereo));

    const FloorSettings floor { parameterValue (iNrFloor), parameterValue (iNrAdaptOn) > 0.5f, parameterValue (iNrAdapt) };

    const bool offline = isNonRealtime();
    const bool linked = numChannels >= 2 && version == 2;
    for (auto* engine : { &engineL, &engineR })
    {
        engine->setResonanceSettings (resonance);
        engine->setFloorSettings (floor);
        engine->nonRealtime.store (offline);
        engine->bypassedFlag.store (false);
    }
    engineL.partnerEngine.store (linked ? &engineR : nullptr);
    engineR.partnerEngine.store (linked ? &engineL : nullptr);

    if (numChannels < 1 || numSamples < 1)
        return;

    float* left = buffer.getWritePointer (0);
    if (version == 1)
    {
        legacyEngineL.process (left, numSamples, noiseAmount);
        if (numChannels >= 2)
            legacyEngineR.process (buffer.getWritePointer (1), numSamples, noiseAmount);
    }
    else if (numChannels >= 2)
    {
        NoiseReducerV2::processStereoBlock (engineL, engineR, left, numSamples, buffer.getWritePointer (1), numSamples,
                                            noiseAmount);
        // Both channels agree on learn progress and outcome, so they finish in the same block.
        NoiseReducerV2::reconcileLinkedPairLearn (engineL, engineR);
    }
    else
    {
        engineL.analyseBlock (left, numSamples, noiseAmount);
        engineL.processBlock (left, numSamples, noiseAmount);
    }
}

void CalmoraAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int dryChannels = juce::jmin (numChannels, DryDelay::maxChannels);

    replaceNonFinite (buffer, dryChannels);

    if (dryBuffer.getNumSamples() < numSamples)
        growDryBuffer (numSamples);
    dryDelay.process (buffer.getArrayOfReadPointers(), dryBuffer.getArrayOfWritePointers(), dryChannels, numSamples);

    const int copyChannels = juce::jmin (numChannels, dryBuffer.getNumChannels(), DryDelay::maxChannels);
    for (int channel = 0; channel < copyChannels; ++channel)
    {
        if (dryBuffer.hasBeenCleared())
            buffer.clear (channel, 0, numSamples);
        else
            buffer.copyFrom (channel, 0, dryBuffer, channel, 0, numSamples);
    }

    bypassMix.setCurrentAndTargetValue (1.0f);
    engineL.bypassedFlag.store (true);
    engineR.bypassedFlag.store (true);

    for (int channel = copyChannels; channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);
}

//==============================================================================
void CalmoraAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == ParameterIds::source || parameterID == ParameterIds::quality)
    {
        triggerAsyncUpdate();
    }
    else if (parameterID == ParameterIds::isLearning)
    {
        if (newValue > 0.5f)
        {
            learnRequested = true;
            learnSwitchReset = true;
        }
    }
    else
    {
        eqDirty = true;
    }
}

void CalmoraAudioProcessor::handleAsyncUpdate()
{
    if (sourceApplySuppressed.load())
        return;
    applySourceChange();
    applyQualityChange();
}

void CalmoraAudioProcessor::applyQualityChange()
{
    if (! applyQualityToEngines() || ! prepared.load())
        return;

    const juce::ScopedLock lock (stateLock);
    suspendProcessing (true);

    // A learn cannot survive a new FFT size; preparing the engines stops it.
    learnRequested = false;
    learnPending = false;
    prepareEngines (false);
    updateLatency();

    suspendProcessing (false);
}

void CalmoraAudioProcessor::timerCallback()
{
    if (learnSwitchReset.exchange (false))
    {
        auto* learnSwitch = parameters.getParameter (ParameterIds::isLearning);
        if (learnSwitch != nullptr && learnSwitch->getValue() > 0.5f)
        {
            learnSwitch->beginChangeGesture();
            learnSwitch->setValueNotifyingHost (0.0f);
            learnSwitch->endChangeGesture();
        }
    }

    parameterUndo.timerCallback();

    // A state restored on another thread hands its A/B element over here.
    if (pendingAbTreeFlag.load())
    {
        const juce::ScopedLock lock (stateLock);
        if (pendingAbTreeFlag.exchange (false))
            applyRestoredAbTree (pendingAbTree);
    }

    runLearnTracking();

    // A finished edit becomes an undoable step within one tick; an open drag keeps its step open.
    if (parameterUndo.getNumOpenGestures() == 0)
        commitStep();
}

//==============================================================================
void CalmoraAudioProcessor::commitStep()
{
    if (! stepHistory.isStepOpen() && stepHistory.getMainUndoManager().getNumActionsInCurrentTransaction() == 0)
        return;

    const juce::ScopedLock lock (stateLock);
    stepHistory.closeStep();
    refreshSavedAbTree();
}

bool CalmoraAudioProcessor::undoOrRedo (bool isUndo)
{
    if (isLearnBusy() || isAbTreePending())
        return false;

    const juce::ScopedLock lock (stateLock);
    juce::ignoreUnused (parameters.copyState()); // flushes parameter values into the tree
    commitStep();

    if (! (isUndo ? stepHistory.canUndo() : stepHistory.canRedo()))
        return false;

    parameterUndo.cancelGestures();
    const bool done = isUndo ? stepHistory.undo() : stepHistory.redo();
    parameterUndo.cancelGestures();
    stepHistory.markNoStepOpen();
    lastAppliedSource = juce::roundToInt (parameterValue (ParameterIds::iSource));
    refreshSavedAbTree();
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
        if (id == ParameterIds::hostBypass || id == ParameterIds::isLearning)
            continue;
        fingerprint << id << "=" << juce::String (ranged->getValue(), 9) << ";";
    }

    fingerprint << "|ver=" << dspVersion.load()
                << "|rc=" << (rsCarried.load() ? 1 : 0)
                << "|pf=" << publishedProfileGeneration.load()
                << "|marks=" << resonanceMarksXml()
                << "|ab=" << abTreeXml();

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
    return new juce::GenericAudioProcessorEditor (*this);
}

//==============================================================================
// The factory entry point every plug-in format wrapper calls.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CalmoraAudioProcessor();
}
