/*
 * Maps a help menu choice to the feedback form or to a page address, leaving the actual opening to
 * the caller's callbacks.
 */
#include "services/HelpLinks.h"

namespace orvo::help
{
juce::String HelpLinks::pageFor (int itemId, const ProductStrings& product, const juce::String& baseUrl)
{
    // A manual item without a path falls through to the empty result, so the menu handler opens
    // nothing rather than the bare base URL.
    if (itemId == manual && product.manualPath.isNotEmpty())
        return baseUrl + product.manualPath;
    if (itemId == support)
        return baseUrl + "/contact";
    return {};
}

void HelpLinks::handleMenuResult (int itemId, const ProductStrings& product, const juce::String& baseUrl,
                                  const std::function<void()>& openFeedback,
                                  const std::function<void (const juce::String&)>& openInBrowser)
{
    if (itemId == sendFeedback)
    {
        if (openFeedback != nullptr)
            openFeedback();
        return;
    }

    if (const auto page = pageFor (itemId, product, baseUrl); page.isNotEmpty() && openInBrowser != nullptr)
        openInBrowser (page);
}
} // namespace orvo::help
