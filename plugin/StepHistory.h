#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace orvo
{
// Two-level undo history. Every undoable action of the plug-in is performed on the fine
// history; everything that happens between two step boundaries becomes one step of the
// coarse step history, which is what the undo and redo buttons walk. A step that changed
// nothing, judged by a fingerprint of the whole plug-in state, is dropped.
class StepHistory
{
public:
    using Fingerprint = std::function<juce::String()>;

    explicit StepHistory (Fingerprint fingerprintFunction);

    // The history every undoable action is performed on.
    juce::UndoManager& getMainUndoManager() noexcept { return fine; }

    // Closes the open step and opens a new one named `name`.
    void beginStep (const juce::String& name);

    // Returns true when a step was recorded.
    bool closeStep();

    bool canUndo() const;
    bool canRedo() const;
    bool hasPendingChange() const;

    bool undo() { return steps.undo(); }
    bool redo() { return steps.redo(); }

    bool isStepOpen() const noexcept { return stepOpen; }
    void markNoStepOpen() noexcept { stepOpen = false; }

    juce::String getUndoDescription() const { return steps.getUndoDescription(); }
    juce::String getRedoDescription() const { return steps.getRedoDescription(); }

    // What the undo and redo buttons offer: whether each can act and the name of the step it
    // would undo or redo (an edit not yet committed counts as the step undo would take back).
    struct Availability
    {
        bool canUndo = false, canRedo = false;
        juce::String undoName, redoName;
    };
    // The same answers as canUndo()/canRedo(), with the state fingerprint taken at most once.
    Availability availability() const;

    // One step of the coarse history: replays one transaction of the fine history.
    class StepRef : public juce::UndoableAction
    {
    public:
        explicit StepRef (juce::UndoManager& fineHistory) : fine (fineHistory) {}

        bool perform() override;
        bool undo() override { return fine.undo(); }
        int getSizeInUnits() override { return 1; }

    private:
        juce::UndoManager& fine;
        bool firstPerform = true;
    };

private:
    Fingerprint fingerprint;
    juce::UndoManager fine;
    juce::UndoManager steps;
    juce::String startFingerprint;
    bool stepOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepHistory)
};
} // namespace orvo
