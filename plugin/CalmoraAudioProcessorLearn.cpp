// Learn control: requesting, starting and tracking a learn, and recording it as one undo step.
#include "plugin/CalmoraAudioProcessor.h"

#include "plugin/EngineHost.h"
#include "plugin/SnapshotAction.h"

namespace
{
// About two seconds of timer ticks: a snapshot taken by a press that started no learn is dropped.
constexpr int heldSnapshotTicks = 60;
} // namespace

bool CalmoraAudioProcessor::isLearnBusy() const
{
    return engines->isLearnBusy();
}

void CalmoraAudioProcessor::toggleLearn()
{
    // A second press while armed (waiting for playback) cancels the armed learn.
    if (engines->cancelArmedLearn())
        return;

    // A second press during an automatic learn ends it now with what it has found.
    if (engines->endAutomaticLearnNow())
        return;

    if (! isLearnBusy())
    {
        preLearnSnapshot = captureEngineSnapshot();
        snapshotHeld = true;
        idleTicks = 0;
    }
    engines->requestLearn();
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

    if (engines->getDspVersion() != before.dspVersion)
    {
        autoEnableNoiseReduction (nullptr);
        return;
    }

    if (engines->lastLearnFailed())
    {
        // One channel may have failed while the other took its new profile: the learn failed
        // as a whole, so both keep what they had, and nothing is recorded.
        if (! captureEngineSnapshot().sameEngineStateAs (before))
            restoreEngineSnapshot (before);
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
    if (! engines->hasProfile (0) || engines->lastLearnFailed() || parameterReader.isOn (ParameterIds::Index::nrEnabled))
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
