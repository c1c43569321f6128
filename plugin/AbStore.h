#pragma once

#include "plugin/ParameterValues.h"
#include "plugin/StateFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <optional>

// The A/B settings slots: two complete sets of parameter values the user flips between.
//
// The live slot tree is an "OrvoAB" tree with "active" (0 = A, 1 = B) and two "SLOT" children,
// A then B, whose properties are parameter identifiers holding values in the parameters' own
// units. A slot never written has no properties. Changes the user makes go through the main
// undo manager, so flips and copies undo with the parameter changes they bring.
//
// Besides the live tree the store keeps the saved tree (the live one in storage form, what a
// saved state carries and refreshed after every step) and a restored tree that waits for the
// message thread.
//
// All calls are made on the message thread under the processor's state lock, except the
// pending flag, which any thread may read.
class AbStore
{
public:
    // Never stored in a slot and never changed by a flip: the learn switch, the host's bypass
    // and the quality, which re-prepares the engines and so is not a setting to compare.
    static const std::array<const char*, 3> excludedIds;

    static constexpr const char* slotTag = "SLOT";
    static constexpr const char* activeProperty = "active";

    AbStore (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager);

    //==============================================================================
    // Live slots

    // 0 = A, 1 = B; anything but 1 in "active" reads as A.
    int activeSlot() const;
    void setActiveSlot (int index); // through the undo manager

    bool isSlotEmpty (int index) const;
    const juce::ValueTree& getSlotTree() const noexcept { return slots; }

    // The present value of every parameter a slot holds, in its own units.
    ParameterValueMap captureLiveValues() const;

    // Replaces all of a slot's values, through the undo manager.
    void writeSlot (int index, const ParameterValueMap& values);
    ParameterValueMap readSlot (int index) const;

    // Empties both slots and makes A active, recording nothing.
    void reset();

    // A restored state's slot tree replaces the live one, recording nothing: only an "OrvoAB"
    // tree is read, only its first two children of type "SLOT", and of those only properties
    // named after a slot parameter whose value reads as a finite number.
    void loadRestoredTree (const juce::ValueTree& tree);

    //==============================================================================
    // Storage form

    // The live tree with every slot value as text that reads back to the same double.
    juce::ValueTree toStorageForm() const;

    // Classic "C" locale, the shortest of 15, 16 or 17 significant digits that reads back
    // exactly, ".0" appended to integral texts; non-finite values are written as 0.
    static juce::String formatNumber (double value);

    // A property value as a number: numbers as they are, texts read in the classic "C" locale
    // (the whole text, surrounding spaces aside). Nothing for anything else or a non-finite value.
    static std::optional<double> readNumber (const juce::var& value);

    //==============================================================================
    // Saved and restored trees

    void refreshSavedTree() { saved = toStorageForm(); }
    juce::ValueTree getSavedTree() const { return saved; }

    // What a save writes: a restored tree still waiting for the message thread, else the saved one.
    juce::ValueTree treeForSave() const { return pendingFlag.load() ? pending : saved; }

    // The live tree in storage form as text, for the state fingerprint of the undo history.
    juce::String fingerprintText() const;

    // A restored state's tree (invalid when the state had none), held for the message thread.
    void holdRestoredTree (const juce::ValueTree& tree);
    bool isRestoredTreePending() const noexcept { return pendingFlag.load(); }

    // Message thread: the held tree, if one is waiting; it is no longer pending afterwards.
    bool takeRestoredTree (juce::ValueTree& tree);

private:
    bool isSlotParameter (const juce::String& id) const;
    juce::ValueTree slot (int index) const { return slots.getChild (index); }

    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;

    juce::ValueTree slots;
    juce::ValueTree saved, pending;
    std::atomic<bool> pendingFlag { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AbStore)
};
