/*
 * Compares a parameter's value at the start and end of a gesture and records the difference as an
 * undo action. An end that arrives off the message thread is parked in the parameter's record,
 * where timerCallback or the next gesture start on that parameter picks it up. The timer also ends
 * gestures that have gone idle. The atomic flags in each record carry the hand-over between
 * threads, and openGestures decides when a new undo transaction begins.
 */
#include "plugin/ParameterUndo.h"

#include <limits>

namespace orvo
{
namespace
{
bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

bool approximatelyEqual (float a, float b)
{
    // The tolerance grows with the values: near -25 it is about 3e-6, so only rounding noise
    // counts as equal. The min() test covers values next to zero, where the relative tolerance
    // vanishes.
    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

ParameterUndo::SetValueAction::SetValueAction (juce::AudioProcessorValueTreeState& parameterTree, juce::String id, float before,
                                               float after)
    : tree (parameterTree), parameterId (std::move (id)), oldValue (before), newValue (after)
{}

bool ParameterUndo::SetValueAction::write (float value)
{
    auto child = tree.state.getChildWithProperty ("id", parameterId);
    if (! child.isValid())
        return false;
    // No undo manager is passed because this action is itself the undo step; writing through one
    // would record a second action.
    child.setProperty ("value", value, nullptr);
    return true;
}

ParameterUndo::ParameterUndo (juce::AudioProcessorValueTreeState& parameterTree, juce::UndoManager& mainUndoManager,
                              const juce::StringArray& ignoredParameterIds, std::function<void()> gestureBeginCallback)
    : tree (parameterTree), undoManager (mainUndoManager), ignored (ignoredParameterIds),
      onGestureBegin (std::move (gestureBeginCallback)), treeHasOwnUndoManager (parameterTree.undoManager != nullptr)
{
    const auto& parameters = tree.processor.getParameters();
    for (int index = 0; index < parameters.size(); ++index)
    {
        // Every parameter gets a record, even one without an ID, so a listener's parameterIndex
        // can index records directly.
        auto record = std::make_unique<GestureRecord>();
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]))
        {
            record->parameterId = ranged->getParameterID();
            record->tracked = ! ignored.contains (record->parameterId);
            indexOfId[record->parameterId] = index;
        }
        records.push_back (std::move (record));
    }

    // A tree with its own undo manager records parameter changes itself; listening here as well
    // would record them twice.
    if (! treeHasOwnUndoManager)
        for (auto* parameter : parameters)
            parameter->addListener (this);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (timerIntervalMs);
}

ParameterUndo::~ParameterUndo()
{
    stopTimer();
    if (! treeHasOwnUndoManager)
        for (auto* parameter : tree.processor.getParameters())
            parameter->removeListener (this);
}

float ParameterUndo::currentValue (int parameterIndex) const
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (tree.processor.getParameters()[parameterIndex]);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

void ParameterUndo::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex < 0 || parameterIndex >= (int) records.size())
        return;
    auto& record = *records[(size_t) parameterIndex];
    if (record.gestureOpen.load())
        record.lastChangeMs = clock();
}

void ParameterUndo::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (parameterIndex < 0 || parameterIndex >= (int) records.size())
        return;
    auto& record = *records[(size_t) parameterIndex];
    if (! record.tracked)
        return;

    if (gestureIsStarting)
    {
        // A repeated start is ignored, so the first start value remains the one undo returns to.
        if (! onMessageThread() || record.gestureOpen.load())
            return;

        if (! isTimerRunning())
            startTimer (timerIntervalMs);

        // Must run before beginNewTransaction, so the previous gesture's deferred change does not
        // land in the new gesture's undo step.
        if (record.pendingCommit.exchange (false))
            recordChange (record, record.pendingStartValue, record.pendingEndValue);

        // Overlapping gestures share a transaction: if B starts while A is open, the count is 1
        // and B joins A's undo step.
        if (openGestures.load() == 0)
        {
            if (onGestureBegin)
                onGestureBegin();
            undoManager.beginNewTransaction ("Edit");
        }

        // Both values are stored before gestureOpen is set, because other code reads them once it
        // sees the flag; a stale lastChangeMs could look like an expired gesture.
        record.startValue = currentValue (parameterIndex);
        record.lastChangeMs = clock();
        record.gestureOpen = true;
        ++record.gestureCount;
        ++openGestures;
        return;
    }

    // An end without an open gesture, such as one the timer has already closed, must not lower
    // openGestures again.
    if (! record.gestureOpen.exchange (false))
        return;
    --openGestures;

    const float endValue = currentValue (parameterIndex);
    if (onMessageThread())
    {
        recordChange (record, record.startValue, endValue);
    }
    else
    {
        // The values are written before pendingCommit, whose store makes them visible to the
        // thread that takes the flag.
        record.pendingStartValue = record.startValue;
        record.pendingEndValue = endValue;
        record.pendingCommit = true;
    }
}

void ParameterUndo::closeGesture (GestureRecord& record)
{
    if (record.gestureOpen.exchange (false))
        --openGestures;
}

void ParameterUndo::timerCallback()
{
    const auto now = clock();
    for (size_t index = 0; index < records.size(); ++index)
    {
        auto& record = *records[index];
        if (! record.tracked)
            continue;

        if (record.pendingCommit.exchange (false))
            recordChange (record, record.pendingStartValue, record.pendingEndValue);

        // With the last change at 1000 ms, a tick at 9000 leaves the gesture open and one at 9001
        // closes it, recording the value reached so far.
        if (record.gestureOpen.load() && now - record.lastChangeMs.load() > idleTimeoutMs)
        {
            closeGesture (record);
            recordChange (record, record.startValue, currentValue ((int) index));
        }
    }
}

void ParameterUndo::cancelGestures()
{
    for (auto& record : records)
    {
        closeGesture (*record);
        // A parked end would otherwise still be recorded at the next timer tick.
        record->pendingCommit = false;
    }
}

void ParameterUndo::recordChange (const GestureRecord& record, float startValue, float endValue)
{
    if (approximatelyEqual (startValue, endValue))
        return;

    // No flush of the whole tree here: gesture notifications arrive under the parameter's
    // listener lock, and the tree's flush takes the tree's lock, which a state restore holds
    // while it notifies those same listeners (a deadlock with a host that restores state on
    // another thread). The action's first perform writes its own value into the tree, and
    // undo and redo flush the tree before they replay, so a stale tree is never replayed.
    undoManager.perform (new SetValueAction (tree, record.parameterId, startValue, endValue));
}
} // namespace orvo
