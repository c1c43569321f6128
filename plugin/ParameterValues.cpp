/*
 * Applies a set of values to the parameters through the state tree, undoable if an undo manager is
 * given.
 */
#include "plugin/ParameterValues.h"

void applyParameterValues (juce::AudioProcessorValueTreeState& parameters, const ParameterValueMap& values,
                           juce::UndoManager* undoManager)
{
    juce::ignoreUnused (parameters.copyState()); // flushes the parameters' values into the tree

    for (const auto& [id, value] : values)
    {
        auto* parameter = parameters.getParameter (id);
        auto child = parameters.state.getChildWithProperty ("id", id);
        // Unknown identifiers and NaN or infinite values are skipped; the rest still apply.
        if (parameter == nullptr || ! child.isValid() || ! std::isfinite (value))
            continue;

        // The round trip clamps and snaps to the parameter's range: 30 for outputGain becomes 24.
        const float legal = parameter->convertFrom0to1 (parameter->convertTo0to1 (value));
        const float present = parameter->convertFrom0to1 (parameter->getValue());
        // Unchanged values are not written, so they add nothing to the undo history.
        if (legal != present)
            child.setProperty ("value", legal, undoManager);
    }
}
