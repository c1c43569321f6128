#pragma once

#include "services/FeedbackSender.h"
#include "services/ProductStrings.h"
#include "ui/DialogButton.h"
#include "ui/DialogTextEditor.h"
#include "ui/DialogTheme.h"
#include "ui/FocusOnShow.h"

#include <array>
#include <functional>
#include <memory>

namespace orvo::ui
{
// The in-editor feedback form: a category, a message and "Send", over the dimmed editor. The
// reply is shown in the form; after a successful send it closes itself 2.5 s later. It never
// destroys itself: closing goes through the close callback (its owner's overlay slot).
class FeedbackDialog : public juce::Component
{
public:
    enum Category : int32_t
    {
        featureRequest = 0,
        bugReport = 1,
        other = 2
    };

    // Runs `callback` once after `delayMs` on the message thread (tests run it by hand).
    using DelayedCall = std::function<void (int delayMs, std::function<void()> callback)>;

    FeedbackDialog (help::FeedbackSender sender, std::function<void()> onClose, help::ProductStrings product, DialogTheme theme);
    ~FeedbackDialog() override;

    // How the close after a successful send is scheduled; a juce::Timer by default.
    void setDelayedCall (DelayedCall newDelayedCall) { delayedCall = std::move (newDelayedCall); }

    // Sends the trimmed message once, unless a send is in flight, one already succeeded, or
    // the message is empty.
    void send();
    void close();

    // The word the service expects for a category: "feature", "bug" or "other".
    static juce::String categoryWord (int category);

    int getSelectedCategory() const noexcept { return selectedCategory; }
    bool isSending() const noexcept { return sending; }
    bool wasSent() const noexcept { return sent; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    bool isStatusError() const noexcept { return statusIsError; }
    const juce::StringArray& getHintLines() const noexcept { return hintLines; }

    DialogButton& getCategoryButton (int category) { return *categoryButtons[(size_t) juce::jlimit (0, 2, category)]; }
    DialogTextEditor& getTextEditor() noexcept { return textEditor; }
    DialogButton& getSendButton() noexcept { return sendButton; }
    DialogButton& getCancelButton() noexcept { return cancelButton; }
    DialogButton& getCloseButton() noexcept { return closeButton; }

    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }
    juce::Rectangle<int> getStatusBounds() const noexcept { return statusBounds; }

    static constexpr int maxMessageLength = 4000;
    static constexpr int closeAfterSuccessMs = 2500;
    static constexpr int panelWidth = 460;
    static constexpr int padding = 26;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void refresh();
    void selectCategory (int category);
    void finishSend (const help::Result& result);
    juce::String trimmedMessage() const { return textEditor.getText().trim(); }

    help::FeedbackSender sender;
    std::function<void()> onClose;
    help::ProductStrings product;
    DialogTheme theme;

    int selectedCategory = featureRequest;
    bool sending = false;
    bool sent = false;
    bool hasResult = false;
    bool success = false;
    juce::String resultCode;

    std::array<std::unique_ptr<DialogButton>, 3> categoryButtons;
    DialogTextEditor textEditor { theme };
    DialogButton sendButton { theme, "Send" };
    DialogButton cancelButton { theme, "Cancel" };
    DialogButton closeButton { theme, "Close" };

    juce::String statusText;
    bool statusIsError = false;

    juce::Rectangle<int> panelBounds, titleBounds, statusBounds;
    juce::Array<juce::Rectangle<int>> hintBounds;
    juce::StringArray hintLines;

    DelayedCall delayedCall;
    FocusOnShow focusOnShow { *this, [this] { return static_cast<juce::Component*> (&textEditor); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDialog)
};
} // namespace orvo::ui
