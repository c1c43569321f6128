// Source presets: choosing the material adapts the noise floor settings to it.
#include "plugin/CalmoraAudioProcessor.h"

#include "plugin/SnapshotAction.h"
#include "plugin/SourcePresets.h"

namespace
{
ParameterValueMap presetChangesFor (juce::AudioProcessorValueTreeState& parameters, int from, int to)
{
    return SourcePresets::presetChanges (from, to,
                                         [&parameters] (const char* id) { return parameters.getRawParameterValue (id)->load(); });
}
} // namespace

void CalmoraAudioProcessor::selectSource (int index)
{
    const juce::ScopedLock lock (stateLock);
    index = juce::jlimit (0, SourcePresets::numSources - 1, index);

    commitStep();
    juce::ignoreUnused (parameters.copyState());
    stepHistory.beginStep ("Source");

    auto changes = presetChangesFor (parameters, lastAppliedSource.load(), index);
    changes[ParameterIds::source] = (float) index;
    // The source change must not apply the preset a second time from the async update.
    lastAppliedSource = index;
    applyParameterValues (parameters, changes, &stepHistory.getMainUndoManager());
    commitStep();
}

void CalmoraAudioProcessor::applySourceChange()
{
    const juce::ScopedLock lock (stateLock);

    const int index = juce::roundToInt (parameterReader[ParameterIds::Index::source]);
    const int previous = lastAppliedSource.exchange (index);
    if (previous == index)
        return;

    const auto changes = presetChangesFor (parameters, previous, index);
    if (changes.empty())
        return;

    auto& undoManager = stepHistory.getMainUndoManager();
    if (stepHistory.isStepOpen())
    {
        applyParameterValues (parameters, changes, &undoManager);
        return;
    }

    // A source change from outside the editor (host, automation of the list) still becomes
    // one undoable step with the floor settings it brought.
    ParameterValueMap before { { ParameterIds::source, (float) previous } };
    ParameterValueMap after (changes);
    after[ParameterIds::source] = (float) index;
    for (const auto& [id, value] : changes)
        before[id] = parameters.getRawParameterValue (id)->load();

    parameterUndo.cancelGestures();
    commitStep();
    juce::ignoreUnused (parameters.copyState());
    stepHistory.beginStep ("Source");
    applyParameterValues (parameters, changes, nullptr);

    auto apply = [this] (ParameterValueMap values)
    {
        return [this, values]
        {
            lastAppliedSource = juce::roundToInt (values.at (ParameterIds::source));
            applyParameterValues (parameters, values, nullptr);
        };
    };
    undoManager.perform (new orvo::SnapshotAction (apply (before), apply (after)));
    commitStep();
}
