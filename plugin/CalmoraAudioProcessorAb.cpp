// A/B settings slots: flipping between two sets of settings and copying one onto the other,
// each as one undoable step, and the slots a restored state brings.
#include "plugin/CalmoraAudioProcessor.h"

bool CalmoraAudioProcessor::selectSlot (int index)
{
    if (index != 0 && index != 1)
        return false;

    const juce::ScopedLock lock (stateLock);
    if (index == abStore.activeSlot() || abStore.isRestoredTreePending())
        return false;

    parameterUndo.cancelGestures();
    commitStep();
    juce::ignoreUnused (parameters.copyState());
    stepHistory.beginStep ("A/B");
    stepHistory.getMainUndoManager().beginNewTransaction (index == 1 ? "Switch to B" : "Switch to A");

    const auto live = abStore.captureLiveValues();
    abStore.writeSlot (1 - index, live);

    // A slot never used takes the present settings, so the first flip keeps the sound.
    const auto target = abStore.isSlotEmpty (index) ? live : abStore.readSlot (index);
    abStore.setActiveSlot (index);
    applyParameterValues (parameters, target, &stepHistory.getMainUndoManager());

    // The flip brings its own floor settings; the source change must not apply a preset on top.
    lastAppliedSource = juce::roundToInt (parameterReader[ParameterIds::Index::source]);
    commitStep();
    return true;
}

bool CalmoraAudioProcessor::copyActiveToOther()
{
    const juce::ScopedLock lock (stateLock);
    if (abStore.isRestoredTreePending())
        return false;

    const int active = abStore.activeSlot();
    parameterUndo.cancelGestures();
    commitStep();
    juce::ignoreUnused (parameters.copyState());
    stepHistory.beginStep ("A/B copy");
    stepHistory.getMainUndoManager().beginNewTransaction (active == 0 ? "Copy A to B" : "Copy B to A");

    abStore.writeSlot (1 - active, abStore.captureLiveValues());

    lastAppliedSource = juce::roundToInt (parameterReader[ParameterIds::Index::source]);
    commitStep();
    return true;
}

void CalmoraAudioProcessor::applyRestoredTree (const juce::ValueTree& tree)
{
    const juce::ScopedLock lock (stateLock);
    abStore.loadRestoredTree (tree);
    snapshotHeld = false;
    parameterUndo.cancelGestures();
    abStore.refreshSavedTree();
}

void CalmoraAudioProcessor::refreshSavedTree()
{
    const juce::ScopedLock lock (stateLock);
    abStore.refreshSavedTree();
}

juce::ValueTree CalmoraAudioProcessor::getSavedAbTree() const
{
    const juce::ScopedLock lock (stateLock);
    return abStore.getSavedTree();
}
