/*
 * Builds the help popup; the item ids are fixed, so leaving out the manual does not shift the
 * others.
 */
#include "editor/HelpMenu.h"

juce::PopupMenu HelpMenu::create (const juce::String& productName, const juce::String& version, bool withManual)
{
    juce::PopupMenu menu;
    menu.addItem (sendFeedback, "Send feedback...");
    if (withManual)
        menu.addItem (manual, "Manual");
    menu.addItem (support, "Support");
    menu.addSeparator();
    menu.addItem (juce::PopupMenu::Item (productName + " v" + version).setEnabled (false));
    return menu;
}
