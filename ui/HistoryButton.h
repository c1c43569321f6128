#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvo::ui
{
// The undo or redo button of an editor's header: the look-and-feel's button background with a
// curved-arrow icon instead of text. Clicks are handled by whoever owns it.
class HistoryButton : public juce::TextButton
{
public:
    enum Kind
    {
        undo = 0,
        redo = 1
    };

    explicit HistoryButton (Kind kind);

    Kind getKind() const noexcept { return kind; }

    // How much of its alpha the icon keeps while the button (or its parent) is disabled.
    void setDisabledIconOpacity (float factor);
    float getDisabledIconOpacity() const noexcept { return disabledIconOpacity; }

    // The icon's side for a button of this size: the button's smaller side less a margin,
    // kept readable on small buttons and unobtrusive on large ones.
    static float iconSize (int width, int height);
    // The icon as an open path for a given side, its box's top-left corner at the origin.
    static juce::Path createIcon (Kind kind, float size);
    static float strokeWidth (float size) { return juce::jmax (1.2f, 0.115f * size); }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    bool isEffectivelyDisabled() const;

    const Kind kind;
    float disabledIconOpacity = 0.3f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryButton)
};
} // namespace orvo::ui
