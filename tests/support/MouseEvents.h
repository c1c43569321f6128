#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace testing_support
{
// A mouse event from the framework's main mouse source, as it would deliver one to `target`:
// positions in the target's own coordinates, `pressedAt` where the button went down. It counts
// as dragged when it is away from `pressedAt`, unless `dragged` says otherwise.
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                    juce::Point<float> pressedAt, int clicks = 1, std::optional<bool> dragged = {})
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &target,
             &target,
             now,
             pressedAt,
             now,
             clicks,
             dragged.value_or (position != pressedAt) };
}
} // namespace testing_support
