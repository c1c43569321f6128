#pragma once

#include "support/VirtualDisplay.h"
#include "ui/UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace editor_testing
{
// A window on the (virtual) display and a user's mouse on it. Every event goes through the
// window's peer, which finds the component under the pointer as it does for a user: through the
// canvas's scaling, the z-order and every component's hit test.
class WindowMouse
{
public:
    // Puts `window` on the desktop; without a display nothing opens (check isOpen()).
    explicit WindowMouse (juce::Component& windowToUse) : window (windowToUse)
    {
        if (! testing_support::haveDisplay())
            return;
        testing_support::ignoreXErrors();
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        peer = window.getPeer();
    }

    ~WindowMouse()
    {
        if (peer != nullptr)
            window.removeFromDesktop();
    }

    bool isOpen() const noexcept { return peer != nullptr; }

    // Positions are in the coordinates of `relativeTo`, a component inside the window.
    void moveTo (juce::Component& relativeTo, juce::Point<float> at) { send (relativeTo, at, buttons); }
    void press (juce::Component& relativeTo, juce::Point<float> at)
    {
        // Far enough from the last press that it never counts as the second click of a double-click.
        time += 1000;
        buttons = juce::ModifierKeys::leftButtonModifier;
        send (relativeTo, at, buttons);
    }
    void release (juce::Component& relativeTo, juce::Point<float> at)
    {
        buttons = {};
        send (relativeTo, at, buttons);
        rq5test::pumpMessages();
    }
    void click (juce::Component& relativeTo, juce::Point<float> at)
    {
        press (relativeTo, at);
        release (relativeTo, at);
    }
    // Two clicks in quick succession, which the framework reports as a double-click.
    void doubleClick (juce::Component& relativeTo, juce::Point<float> at)
    {
        click (relativeTo, at);
        buttons = juce::ModifierKeys::leftButtonModifier;
        send (relativeTo, at, buttons);
        release (relativeTo, at);
    }
    void wheel (juce::Component& relativeTo, juce::Point<float> at, float deltaY)
    {
        if (peer == nullptr)
            return;
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        time += 10;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&relativeTo, at), time,
                                details);
        rq5test::pumpMessages();
    }
    // Press, move in steps, release.
    void drag (juce::Component& relativeTo, juce::Point<float> from, juce::Point<float> to)
    {
        press (relativeTo, from);
        for (const float share : { 0.25f, 0.5f, 0.75f, 1.0f })
            moveTo (relativeTo, from + (to - from) * share);
        release (relativeTo, to);
    }

    // The component the pointer is over (while a button is down: the one that took the press).
    juce::Component* underMouse() const { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(); }

private:
    void send (juce::Component& relativeTo, juce::Point<float> at, juce::ModifierKeys mods)
    {
        if (peer == nullptr)
            return;
        time += 10;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&relativeTo, at), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& window;
    juce::ComponentPeer* peer = nullptr;
    juce::ModifierKeys buttons;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace editor_testing
