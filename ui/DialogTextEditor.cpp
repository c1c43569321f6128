/*
 * Puts a themed box and focus ring around the framework's text editor. reapplyStyle pushes the
 * theme into the base class at construction, on a font height change and when called from outside;
 * nothing here notices a theme change by itself. Painting goes from the box through the
 * framework's content to the ring on top.
 */
#include "ui/DialogTextEditor.h"

namespace orvo::ui
{
DialogTextEditor::DialogTextEditor (const DialogTheme& themeToUse) : theme (themeToUse)
{
    reapplyStyle();
}

void DialogTextEditor::setFontHeight (float newHeight)
{
    fontHeight = newHeight;
    reapplyStyle();
}

void DialogTextEditor::reapplyStyle()
{
    const auto s = theme.scale();

    // The box and the focus ring are painted here; the framework draws only the text.
    setColour (backgroundColourId, juce::Colours::transparentBlack);
    setColour (outlineColourId, juce::Colours::transparentBlack);
    setColour (focusedOutlineColourId, juce::Colours::transparentBlack);
    setColour (textColourId, theme.fieldText);
    setColour (highlightColourId, theme.focusAccent.withAlpha ((juce::uint8) 0x66));
    setColour (highlightedTextColourId, theme.fieldText);
    setColour (juce::CaretComponent::caretColourId, theme.fieldText);

    const auto vertical = juce::roundToInt (2.0f * s);
    const auto horizontal = juce::roundToInt (8.0f * s);
    setBorder ({ vertical, horizontal, vertical, horizontal });
    setIndents (horizontal, getTopIndent());

    // The styler can override the colours, border and indents set above, but the font is applied
    // after it and wins. It must not call reapplyStyle or setFontHeight, which would run it again
    // without end.
    if (theme.textEditorStyler)
        theme.textEditorStyler (*this);

    applyFontToAllText (theme.makeFont (fontHeight, false));
}

bool DialogTextEditor::showsFocusRing() const
{
    return hasKeyboardFocus (false) && isEnabled();
}

void DialogTextEditor::paint (juce::Graphics& g)
{
    theme.drawStatusBox (g, getLocalBounds().toFloat(), 5.0f);
    juce::TextEditor::paint (g);
}

void DialogTextEditor::paintOverChildren (juce::Graphics& g)
{
    // The hint while empty and unfocused, and the framework's outline.
    juce::TextEditor::paintOverChildren (g);

    if (showsFocusRing())
    {
        const auto s = theme.scale();
        // A stroke is centred on its path, so at scale 2 the line of width 2 needs this inset of 1
        // to stay inside the bounds.
        const auto ring = getLocalBounds().toFloat().reduced (0.5f * s);
        g.setColour (theme.focusAccent.withAlpha ((juce::uint8) 0xD9));
        g.drawRoundedRectangle (ring, juce::jmin ((float) getHeight() * 0.5f, 5.0f * s), juce::jmax (s, 1.0f));
    }
}
} // namespace orvo::ui
