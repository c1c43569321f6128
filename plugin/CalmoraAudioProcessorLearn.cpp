// Learn control: requesting, starting and tracking a learn, and recording it as one undo step.
#include "plugin/CalmoraAudioProcessor.h"

#include "plugin/SnapshotAction.h"

namespace
{
constexpr double learnSeconds = 8.0;
constexpr float signalThreshold = 1e-8f;
// About two seconds of timer ticks: a snapshot taken by a press that started no learn is dropped.
constexpr int heldSnapshotTicks = 60;
} // namespace

bool CalmoraAudioProcessor::isLearnBusy() const
{
    if (dspVersion.load() == 1)
        return legacyEngineL.learning.load();
    return engineL.learning.load() || learnPending.load() || engineL.building.load() || engineR.building.load();
}

void CalmoraAudioProcessor::toggleLearn()
{
    // A second press while armed (waiting for playback) cancels the armed learn.
    if (learnPending.exchange (false))
        return;

    // A second press during an automatic learn ends it now with what it has found.
    if (dspVersion.load() == 2 && engineL.learning.load()
        && (engineL.learnState.load() == NoiseReducerV2::learnRunning || learnPending.load()))
    {
        engineL.historyFull = true;
        engineR.historyFull = true;
        return;
    }

    if (! isLearnBusy())
    {
        preLearnSnapshot = captureEngineSnapshot();
        snapshotHeld = true;
        idleTicks = 0;
    }
    learnRequested = true;
}

void CalmoraAudioProcessor::startRequestedLearn (const juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    const int version = dspVersion.load();

    if (learnRequested.exchange (false) && ! bypassed)
    {
        if (version == 1)
        {
            legacyEngineL.startLearn (learnSeconds);
            legacyEngineR.startLearn (learnSeconds);
        }
        else
        {
            learnPending = true;
        }
    }

    if (! learnPending.load())
        return;

    if (bypassed || version == 1)
    {
        learnPending = false;
        return;
    }

    // The learn waits for playback: silence before the first sample would teach nothing.
    const int channels = juce::jmin (buffer.getNumChannels(), getTotalNumInputChannels());
    bool signal = false;
    for (int channel = 0; channel < channels && ! signal; ++channel)
    {
        const float* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::abs (samples[i]) > signalThreshold)
            {
                signal = true;
                break;
            }
    }

    if (signal && learnPending.exchange (false))
    {
        engineL.startLearn (learnSeconds);
        engineR.startLearn (learnSeconds);
    }
}

void CalmoraAudioProcessor::runLearnTracking()
{
    if (isLearnBusy())
    {
        if (! learnActive.exchange (true) && ! snapshotHeld)
        {
            preLearnSnapshot = captureEngineSnapshot();
            snapshotHeld = true;
        }
        return;
    }

    if (! learnActive.load() && snapshotHeld && ++idleTicks > heldSnapshotTicks)
        snapshotHeld = false;

    if (! learnActive.exchange (false))
        return;

    if (! snapshotHeld)
    {
        autoEnableNoiseReduction (nullptr);
        return;
    }

    const EngineSnapshot before = preLearnSnapshot;
    snapshotHeld = false;

    const bool failed = dspVersion.load() == 2 && ! learnPending.load()
                        && engineL.learnState.load() == NoiseReducerV2::learnFailed;
    if (dspVersion.load() != before.dspVersion || failed)
    {
        autoEnableNoiseReduction (nullptr);
        return;
    }

    EngineSnapshot after = captureEngineSnapshot();
    if (after.sameEngineStateAs (before))
    {
        autoEnableNoiseReduction (nullptr);
        return;
    }

    const juce::ScopedLock lock (stateLock);
    parameterUndo.cancelGestures();
    commitStep();
    juce::ignoreUnused (parameters.copyState());
    stepHistory.beginStep ("Learn");
    raiseProfileGeneration();
    after.profileGeneration = publishedProfileGeneration.load();

    auto& undoManager = stepHistory.getMainUndoManager();
    undoManager.perform (new orvo::SnapshotAction ([this, before] { restoreEngineSnapshot (before); },
                                                   [this, after] { restoreEngineSnapshot (after); }));
    autoEnableNoiseReduction (&undoManager);
    commitStep();
}

void CalmoraAudioProcessor::autoEnableNoiseReduction (juce::UndoManager* undoManager)
{
    const bool hasProfile = dspVersion.load() == 1 ? legacyEngineL.profileReady.load() : engineL.profileReady.load();
    const bool failed = dspVersion.load() == 2 && ! learnPending.load()
                        && engineL.learnState.load() == NoiseReducerV2::learnFailed;
    if (! hasProfile || failed || parameterValue (ParameterIds::iNrEnabled) > 0.5f)
        return;

    auto* enabled = parameters.getParameter (ParameterIds::nrEnabled);
    if (undoManager != nullptr)
    {
        enabled->setValueNotifyingHost (1.0f);
        undoManager->perform (new orvo::SnapshotAction ([enabled] { enabled->setValueNotifyingHost (0.0f); },
                                                        [enabled] { enabled->setValueNotifyingHost (1.0f); }));
    }
    else
    {
        enabled->beginChangeGesture();
        enabled->setValueNotifyingHost (1.0f);
        enabled->endChangeGesture();
    }
}
