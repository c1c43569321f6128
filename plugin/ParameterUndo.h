#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvo
{
// Turns parameter gestures (a knob drag from press to release) into undoable value changes
// on the main undo manager. Only gestures that start on the message thread are tracked, so
// host automation without gestures never creates undo steps; gesture ends from other
// threads are handed to the timer, so actions are only ever created on the message thread.
class ParameterUndo : public juce::AudioProcessorParameter::Listener, public juce::Timer
{
public:
    using Clock = std::function<juce::uint32()>;

    ParameterUndo (juce::AudioProcessorValueTreeState& parameterTree, juce::UndoManager& mainUndoManager,
                   const juce::StringArray& ignoredParameterIds, std::function<void()> gestureBeginCallback);
    ~ParameterUndo() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // Also called by the processor's timer. Records deferred gesture ends and closes gestures
    // whose end never arrived.
    void timerCallback() override;

    // Closes every open gesture without recording anything.
    void cancelGestures();

    int getNumOpenGestures() const noexcept { return openGestures.load(); }

    // Milliseconds for the idle close; tests substitute a clock they can advance.
    void setClock (Clock newClock) { clock = std::move (newClock); }

    static constexpr juce::uint32 idleTimeoutMs = 8000;
    static constexpr int timerIntervalMs = 50;

    // One parameter change, undoable: writes the value into the parameter's "PARAM" child of
    // the tree, which updates the parameter.
    class SetValueAction : public juce::UndoableAction
    {
    public:
        SetValueAction (juce::AudioProcessorValueTreeState& tree, juce::String parameterId, float oldValue, float newValue);

        bool perform() override { return write (newValue); }
        bool undo() override { return write (oldValue); }
        int getSizeInUnits() override { return 10; }

    private:
        bool write (float value);

        juce::AudioProcessorValueTreeState& tree;
        juce::String parameterId;
        float oldValue, newValue;
    };

private:
    struct GestureRecord
    {
        bool tracked = false;
        juce::String parameterId;
        std::atomic<bool> gestureOpen { false };
        std::atomic<juce::uint32> lastChangeMs { 0 };
        std::atomic<int> gestureCount { 0 };
        float startValue = 0.0f;
        float pendingStartValue = 0.0f;
        float pendingEndValue = 0.0f;
        std::atomic<bool> pendingCommit { false };
    };

    float currentValue (int parameterIndex) const;
    void recordChange (const GestureRecord& record, float startValue, float endValue);
    void closeGesture (GestureRecord& record);

    juce::AudioProcessorValueTreeState& tree;
    juce::UndoManager& undoManager;
    juce::StringArray ignored;
    std::function<void()> onGestureBegin;
    bool treeHasOwnUndoManager = false;
    std::vector<std::unique_ptr<GestureRecord>> records;
    std::map<juce::String, int> indexOfId;
    std::atomic<int> openGestures { 0 };
    Clock clock { [] { return juce::Time::getMillisecondCounter(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterUndo)
};
} // namespace orvo
