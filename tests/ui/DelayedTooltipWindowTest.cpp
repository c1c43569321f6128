/*
 * Checks when a tooltip window hands out a tip by calling its lookup directly, with a clock, mouse
 * and button the tests control. FakeWorld holds those values and environment() wraps them in
 * callbacks, so a changed field is seen at the next lookup. A scenario is a list of steps on one
 * window: set the time, act, look up, compare. The window remembers earlier lookups, so the steps
 * depend on their order, and even one that expects no tip matters to the later ones.
 */
#include "ui/DelayedTooltipWindow.h"

#include <gtest/gtest.h>

#include <vector>

using orvo::ui::DelayedTooltipWindow;

namespace
{
// The world as the tooltip lookup sees it, moved along by the test instead of by time.
struct FakeWorld
{
    juce::int64 now = 0;
    // Far before time 0, so no scenario starts with a recent click.
    juce::int64 lastMouseDown = -100000;
    juce::Point<float> mouse { 100.0f, 100.0f };
    bool buttonDown = false;

    // The callbacks capture this, so the object must stay in place and outlive the window; the
    // tests declare it before the window.
    DelayedTooltipWindow::Environment environment()
    {
        return { [this] { return now; }, [this] { return lastMouseDown; }, [this] { return mouse; },
                 [this] { return buttonDown; } };
    }
};

// The defaults keep the tables short: { 999 } means rest until 999 and expect no tip. The distance
// is read for moveBy alone.
struct Step
{
    juce::int64 time;
    enum Action
    {
        rest,
        moveBy,
        click,
        press,
        release,
        otherComponent,
        changeTip
    } action = rest;
    float distance = 0.0f;
    bool tipShown = false;
};

struct Scenario
{
    const char* name;
    std::vector<Step> steps;
};
} // namespace

// Neighbouring times pin the limit to the millisecond. A move of 12 at 600 leaves the wait running
// from 0, so the tip shows at 1000; a move of 13 restarts it, so 1599 is empty and 1600 is not.
// With a button held from 500 to 1800 the wait counts from the release, giving 2800.
TEST (DelayedTooltipWindow, TheTipShowsOnlyAfterOneSecondOfRest)
{
    // clang-format off
    const Scenario scenarios[] {
        { "rest", { { 0 }, { 500 }, { 999 }, { 1000, Step::rest, 0, true }, { 5000, Step::rest, 0, true } } },
        { "a lookup late after arrival still waits a second", { { 3000 }, { 3999 }, { 4000, Step::rest, 0, true } } },
        { "a small move is still rest", { { 0 }, { 600, Step::moveBy, 12.0f }, { 1000, Step::rest, 0, true } } },
        { "moving restarts the wait", { { 0 }, { 600, Step::moveBy, 13.0f }, { 1000 }, { 1599 }, { 1600, Step::rest, 0, true } } },
        { "moving hides a shown tip", { { 0 }, { 1200, Step::rest, 0, true }, { 1300, Step::moveBy, 40.0f }, { 2300, Step::rest, 0, true } } },
        { "a click restarts the wait", { { 0 }, { 700, Step::click }, { 1000 }, { 1699 }, { 1700, Step::rest, 0, true } } },
        { "no tip while a button is held", { { 0 }, { 500, Step::press }, { 1500 }, { 1800, Step::release }, { 2799 }, { 2800, Step::rest, 0, true } } },
        { "another component restarts the wait", { { 0 }, { 900, Step::otherComponent }, { 1000 }, { 1899 }, { 1900, Step::rest, 0, true } } },
        { "a changed tip restarts the wait", { { 0 }, { 1100, Step::rest, 0, true }, { 1200, Step::changeTip }, { 2199 }, { 2200, Step::rest, 0, true } } },
    };
    // clang-format on

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        // A new world and window for each scenario, so no wait carries over from the one before.
        FakeWorld world;
        DelayedTooltipWindow window (nullptr, world.environment());
        juce::TextButton first, second;
        first.setTooltip ("Copy A to B");
        second.setTooltip ("Redo Learn");
        juce::Component* hovered = &first;

        for (const auto& step : scenario.steps)
        {
            // The clock moves before the action, so the lookup sees both the change and the time
            // at which it happened.
            world.now = step.time;

            switch (step.action)
            {
                case Step::rest: break;
                case Step::moveBy: world.mouse += juce::Point<float> (step.distance, 0.0f); break;
                case Step::click: world.lastMouseDown = step.time; break;
                case Step::press:
                    world.buttonDown = true;
                    world.lastMouseDown = step.time;
                    break;
                case Step::release: world.buttonDown = false; break;
                case Step::otherComponent: hovered = &second; break;
                case Step::changeTip: first.setTooltip ("Copy B to A"); break;
            }

            const auto tip = window.getTipFor (*hovered);
            auto* client = dynamic_cast<juce::TooltipClient*> (hovered);
            // The expected text is read from the hovered component after the action, so a changed
            // tip must appear with its new wording and another component with its own.
            EXPECT_EQ (tip, step.tipShown ? client->getTooltip() : juce::String()) << "at " << step.time << " ms";
        }
    }
}

TEST (DelayedTooltipWindow, ComponentsWithoutATipShowNothing)
{
    FakeWorld world;
    DelayedTooltipWindow window (nullptr, world.environment());
    // Two ways to have no tip: a plain component is no TooltipClient at all, while the button is
    // one whose tooltip is empty.
    juce::Component plain;
    juce::TextButton silent;

    for (juce::int64 t : { 0, 1000, 5000 })
    {
        world.now = t;
        EXPECT_TRUE (window.getTipFor (plain).isEmpty());
        EXPECT_TRUE (window.getTipFor (silent).isEmpty());
    }
}

TEST (DelayedTooltipWindow, SitsInItsParentAsATransparentTooltip)
{
    juce::Component editor;
    FakeWorld world;
    DelayedTooltipWindow window (&editor, world.environment());

    EXPECT_EQ (window.getParentComponent(), &editor);
    EXPECT_EQ (window.getName(), "tooltip");
    EXPECT_FALSE (window.isOpaque());
    EXPECT_EQ (window.getDelayMs(), 1000);
}
