#pragma once

#include "services/FeedbackDialog.h"
#include "services/FeedbackSender.h"
#include "services/ProductStrings.h"
#include "services/UpdateCore.h"
#include "services/UpdateNotice.h"
#include "ui/OverlaySlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The editor's online services, one per editor window: the update notice, top right in the
// part of the canvas the editor leaves it (the check runs once per process, shared by every
// editor), the feedback
// form's overlay slot, and the help menu's actions. Knows the canvas and nothing else of the
// editor: the header hands in its help button (or the area it is drawn in) as the menu's anchor.
class EditorServices
{
public:
    using MenuShower = std::function<void (const juce::PopupMenu& menu, juce::Component& anchor,
                                           juce::Rectangle<int> areaInAnchor, std::function<void (int itemId)> onChosen)>;

    struct Options
    {
        // The update check; empty: the process-wide one for the product, with the service's
        // transport, the per-user state file and the RQ5_UPDATE_CHECK switch.
        std::shared_ptr<orvo::update::UpdateCore> updateCore;
        // Sends the feedback form's message; empty: the service's own sender.
        orvo::help::FeedbackSender feedbackSender;
        // Opens a help page; empty: the system's default browser.
        std::function<void (const juce::String& url)> openInBrowser;
        // Shows the help menu and reports the chosen item (0: none); empty: a popup menu.
        MenuShower showMenu;
    };

    // Adds the (hidden until due) update notice to `canvas` and starts the update check.
    EditorServices (juce::Component& canvas, juce::AudioProcessor& processor, Options options = {});
    ~EditorServices();

    // "Send feedback...", "Manual" (only when the product has a manual), "Support", and after
    // a separator the disabled line "RQ-5 v2.0.0".
    static juce::PopupMenu buildHelpMenu (const orvo::help::ProductStrings& product);
    // Shows the help menu at the anchor (or at an area of it) and runs the chosen item.
    void showHelpMenu (juce::Component& anchor, juce::Rectangle<int> areaInAnchor = {});
    // Where and at what scale the help menu shows: dropping from the area (or the whole anchor),
    // with the anchor as its target so that it scales with the editor.
    static juce::PopupMenu::Options helpMenuOptions (juce::Component& anchor, juce::Rectangle<int> areaInAnchor);
    // 1 opens the feedback form, 2 the manual and 3 the support page in the browser; anything
    // else does nothing.
    void handleMenuResult (int itemId);

    // Opens the feedback form over the whole canvas, unless it is open already.
    void openFeedbackDialog();

    orvo::update::UpdateNotice& getUpdateNotice() noexcept { return *updateNotice; }
    orvo::ui::FeedbackDialog* getFeedbackDialog() const noexcept { return feedbackSlot.current(); }
    juce::AudioProcessor& getProcessor() const noexcept { return processor; }
    const orvo::help::ProductStrings& getProduct() const noexcept { return product; }
    const juce::String& getBaseUrl() const noexcept { return baseUrl; }

    // The item ids of the help menu.
    enum MenuItem
    {
        sendFeedbackItem = 1,
        manualItem = 2,
        supportItem = 3,
        versionItem = 4 // the disabled version line
    };

private:
    juce::Component& canvas;
    juce::AudioProcessor& processor;
    Options options;
    const orvo::help::ProductStrings product;
    const juce::String baseUrl;
    std::unique_ptr<orvo::update::UpdateNotice> updateNotice;
    orvo::ui::OverlaySlot<orvo::ui::FeedbackDialog> feedbackSlot;
    // Menu callbacks may come back after the editor closed.
    std::shared_ptr<EditorServices*> alive = std::make_shared<EditorServices*> (this);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorServices)
};
