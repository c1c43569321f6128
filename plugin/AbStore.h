#pragma once

#include "plugin/StateFormat.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

// The A/B settings slots as they travel with the plug-in state ("OrvoAB").
//
// Flipping and copying slots is not built yet: the store keeps the element of the last
// restored state, so that saving gives it back unchanged, and hands an element restored on
// a host thread over to the message thread.
//
// All calls are made under the processor's state lock.
class AbStore
{
public:
    // The element a save writes: a restored one still waiting for the message thread, or the
    // saved one. Invalid when there is none.
    juce::ValueTree treeForSave() const { return pendingFlag.load() ? pending : saved; }
    juce::ValueTree getSavedTree() const { return saved; }

    // The saved tree as text, for the state fingerprint of the undo history.
    juce::String fingerprintText() const { return saved.isValid() ? saved.toXmlString() : juce::String(); }

    // A restored state's element (invalid when the state had none), held for the message thread.
    void holdRestoredTree (const juce::ValueTree& tree)
    {
        pending = tree;
        pendingFlag = true;
    }

    bool isRestoredTreePending() const noexcept { return pendingFlag.load(); }

    // Message thread: the held element, if one is waiting; it is no longer pending afterwards.
    bool takeRestoredTree (juce::ValueTree& tree)
    {
        if (! pendingFlag.exchange (false))
            return false;
        tree = pending;
        pending = {};
        return true;
    }

    // Message thread: replaces the slots with a restored element; anything but an "OrvoAB"
    // element empties them.
    void applyRestoredTree (const juce::ValueTree& tree)
    {
        pendingFlag = false;
        saved = tree.isValid() && tree.hasType (StateFormat::abTag) ? tree.createCopy() : juce::ValueTree();
    }

private:
    juce::ValueTree saved, pending;
    std::atomic<bool> pendingFlag { false };
};
