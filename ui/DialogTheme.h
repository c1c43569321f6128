#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvo::ui
{
class DialogTextEditor;

// The look of the in-editor form dialogs: colours, metrics and the painting helpers their
// widgets share. A value type; every dialog holds its own copy and its widgets refer to it.
struct DialogTheme
{
    // Names of the text elements, passed to the text drawer hook so it can treat them apart.
    static constexpr const char* titleElement = "title";
    static constexpr const char* statusElement = "status";
    static constexpr const char* hintElement = "hint";
    static constexpr const char* buttonElement = "button";

    using ScaleProvider = std::function<float()>;
    using FontProvider = std::function<juce::Font (float height, bool bold, float kerning)>;
    using TextDrawer =
        std::function<void (juce::Graphics&, juce::Component& owner, const juce::String& text, juce::Rectangle<float> area,
                            const juce::Font&, juce::Colour, juce::Justification, const juce::String& elementId)>;
    using TextEditorStyler = std::function<void (DialogTextEditor&)>;

    // Multiplies every length below; empty means 1.
    ScaleProvider scaleProvider;
    // Called with the height already multiplied by the scale, so a provider draws at the size
    // the rest of the dialog is laid out for. Defaults to the embedded Inter cuts.
    FontProvider fontProvider = defaultFontProvider();
    // When set, replaces the plain one-line text drawing.
    TextDrawer textDrawer;
    // When set, runs at the end of every text editor's styling.
    TextEditorStyler textEditorStyler;

    juce::Colour backdrop { 0xCC000000 };
    juce::Colour panel { 0xFF191A1E };
    juce::Colour panelEdgeHighlight { 0x1AFFFFFF };
    juce::Colour shadow { 0xFF000000 };
    float cornerRadius = 12.0f;
    juce::Colour titleText { 0xFFE6E8EA };
    juce::Colour text { 0xFFE6E8EA };
    juce::Colour dimText { 0xFFA5A3A8 };
    juce::Colour accent { 0xFFF0CA95 }; // error messages
    bool upperCaseTitles = false;
    float titleFontSize = 13.0f; // bold
    float titleKerning = 0.0f;
    juce::Colour fieldBackground { 0xFF101216 };
    juce::Colour fieldText { 0xFFE6E8EA };
    juce::Colour buttonFace { 0xFF26292F };
    juce::Colour focusAccent { 0xFFE8C87A };
    juce::Colour accentText { 0xFFF0CA95 };
    float glowWidth = 2.5f;
    float glowStrength = 0.25f;
    int glowRings = 6;
    float glowSpread = 2.5f;

    static FontProvider defaultFontProvider();

    float scale() const;

    // A font for a height in design units (scaled here).
    juce::Font makeFont (float height, bool bold, float kerning = 0.0f) const;

    void drawText (juce::Graphics&, juce::Component& owner, const juce::String& text, juce::Rectangle<float> area,
                   const juce::Font&, juce::Colour, juce::Justification, const juce::String& elementId) const;

    // Greedy word wrap; lines beyond maxLines are folded into the last one kept.
    static juce::StringArray wrapLines (const juce::Font&, const juce::String& text, float width, int maxLines);

    void drawPanel (juce::Graphics&, juce::Rectangle<float> area) const;
    void drawStatusBox (juce::Graphics&, juce::Rectangle<float> area, float cornerSize) const;

    // A rim along one side of a rounded rectangle: the outline minus the same outline moved
    // vertically by offset (positive: the top rim, negative: the bottom rim).
    static void drawEdgeLine (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, float offset, juce::Colour);
};
} // namespace orvo::ui
