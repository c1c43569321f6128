/*
 * Draws text buttons, combo boxes and tooltips in dark shades with gold accents, and sets the
 * colours JUCE uses for its other standard controls. The constructor fills the colour table and
 * the default typeface once; after that JUCE calls the overrides whenever a control needs painting
 * or layout. Buttons and combo boxes share one background routine and drop their hover and pressed
 * looks while disabled. A tooltip takes two separate calls, one that sizes and places its window
 * and one that paints it, and no state is kept between them.
 */
#include "editor/LookAndFeel_RQ5.h"

#include "editor/KeyboardAccess.h"

#include <cmath>

using orvo::ui::TypefaceSlot;

LookAndFeel_RQ5::LookAndFeel_RQ5()
{
    // clang-format off
    setColour (juce::ResizableWindow::backgroundColourId,          juce::Colour (Palette::windowBackground));
    // Values are ARGB, so 0x1FFFFFFF is white at 31/255, about 12%. Several literals repeat
    // Palette entries (0xFF0E1622 is controlBackground, 0xFFF0CA95 is lightGoldText), so a change
    // to one must be made in the other by hand.
    setColour (juce::ComboBox::backgroundColourId,                 juce::Colour (0xFF0E1622));
    setColour (juce::ComboBox::textColourId,                       juce::Colour (0xFFF0CA95));
    setColour (juce::ComboBox::outlineColourId,                    juce::Colour (0x1FFFFFFF));
    setColour (juce::ComboBox::arrowColourId,                      juce::Colour (0xFFD0AA75));
    setColour (juce::ComboBox::focusedOutlineColourId,             juce::Colour (0x99D0AA75));
    setColour (juce::PopupMenu::backgroundColourId,                juce::Colour (0xFF0E1420));
    setColour (juce::PopupMenu::textColourId,                      juce::Colour (0xFFD4B481));
    setColour (juce::PopupMenu::highlightedBackgroundColourId,     juce::Colour (0xFF1C1000));
    setColour (juce::PopupMenu::highlightedTextColourId,           juce::Colour (0xFFF0CA95));
    setColour (juce::Slider::backgroundColourId,                   juce::Colour (0x80000000));
    setColour (juce::Slider::trackColourId,                        juce::Colour (0x8CD0AA75));
    setColour (juce::Slider::thumbColourId,                        juce::Colour (0xFFF0CA95));
    setColour (juce::Slider::textBoxTextColourId,                  juce::Colour (0xEBF0D296));
    setColour (juce::Slider::textBoxBackgroundColourId,            juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxOutlineColourId,               juce::Colour (0x00000000));
    setColour (juce::ToggleButton::textColourId,                   juce::Colour (0xFFD4B481));
    setColour (juce::ToggleButton::tickColourId,                   juce::Colour (0xFFF0CA95));
    setColour (juce::ToggleButton::tickDisabledColourId,           juce::Colour (0x73C89B5A));
    setColour (juce::TextButton::buttonColourId,                   juce::Colour (0xFF0E1622));
    setColour (juce::TextButton::buttonOnColourId,                 juce::Colour (0xFF1C1000));
    setColour (juce::TextButton::textColourOffId,                  juce::Colour (0xFFF0CA95));
    setColour (juce::TextButton::textColourOnId,                   juce::Colour (0xFFF0CA95));
    setColour (juce::ScrollBar::thumbColourId,                     juce::Colour (0x59D0AA75));
    setColour (juce::Label::textColourId,                          juce::Colour (0xFFD4B481));
    // clang-format on

    if (auto regular = orvo::ui::embeddedTypeface (TypefaceSlot::regular))
        setDefaultSansSerifTypeface (regular);
}

// Decides whether a control is drawn as disabled: by its own state or by that of its direct
// parent. The null test lets a control without a parent be judged alone.
bool LookAndFeel_RQ5::isEffectivelyDisabled (const juce::Component& component)
{
    const auto* parent = component.getParentComponent();
    return ! component.isEnabled() || (parent != nullptr && ! parent->isEnabled());
}

// Paints in layers, each over the last: shaded body, gold wash when on, dark outline, then a light
// line under the top edge. The order matters, since the body fill would hide whatever came before
// it.
void LookAndFeel_RQ5::drawPillBackground (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool highlighted, bool down,
                                          float cornerRadius)
{
    auto top = juce::Colour (on ? 0xFF2A1A05 : 0xFF162131);
    auto bottom = juce::Colour (on ? 0xFF1C1000 : 0xFF0C131D);

    // A pressed pill is not brightened, even though the pointer is normally over it, so pressing
    // reads as a change of shading and not of brightness.
    if (highlighted && ! down)
    {
        top = top.brighter (0.25f);
        bottom = bottom.brighter (0.15f);
    }
    // With the two shades exchanged the darker one lies on top, which makes the pill look pushed
    // in.
    if (down)
        std::swap (top, bottom);

    g.setGradientFill (juce::ColourGradient (top, area.getX(), area.getY(), bottom, area.getX(), area.getBottom(), false));
    g.fillRoundedRectangle (area, cornerRadius);

    if (on)
    {
        // Inset by 2 px on all sides. The clamps keep the size from going negative when the area
        // is under 4 px wide or high.
        const auto inner =
            juce::Rectangle<float> (area.getX() + 2.0f, area.getY() + 2.0f, juce::jmax (0.0f, area.getWidth() - 4.0f),
                                    juce::jmax (0.0f, area.getHeight() - 4.0f));
        // The literal has no alpha byte and is fully transparent until withAlpha sets one; without
        // that call the wash would not show.
        g.setColour (juce::Colour (0xD0AA75).withAlpha ((juce::uint8) 36)); // 0.14
        g.fillRoundedRectangle (inner, juce::jmax (1.0f, cornerRadius - 1.0f));
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 217)); // 0.85
    // The half-pixel inset centres the 1 px stroke inside the outermost pixel row; on whole
    // coordinates it would straddle the edge and blur.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f),
                            juce::jmax (0.0f, area.getHeight() - 1.0f), cornerRadius, 1.0f);

    if (! down)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (on ? 31 : 41))); // 0.12, 0.16
        // At 1.5 px down the line fills the second pixel row, just inside the outline. It starts
        // and stops one corner radius in, clear of the curves.
        const float y = area.getY() + 1.5f;
        g.drawLine (area.getX() + cornerRadius, y, area.getRight() - cornerRadius, y, 1.0f);
    }
}

//==============================================================================
void LookAndFeel_RQ5::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                            bool down)
{
    // The colour JUCE passes in is ignored: the shades come from the toggle state and these two
    // flags, so clearing them gives a disabled button its resting look.
    if (isEffectivelyDisabled (button))
        highlighted = down = false;

    drawPillBackground (g, button.getLocalBounds().toFloat(), button.getToggleState(), highlighted, down, 5.0f);
    if (button.hasKeyboardFocus (false))
        KeyboardAccess::drawFocusRing (g, button.getLocalBounds().toFloat(), 5.0f);
}

juce::Font LookAndFeel_RQ5::getTextButtonFont (juce::TextButton&, int)
{
    return font (TypefaceSlot::bold, buttonFontHeight);
}

void LookAndFeel_RQ5::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = juce::Colour (button.getToggleState() ? 0xFFF0CA95 : 0xD9C89B5A);
    // withAlpha replaces the alpha instead of scaling it, so on and off labels both drop to 56 and
    // differ only in hue.
    if (isEffectivelyDisabled (button))
        colour = colour.withAlpha ((juce::uint8) 56); // 0.22

    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (colour);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
void LookAndFeel_RQ5::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                    juce::ComboBox& box)
{
    bool highlighted = false, down = false;
    float arrowAlpha = 0.3f;
    if (! isEffectivelyDisabled (box))
    {
        // Passing true counts the box's children too, so the highlight stays while the pointer is
        // over the text label.
        highlighted = box.isMouseOver (true);
        // An open popup keeps the box looking pressed after the mouse button is released.
        down = isButtonDown || box.isPopupActive();
        arrowAlpha = 0.9f;
    }

    drawPillBackground (g, { 0.0f, 0.0f, (float) width, (float) height }, false, highlighted, down, 5.0f);

    const float w = (float) width, h = (float) height;
    juce::Path chevron;
    // A downward chevron placed from the right edge. In a 100 by 24 box it runs from (81.5, 10)
    // through (86, 14.5) to (90.5, 10).
    chevron.startNewSubPath (w - 18.5f, h / 2.0f - 2.0f);
    chevron.lineTo (w - 14.0f, h / 2.0f + 2.5f);
    chevron.lineTo (w - 9.5f, h / 2.0f - 2.0f);
    g.setColour (juce::Colour (0xD0AA75).withAlpha (arrowAlpha));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (box.hasKeyboardFocus (false))
        KeyboardAccess::drawFocusRing (g, { 0.0f, 0.0f, w, h }, 5.0f);
}

juce::Font LookAndFeel_RQ5::getComboBoxFont (juce::ComboBox&)
{
    return font (TypefaceSlot::bold, buttonFontHeight);
}

void LookAndFeel_RQ5::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Ends the label 24 px before the right edge, clear of the chevron, which starts 18.5 px
    // before it. Moving one means checking the other.
    label.setBounds (2, 1, box.getWidth() - 26, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
juce::StringArray LookAndFeel_RQ5::wrapTooltip (const juce::String& text, const juce::Font& font)
{
    juce::StringArray lines;
    juce::String line;
    for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
    {
        // The first word of a line is taken unmeasured. Repeated spaces yield empty tokens, which
        // vanish here at the start of a line.
        if (line.isEmpty())
        {
            line = word;
            continue;
        }
        const auto candidate = line + " " + word;
        if (font.getStringWidthFloat (candidate) > tooltipMaxLineWidth)
        {
            lines.add (line);
            line = word;
        }
        else
        {
            line = candidate;
        }
    }
    if (line.isNotEmpty())
        lines.add (line);
    return lines;
}

juce::Rectangle<int> LookAndFeel_RQ5::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    const auto tipFont = font (TypefaceSlot::regular, tooltipFontHeight);
    const float lineHeight = tipFont.getHeight() * 1.3f;
    const auto lines = wrapTooltip (tipText, tipFont);

    float widest = 0.0f;
    for (const auto& line : lines)
        widest = juce::jmax (widest, tipFont.getStringWidthFloat (line));

    const int w = juce::roundToInt (std::ceil (widest) + 20.0f);
    // An empty tip still gets the height of one line. At a font height of 12.075 a line takes
    // about 15.7 px, so two lines make 41 px with the 10 px of padding.
    const int h = juce::roundToInt (lineHeight * (float) juce::jmax (1, lines.size()) + 10.0f);

    // The tip opens towards the middle of the parent area. With a parent from 0 to 1000 and a 200
    // px tip, a pointer at 800 puts the left edge at 588, and one at 300 puts it at 316.
    const int x = (float) parentArea.getX() + (float) parentArea.getWidth() / 2.0f < (float) screenPos.x ? screenPos.x - w - 12
                                                                                                         : screenPos.x + 16;
    const int y = (float) parentArea.getY() + (float) parentArea.getHeight() / 2.0f < (float) screenPos.y ? screenPos.y - h - 6
                                                                                                          : screenPos.y + 18;

    const int width = juce::jmin (w, parentArea.getWidth());
    const int height = juce::jmin (h, parentArea.getHeight());
    // An oversized tip is pinned to the left edge first, because jlimit needs its lower bound not
    // to exceed its upper one. The height is treated the same way below.
    const int clampedX =
        w >= parentArea.getWidth() ? parentArea.getX() : juce::jlimit (parentArea.getX(), parentArea.getRight() - w, x);
    const int clampedY =
        h >= parentArea.getHeight() ? parentArea.getY() : juce::jlimit (parentArea.getY(), parentArea.getBottom() - h, y);
    return { clampedX, clampedY, width, height };
}

void LookAndFeel_RQ5::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto box =
        juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f), juce::jmax (0.0f, (float) height - 1.0f));
    g.setColour (juce::Colour (0xF50E1420));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 36)); // 0.14
    g.drawRoundedRectangle (box, 5.0f, 1.0f);

    // Font, line height and wrapping must match getTooltipBounds, or the lines would no longer fit
    // the window it sized.
    const auto tipFont = font (TypefaceSlot::regular, tooltipFontHeight);
    const float lineHeight = tipFont.getHeight() * 1.3f;
    const auto lines = wrapTooltip (text, tipFont);

    g.setFont (tipFont);
    g.setColour (juce::Colour (Palette::goldText));
    // Centres the block of lines, leaving about 5 px above and below. If the height was cut to the
    // parent area, top can be negative and the text overflows equally at both ends.
    float top = ((float) height - (float) lines.size() * lineHeight) / 2.0f;
    // The window is the widest line plus 20 px and this takes off 19, so that line keeps about a
    // pixel to spare.
    const float lineWidth = juce::jmax (0.0f, (float) width - 1.0f) - 18.0f;
    for (const auto& line : lines)
    {
        g.drawText (line, juce::Rectangle<float> (9.0f, top, lineWidth, lineHeight), juce::Justification::centredLeft, false);
        top += lineHeight;
    }
}
