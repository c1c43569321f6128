#pragma once

#include "ui/DialogTheme.h"

namespace orvo::ui
{
// The form dialogs' text field: a sunken box in the field colours with a focus ring. The theme
// belongs to the dialog and must outlive the editor.
class DialogTextEditor : public juce::TextEditor
{
public:
    explicit DialogTextEditor (const DialogTheme& theme);

    // Applies colours, border, indent and font again, after the theme's scale has changed.
    void reapplyStyle();

    float getFontHeight() const noexcept { return fontHeight; }
    void setFontHeight (float newHeight);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

    // The focus ring is drawn only while the editor has the keyboard focus and is enabled.
    bool showsFocusRing() const;

private:
    const DialogTheme& theme;
    float fontHeight = 13.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogTextEditor)
};
} // namespace orvo::ui
