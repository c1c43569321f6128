#pragma once

#include "services/ProductStrings.h"

#include <functional>

namespace orvo::help
{
// What the items of the editor's help menu do.
struct HelpLinks
{
    enum MenuItem
    {
        sendFeedback = 1,
        manual = 2, // offered only when the product has a manual
        support = 3
    };

    // The page an item opens in the browser: the manual or "/contact" on the service; empty
    // for every other item (and for the manual when there is none).
    static juce::String pageFor (int itemId, const ProductStrings& product, const juce::String& baseUrl);

    // Runs the chosen item: opens the feedback form or a page; ignores anything else.
    static void handleMenuResult (int itemId, const ProductStrings& product, const juce::String& baseUrl,
                                  const std::function<void()>& openFeedback,
                                  const std::function<void (const juce::String&)>& openInBrowser);
};
} // namespace orvo::help
