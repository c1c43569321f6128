/*
 * Shows the core's notice as a clickable banner in the parent's top-right corner. The constructor
 * registers with the parent and the core, starts the shared check, and runs a timer only while
 * that check is in flight. News travels from the core through updateStateChanged() to refresh(),
 * which copies the notice and derives text, bounds and visibility from it. Clicks, keys and the
 * accessibility action go back to the core as a dismissal, with or without opening the page.
 */
#include "services/UpdateNotice.h"

#include "services/UpdateReply.h"

namespace orvo::update
{
namespace
{
constexpr int closeBoxSize = 20;
constexpr int closeBoxInset = 4;
constexpr int pollIntervalMs = 250;
} // namespace

UpdateNotice::UpdateNotice (juce::Component& parentComponent, std::shared_ptr<UpdateCore> updateCore)
    : parent (parentComponent), parentAlive (&parentComponent), core (std::move (updateCore))
{
    jassert (core != nullptr);
    setColour (backgroundColourId, juce::Colour (0xF0202428));
    setColour (borderColourId, juce::Colour (0xFF5A6670));
    setColour (textColourId, juce::Colour (0xFFF0F0F0));
    setColour (closeCrossColourId, juce::Colour (0xFFB8C0C8));
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // A Tab stop for keyboard users, but a click leaves the focus where it was (with the host
    // or the editor, whose shortcuts keep working).
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setName ("Update available");

    setVisible (false);
    parent.addChildComponent (this);
    parent.addComponentListener (this);
    core->addListener (this);

    // An earlier banner may already have started or finished the shared check, so poll() and
    // refresh() pick up a notice that is ready now, without waiting for a callback.
    core->check();
    const bool inFlight = core->poll();
    refresh();
    if (inFlight)
        startTimer (pollIntervalMs);
}

UpdateNotice::~UpdateNotice()
{
    stopTimer();
    core->removeListener (this);
    // The parent is held by reference; only the safe pointer tells whether it still exists, so
    // neither call may run once it has gone.
    if (parentAlive != nullptr)
    {
        parent.removeComponentListener (this);
        parent.removeChildComponent (this);
    }
}

juce::String UpdateNotice::getBannerText() const
{
    if (notice.version.isEmpty())
        return {};
    // The service may write the version with its optional "v"; the text brings its own.
    const auto version = notice.version.startsWithChar ('v') ? notice.version.substring (1) : notice.version;
    return "Update available - v" + version;
}

juce::Rectangle<int> UpdateNotice::getCloseBox() const
{
    // At the full width of 220 the box starts at x = 220 - 4 - 20 = 196 and y = 4.
    return { getWidth() - closeBoxInset - closeBoxSize, closeBoxInset, closeBoxSize, closeBoxSize };
}

void UpdateNotice::updateStateChanged()
{
    refresh();
}

void UpdateNotice::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Bounds are relative to the parent, so a mere move of it needs no new layout.
    if (&component == &parent && wasResized)
        layOut();
}

void UpdateNotice::timerCallback()
{
    // The result is not shown here: the core's listener callback does that. The timer ends as soon
    // as nothing is in flight.
    if (! core->poll())
        stopTimer();
}

void UpdateNotice::refresh()
{
    notice = core->getNotice();
    setTitle (getBannerText());
    setHelpText ("Opens the download page. Escape dismisses the notice.");
    layOut();
    setVisible (notice.version.isNotEmpty());
    repaint();
}

void UpdateNotice::setArea (juce::Rectangle<int> areaInParent)
{
    area = areaInParent;
    layOut();
}

void UpdateNotice::layOut()
{
    const auto free = area.isEmpty() ? parent.getLocalBounds() : area;
    // A free width of 945 gives width 220 at x = 945 - 8 - 220 = 717. A free width of 100 gives 84
    // at x = 8, and below 16 the width stops at 0 instead of going negative.
    const int width = juce::jlimit (0, bannerWidth, free.getWidth() - 2 * margin);
    setBounds (free.getRight() - margin - width, free.getY() + margin, width, bannerHeight);
}

void UpdateNotice::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (findColour (backgroundColourId));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (findColour (borderColourId));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);

    g.setColour (findColour (textColourId));
    g.setFont (juce::Font (13.0f));
    // The text ends at width - 26, two pixels short of the close box; jmax keeps the rectangle
    // valid on a very narrow banner.
    g.drawFittedText (getBannerText(), juce::Rectangle<int> (12, 0, juce::jmax (1, getWidth() - 38), getHeight()),
                      juce::Justification::centredLeft, 1, 0.0f);

    const auto cross = getCloseBox().toFloat().reduced (5.0f);
    g.setColour (findColour (closeCrossColourId));
    g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 1.5f);
    g.drawLine ({ cross.getBottomLeft(), cross.getTopRight() }, 1.5f);

    if (hasKeyboardFocus (false))
    {
        g.setColour (findColour (textColourId));
        g.drawRoundedRectangle (area.reduced (1.5f), 5.0f, 1.5f);
    }
}

void UpdateNotice::mouseUp (const juce::MouseEvent& event)
{
    // The release is delivered here even when the pointer was dragged off the banner, which counts
    // as a change of mind.
    if (! getLocalBounds().contains (event.getPosition()))
        return;

    if (getCloseBox().contains (event.getPosition()))
    {
        core->dismiss();
        return;
    }

    openPage();
}

void UpdateNotice::openPage()
{
    if (notice.version.isEmpty())
        return;

    // Copied before dismiss(), because the dismissal can lead to refresh(), which overwrites the
    // notice. Dismissing first also hides the banner when the address is refused.
    const auto page = notice.pageUrl;
    const auto& config = core->getConfig();
    core->dismiss();
    if (config.browserOpener != nullptr && UpdateReply::isAcceptablePageUrl (page, config.baseUrl))
        config.browserOpener (page);
}

bool UpdateNotice::keyPressed (const juce::KeyPress& key)
{
    // Combinations such as Ctrl+Return are left to the editor or host.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        openPage();
        return true;
    }
    if (key == juce::KeyPress::escapeKey || key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey)
    {
        core->dismiss();
        return true;
    }
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> UpdateNotice::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { openPage(); }));
}
} // namespace orvo::update
