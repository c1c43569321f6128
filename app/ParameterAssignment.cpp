/*
 * Turns ID=VALUE text into a checked parameter value and applies it. Parsing looks up the
 * parameter and reads the value by the parameter's type: list, switch or continuous range. The
 * result stays in the parameter's own units, and applying it converts it to the 0 to 1 scale hosts
 * use.
 */
#include "app/ParameterAssignment.h"

#include "app/CommandLineSupport.h"

namespace rq5
{
bool parseParameterAssignment (const juce::String& text, juce::AudioProcessorValueTreeState& parameters,
                               ParameterAssignment& result, juce::String& error)
{
    const int equals = text.indexOfChar ('=');
    // An index of 0 means the id is empty, which is refused like a missing sign. The first '='
    // splits the text, so later ones belong to the value.
    if (equals <= 0)
    {
        error = "expected ID=VALUE, got '" + text + "'";
        return false;
    }

    const auto id = text.substring (0, equals).trim();
    const auto valueText = text.substring (equals + 1).trim();

    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
    {
        error = "unknown parameter id '" + id + "' (see: rq5 params)";
        return false;
    }

    double value = 0.0;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        // Names are tried before numbers and ignore case, so a choice whose name is itself a
        // number is taken by name, not by index.
        const int named = choice->choices.indexOf (valueText, true);
        if (named >= 0)
            value = named;
        else if (! parseNumber (valueText, value) || value != std::floor (value))
        {
            error = "'" + valueText + "' is not a choice of " + id + " (" + choice->choices.joinIntoString (", ") + ")";
            return false;
        }

        // With three choices the indices 0, 1 and 2 pass, and 3 is refused.
        if (value < 0 || value >= choice->choices.size())
        {
            error =
                "value " + valueText + " out of range for " + id + " (0 to " + juce::String (choice->choices.size() - 1) + ")";
            return false;
        }
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        const auto lower = valueText.toLowerCase();
        if (lower == "on" || lower == "true")
            value = 1.0;
        else if (lower == "off" || lower == "false")
            value = 0.0;
        else if (! parseNumber (valueText, value) || (value != 0.0 && value != 1.0))
        {
            error = "value '" + valueText + "' for switch " + id + " must be 0 or 1 (or on/off)";
            return false;
        }
    }
    else if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
    {
        if (! parseNumber (valueText, value))
        {
            error = "value '" + valueText + "' for " + id + " is not a number";
            return false;
        }

        const auto& range = ranged->getNormalisableRange();
        // Both ends of the range are accepted.
        if (value < range.start || value > range.end)
        {
            error = "value " + valueText + " out of range for " + id + " (" + juce::String (range.start) + " to "
                    + juce::String (range.end) + ")";
            return false;
        }
    }
    else
    {
        error = "parameter '" + id + "' cannot be set";
        return false;
    }

    // Written after every check has passed, so a refused assignment leaves `result` as it was.
    result.id = id;
    result.value = static_cast<float> (value);
    return true;
}

void applyParameterAssignment (const ParameterAssignment& assignment, juce::AudioProcessorValueTreeState& parameters)
{
    // An id the processor does not have is passed over without an error.
    if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (assignment.id)))
    {
        parameter->beginChangeGesture();
        // setValueNotifyingHost expects the 0 to 1 scale: index 1 of a three-way choice is sent as
        // 0.5.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (assignment.value));
        parameter->endChangeGesture();
    }
}
} // namespace rq5
