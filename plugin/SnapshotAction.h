#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace orvo
{
// An undoable replacement of state that is too large for value actions (learned profiles,
// engine generation). Recorded after the change has happened, so the first perform is a no-op.
class SnapshotAction : public juce::UndoableAction
{
public:
    SnapshotAction (std::function<void()> undoFunction, std::function<void()> redoFunction)
        : undoState (std::move (undoFunction)), redoState (std::move (redoFunction))
    {}

    bool perform() override
    {
        if (firstPerform)
            firstPerform = false;
        else if (redoState)
            redoState();
        return true;
    }

    bool undo() override
    {
        if (undoState)
            undoState();
        return true;
    }

    int getSizeInUnits() override { return 10; }

private:
    std::function<void()> undoState, redoState;
    bool firstPerform = true;
};
} // namespace orvo
