#include "plugin/StepHistory.h"

namespace orvo
{
namespace
{
// Every fine action is 10 units and the limit is 1 unit, so the transaction minimum is what
// bounds each history. The fine history keeps a little more than the step history so that
// every remembered step can still be replayed.
constexpr int fineTransactionsToKeep = 1008;
constexpr int stepsToKeep = 1000;
} // namespace

bool StepHistory::StepRef::perform()
{
    // The step has already happened when it is recorded; only later performs are redos.
    if (firstPerform)
    {
        firstPerform = false;
        return true;
    }
    return fine.redo();
}

StepHistory::StepHistory (Fingerprint fingerprintFunction)
    : fingerprint (std::move (fingerprintFunction)), fine (1, fineTransactionsToKeep), steps (1, stepsToKeep)
{}

void StepHistory::beginStep (const juce::String& name)
{
    closeStep();
    fine.beginNewTransaction (name);
    startFingerprint = fingerprint();
    stepOpen = true;
}

bool StepHistory::closeStep()
{
    const bool wasOpen = stepOpen;
    stepOpen = false;
    bool recorded = false;

    // getNumActionsInCurrentTransaction() is 0 for a transaction that was only begun.
    if (fine.getNumActionsInCurrentTransaction() > 0)
    {
        if (wasOpen && fingerprint() == startFingerprint)
        {
            // Nothing changed in the end: drop the transaction and give back the redo
            // history it displaced.
            fine.undoCurrentTransactionOnly();
        }
        else
        {
            steps.beginNewTransaction (fine.getCurrentTransactionName());
            steps.perform (new StepRef (fine));
            recorded = true;
        }
    }

    fine.beginNewTransaction();
    return recorded;
}

bool StepHistory::hasPendingChange() const
{
    if (fine.getNumActionsInCurrentTransaction() <= 0)
        return false;
    return ! stepOpen || fingerprint() != startFingerprint;
}

bool StepHistory::canUndo() const
{
    return steps.canUndo() || hasPendingChange();
}

bool StepHistory::canRedo() const
{
    return steps.canRedo() && ! hasPendingChange();
}

StepHistory::Availability StepHistory::availability() const
{
    Availability result;
    if (hasPendingChange())
    {
        // Undo first closes the pending edit as a step of its own, then takes it back.
        result.canUndo = true;
        result.undoName = fine.getCurrentTransactionName();
        return result;
    }

    result.canUndo = steps.canUndo();
    result.canRedo = steps.canRedo();
    if (result.canUndo)
        result.undoName = steps.getUndoDescription();
    if (result.canRedo)
        result.redoName = steps.getRedoDescription();
    return result;
}
} // namespace orvo
