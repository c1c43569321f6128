/*
 * Checks how a text editor takes its border, indent, font and colours from a theme, and how far a
 * styling hook can change them. The style is applied on construction and again by reapplyStyle(),
 * so the tests fill in the theme before they create the editor. Results are read through getters,
 * without painting or showing anything.
 */
#include "ui/DialogTextEditor.h"
#include "ui/EmbeddedTypefaces.h"

#include <gtest/gtest.h>

using orvo::ui::DialogTextEditor;
using orvo::ui::DialogTheme;

TEST (DialogTextEditor, StyleScalesBorderIndentAndFont)
{
    struct Case
    {
        float scale;
        int vertical, horizontal;
        float fontHeight;
    };

    // The base values 2, 8 and 13 are multiplied by the scale: 1.5 gives 3, 12 and 19.5. The
    // border is in whole pixels, while the font height keeps its fraction.
    for (const auto& c : { Case { 1.0f, 2, 8, 13.0f }, Case { 1.5f, 3, 12, 19.5f }, Case { 2.0f, 4, 16, 26.0f } })
    {
        SCOPED_TRACE (c.scale);
        DialogTheme theme;
        theme.scaleProvider = [&c] { return c.scale; };
        DialogTextEditor editor (theme);

        // BorderSize takes top, left, bottom, right.
        EXPECT_EQ (editor.getBorder(), juce::BorderSize<int> (c.vertical, c.horizontal, c.vertical, c.horizontal));
        EXPECT_EQ (editor.getLeftIndent(), c.horizontal);
        EXPECT_FLOAT_EQ (editor.getFont().getHeight(), c.fontHeight);
        EXPECT_EQ (editor.getFont().getTypefacePtr(), orvo::ui::embeddedTypeface (orvo::ui::TypefaceSlot::regular));
    }
}

TEST (DialogTextEditor, ColoursComeFromTheThemeAndTheFrameworkBoxIsHidden)
{
    DialogTheme theme;
    theme.fieldText = juce::Colour (0xFF112233);
    theme.focusAccent = juce::Colour (0xFFAABBCC);
    DialogTextEditor editor (theme);

    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), theme.fieldText);
    EXPECT_EQ (editor.findColour (juce::TextEditor::highlightedTextColourId), theme.fieldText);
    EXPECT_EQ (editor.findColour (juce::CaretComponent::caretColourId), theme.fieldText);
    // The focus accent at an alpha of 0x66, which is 102 of 255 or 0.4.
    EXPECT_EQ (editor.findColour (juce::TextEditor::highlightColourId), juce::Colour (0x66AABBCC));
    for (auto id :
         { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId })
        EXPECT_EQ (editor.findColour (id).getAlpha(), 0) << id;
}

TEST (DialogTextEditor, TheStylerHookRunsLastButTheThemeFontStillApplies)
{
    DialogTheme theme;
    int calls = 0;
    theme.textEditorStyler = [&calls] (DialogTextEditor& e)
    {
        ++calls;
        e.setColour (juce::TextEditor::textColourId, juce::Colours::red);
        // The hook's colour and indent must survive, since it runs after the theme's own values
        // are set; its font of 40 must not, as the theme's 13 is applied after it.
        e.setIndents (30, 5);
        e.applyFontToAllText (juce::Font (40.0f));
    };

    DialogTextEditor editor (theme);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), juce::Colours::red);
    EXPECT_EQ (editor.getLeftIndent(), 30);
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 13.0f);

    editor.setText ("typed before the restyle");
    // Restyling runs the hook a second time and sets the font over text already typed, which must
    // stay as it was.
    editor.reapplyStyle();
    EXPECT_EQ (calls, 2);
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 13.0f);
    EXPECT_EQ (editor.getText(), "typed before the restyle");
}
