#include "services/EditorServices.h"

#include "services/HelpLinks.h"
#include "services/ServiceHost.h"

namespace
{
// The banner in the editor's colours rather than the class's neutral defaults.
void styleForTheEditor (orvo::update::UpdateNotice& notice)
{
    using Notice = orvo::update::UpdateNotice;
    notice.setColour (Notice::backgroundColourId, juce::Colour (0xF5191A1E));
    notice.setColour (Notice::borderColourId, juce::Colour (0x8CE8C87A));
    notice.setColour (Notice::textColourId, juce::Colour (0xFFE6E8EA));
    notice.setColour (Notice::closeCrossColourId, juce::Colour (0xFFA5A3A8));
}
} // namespace

EditorServices::EditorServices (juce::Component& canvasToUse, juce::AudioProcessor& processorToUse, Options optionsToUse)
    : canvas (canvasToUse), processor (processorToUse), options (std::move (optionsToUse)),
      product (orvo::help::ProductStrings::current()), baseUrl (orvo::net::serviceBaseUrl()), feedbackSlot (canvas)
{
    using orvo::update::UpdateCore;

    auto core = options.updateCore != nullptr ? options.updateCore
                                              : UpdateCore::shared (UpdateCore::defaultConfig (product.name, product.version));
    updateNotice = std::make_unique<orvo::update::UpdateNotice> (canvas, std::move (core));
    styleForTheEditor (*updateNotice);

    if (options.feedbackSender == nullptr)
        options.feedbackSender = orvo::help::makeFeedbackSender (product, orvo::help::FeedbackTransport::standard());
    if (options.openInBrowser == nullptr)
        options.openInBrowser = [] (const juce::String& url) { juce::URL (url).launchInDefaultBrowser(); };
}

EditorServices::~EditorServices()
{
    *alive = nullptr;
}

juce::PopupMenu EditorServices::buildHelpMenu (const orvo::help::ProductStrings& product)
{
    juce::PopupMenu menu;
    menu.addItem (sendFeedbackItem, "Send feedback...");
    if (product.manualPath.isNotEmpty())
        menu.addItem (manualItem, "Manual");
    menu.addItem (supportItem, "Support");
    menu.addSeparator();
    menu.addItem (versionItem, product.name + " v" + product.version, false);
    return menu;
}

void EditorServices::showHelpMenu (juce::Component& anchor, juce::Rectangle<int> areaInAnchor)
{
    auto onChosen = [token = alive] (int itemId)
    {
        if (auto* self = *token)
            self->handleMenuResult (itemId);
    };

    if (options.showMenu != nullptr)
    {
        options.showMenu (buildHelpMenu (product), anchor, areaInAnchor, std::move (onChosen));
        return;
    }

    auto menu = buildHelpMenu (product);
    menu.setLookAndFeel (&anchor.getLookAndFeel());
    menu.showMenuAsync (helpMenuOptions (anchor, areaInAnchor), std::move (onChosen));
}

juce::PopupMenu::Options EditorServices::helpMenuOptions (juce::Component& anchor, juce::Rectangle<int> areaInAnchor)
{
    // The anchor is always the target, also when the menu drops from an area of it: the menu
    // takes its scale from the target, so that it grows with the editor.
    auto options = juce::PopupMenu::Options().withParentComponent (nullptr).withTargetComponent (&anchor);
    return areaInAnchor.isEmpty() ? options : options.withTargetScreenArea (anchor.localAreaToGlobal (areaInAnchor));
}

void EditorServices::handleMenuResult (int itemId)
{
    orvo::help::HelpLinks::handleMenuResult (
        itemId, product, baseUrl, [this] { openFeedbackDialog(); }, options.openInBrowser);
}

void EditorServices::openFeedbackDialog()
{
    if (feedbackSlot.isOpen())
        return;

    // The dialog asks to be closed from inside its own callbacks: the slot does it on the
    // next turn of the message loop, and only if that dialog is still the one it holds.
    auto which = std::make_shared<const orvo::ui::FeedbackDialog*> (nullptr);
    auto dialog = std::make_unique<orvo::ui::FeedbackDialog> (
        options.feedbackSender, [this, which] { feedbackSlot.closeLater (*which); }, product, orvo::ui::DialogTheme());
    *which = dialog.get();
    feedbackSlot.open (std::move (dialog));
}
