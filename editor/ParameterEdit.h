#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A user's edit of a parameter in its own units: held within its range, moved to a legal
// step and told to the host. A null parameter is left alone.
struct ParameterEdit
{
    static float plainValue (const juce::RangedAudioParameter* parameter)
    {
        return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
    }

    static bool isOn (const juce::RangedAudioParameter* parameter)
    {
        return parameter != nullptr && parameter->getValue() >= 0.5f;
    }

    // Inside a gesture the caller opened.
    static void setPlain (juce::RangedAudioParameter* parameter, float plain)
    {
        if (parameter != nullptr)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // One complete gesture, so the undo history sees one step.
    static void setPlainAsGesture (juce::RangedAudioParameter* parameter, float plain)
    {
        if (parameter == nullptr)
            return;
        parameter->beginChangeGesture();
        setPlain (parameter, plain);
        parameter->endChangeGesture();
    }

    static void beginGesture (juce::RangedAudioParameter* parameter)
    {
        if (parameter != nullptr)
            parameter->beginChangeGesture();
    }

    static void endGesture (juce::RangedAudioParameter* parameter)
    {
        if (parameter != nullptr)
            parameter->endChangeGesture();
    }
};
