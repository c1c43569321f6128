/*
 * Shows one message at a time and decides on each editor tick whether it appears, stays or goes.
 * follow() compares the snapshot with the last result it handled and with the waiting state, and
 * calls show() or hide(). Age is measured from shownAt through now(), and paint() turns it into
 * the fade.
 */
#include "editor/LearnStatusOverlay.h"

#include "editor/LookAndFeel_RQ5.h"
#include "plugin/LearnMessages.h"

LearnStatusOverlay::LearnStatusOverlay()
{
    setInterceptsMouseClicks (false, false);
}

// After 5000, a reading of 4990 returns 5000, but 3000 is accepted as a new time. A counter that
// wraps to 0 is accepted too, as the gap is huge.
juce::uint32 LearnStatusOverlay::now()
{
    auto reading = clock();
    if (hasReading && reading < lastReading && lastReading - reading < 1000)
        reading = lastReading;
    lastReading = reading;
    hasReading = true;
    return reading;
}

void LearnStatusOverlay::show (const juce::String& newText, juce::Colour newColour)
{
    text = newText;
    colour = newColour;
    shownAt = now();
    visible = true;
    // The bar is a picture to screen readers; its message is read out once as it appears.
    juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::medium);
    repaint();
}

void LearnStatusOverlay::hide()
{
    visible = false;
    repaint();
}

void LearnStatusOverlay::follow (const LearnSnapshot& snapshot, bool armed)
{
    if (snapshot.isActive())
    {
        // A new learn: whatever it ends with is news, even the same result as the last one.
        if (snapshot.result == LearnSnapshot::resultRunning)
            lastResult = 0;
    }
    else if (snapshot.result != lastResult)
    {
        // Other results show nothing but are still remembered below, so each change is handled
        // once.
        if (snapshot.result == LearnSnapshot::resultShort)
            show (LearnMessages::shortNoise, juce::Colour (LookAndFeel_RQ5::Palette::warningOrange));
        else if (snapshot.result == LearnSnapshot::resultFailed)
            show (LearnMessages::failed, juce::Colour (LookAndFeel_RQ5::Palette::errorRed));
        lastResult = snapshot.result;
    }

    if (armed)
    {
        // Shown only on the first waiting tick; a message hidden meanwhile is not brought back.
        if (! armedShown)
            show (LearnMessages::armed, juce::Colour (armedColour));
        // Held at full strength for as long as the learn waits.
        else if (visible)
            shownAt = now();
        armedShown = true;
    }
    else
    {
        if (armedShown && visible)
            hide();
        armedShown = false;
    }

    if (visible)
    {
        // Unsigned subtraction stays correct when the millisecond counter wraps.
        if (now() - shownAt > shownMs)
            visible = false;
        // Repainted every tick so the fade advances, and once more to clear an expired message.
        repaint();
    }
}

float LearnStatusOverlay::currentFade()
{
    const auto elapsed = (float) (now() - shownAt);
    if (elapsed + (float) fadeMs <= (float) shownMs)
        return 1.0f;
    // After 3700 ms this gives 300 / 600 = 0.5.
    return juce::jlimit (0.0f, 1.0f, ((float) shownMs - elapsed) / (float) fadeMs);
}

void LearnStatusOverlay::paint (juce::Graphics& g)
{
    if (! visible)
        return;

    const float fade = currentFade();
    const auto font = LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 12.6f);
    const float height = (float) getHeight();
    // Leaves 12 pixels on each side of the text, but never exceeds the component; longer text ends
    // in an ellipsis.
    const int pill = juce::jmin (juce::roundToInt (font.getStringWidthFloat (text)) + 24, getWidth());
    const int x = getWidth() / 2 - pill / 2;

    g.setColour (juce::Colours::black.withAlpha (0.72f * fade));
    g.fillRoundedRectangle ((float) x, 0.0f, (float) pill, height, 4.0f);

    g.setColour (colour.withAlpha (0.85f * fade));
    g.drawRoundedRectangle ((float) x + 0.5f, 0.5f, juce::jmax (0.0f, (float) pill - 1.0f), juce::jmax (0.0f, height - 1.0f),
                            4.0f, 1.0f);

    g.setColour (colour.withAlpha (fade));
    g.setFont (font);
    g.drawText (text, juce::Rectangle<int> (x, 0, pill, juce::roundToInt (height)), juce::Justification::centred, true);
}
