#pragma once

#include "ui/DialogTheme.h"

namespace orvo::ui
{
// The form dialogs' button: a raised push button, or a field-like button with a chevron that
// opens a choice. The theme belongs to the dialog and must outlive the button.
class DialogButton : public juce::Button
{
public:
    enum Kind : int32_t
    {
        pushButton = 0,
        fieldButton = 1
    };

    DialogButton (const DialogTheme& theme, const juce::String& text);

    // Repaints only when the text changes, so a dialog may set it on every refresh.
    void setLabel (const juce::String& text);
    const juce::String& getLabel() const noexcept { return label; }

    void setKind (Kind newKind);
    Kind getKind() const noexcept { return kind; }

    // A primary button shows the accent label and the indicator dot, as a toggled-on one does.
    void setPrimary (bool shouldBePrimary);
    bool isPrimary() const noexcept { return primary; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // Space presses a focused button as Return does.
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    void paintPushButton (juce::Graphics&, bool highlighted, bool down);
    void paintFieldButton (juce::Graphics&, bool highlighted, bool down);
    void paintIndicatorDot (juce::Graphics&, juce::Point<float> centre, float scale) const;

    const DialogTheme& theme;
    Kind kind = pushButton;
    juce::String label;
    bool primary = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogButton)
};
} // namespace orvo::ui
