#pragma once

#include "../support/MouseEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Implemented by the framework's Linux message loop; handles one batch of queued messages.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace rq5test
{
// Runs the message loop until nothing is queued: one "next turn" for everything posted so far.
inline void pumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {}
}

inline juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return testing_support::mouseEvent (target, position, mods, position);
}

// A left click at a point of `root`, delivered as the framework would: to the component under
// the point, in its own coordinates. Returns that component.
inline juce::Component* clickAt (juce::Component& root, juce::Point<int> point)
{
    auto* target = root.getComponentAt (point);

    if (target == nullptr)
        return nullptr;

    const auto local = target->getLocalPoint (&root, point).toFloat();
    juce::Component::SafePointer<juce::Component> watch (target);
    target->mouseDown (mouseEventAt (*target, local));

    if (watch != nullptr)
        target->mouseUp (mouseEventAt (*target, local, {}));

    return target;
}

inline juce::Image renderComponent (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// The colour of `over` laid over an opaque `under`, as the renderer blends it.
inline juce::Colour composite (juce::Colour under, juce::Colour over)
{
    return under.overlaidWith (over);
}

inline bool coloursClose (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}
} // namespace rq5test
