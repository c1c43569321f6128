#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The help button's menu. Its item ids are what the menu's handler receives.
struct HelpMenu
{
    enum Item
    {
        sendFeedback = 1,
        manual = 2, // listed only when there is a manual to open
        support = 3
    };

    // The items, then the product's name and version as a disabled line ("RQ-5 v2.0.0").
    static juce::PopupMenu create (const juce::String& productName, const juce::String& version, bool withManual);
};
