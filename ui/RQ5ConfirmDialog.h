#pragma once

#include "ui/RQ5DialogBase.h"

#include <functional>

// A two-button question over the dimmed editor: a centred panel with a title, a message, and
// confirm and (optional) cancel buttons. Return confirms, Escape and a click beside the panel
// cancel. The dialog never removes itself; its owner does, usually in the result callback.
class RQ5ConfirmDialog : public RQ5DialogBase
{
public:
    // An empty cancel text leaves only the confirm button.
    RQ5ConfirmDialog (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                      const juce::String& cancelText);

    // Called with true for confirm, false for cancel; at most once per dialog.
    std::function<void (bool confirmed)> onResult;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getMessage() const noexcept { return message; }
    juce::TextButton& getConfirmButton() noexcept { return confirmButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    // The centred panel for the current size.
    juce::Rectangle<int> getPanelBounds() const;
    // Where the message is drawn inside the panel.
    juce::Rectangle<int> getMessageBounds() const;

    static constexpr int maxPanelWidth = 420;
    static constexpr int margin = 20; // the canvas shows at least this much around the panel
    static constexpr int padding = 16;
    static constexpr int maxMessageLines = 8;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    void report (bool confirmed);
    void takeFocusIfShowing();
    int titleBandHeight (int innerHeight) const;

    juce::String title;
    juce::String message;
    juce::TextButton confirmButton;
    juce::TextButton cancelButton;
    bool answered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RQ5ConfirmDialog)
};
