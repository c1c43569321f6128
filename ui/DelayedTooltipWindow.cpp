#include "ui/DelayedTooltipWindow.h"

namespace orvo::ui
{
DelayedTooltipWindow::Environment DelayedTooltipWindow::Environment::live()
{
    Environment e;
    e.nowMs = [] { return juce::Time::currentTimeMillis(); };
    e.lastMouseActivityMs = []
    { return juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime().toMilliseconds(); };
    e.mousePosition = [] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(); };
    e.anyMouseButtonDown = [] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); };
    return e;
}

// The framework's own delay is zero: the lookup below withholds the tip until the rest is long
// enough, and the framework shows it on its next tick.
DelayedTooltipWindow::DelayedTooltipWindow (juce::Component* parentComponent, Environment environment)
    : juce::TooltipWindow (parentComponent, 0), env (std::move (environment))
{
    setOpaque (false);
}

juce::String DelayedTooltipWindow::getTipFor (juce::Component& c)
{
    juce::String tip;

    if (! env.anyMouseButtonDown() && ! c.isCurrentlyBlockedByAnotherModalComponent())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
            tip = client->getTooltip();

    const auto position = env.mousePosition();
    const auto moved = ! hasPosition || position.getDistanceFrom (lastMousePosition) > restRadius;
    lastMousePosition = position;
    hasPosition = true;

    if (tip.isEmpty())
    {
        lastComponent = nullptr;
        lastTip.clear();
        return {};
    }

    const auto now = env.nowMs();

    if (&c != lastComponent.getComponent() || tip != lastTip || moved)
    {
        lastComponent = &c;
        lastTip = tip;
        hoverStartMs = now;
    }

    // A click restarts the wait as well.
    hoverStartMs = juce::jmax (hoverStartMs, env.lastMouseActivityMs());

    return now - hoverStartMs >= delayMs ? tip : juce::String();
}
} // namespace orvo::ui
