/*
 * Opens a freshly built menu in place of the combo box's own list and passes the choice on
 * asynchronously.
 */
#include "editor/SourceBox.h"

SourceBox::SourceBox() = default;

void SourceBox::showPopup()
{
    if (! isEnabled() || menuBuilder == nullptr)
    {
        // Clears the combo box's record of an open pop-up, which would otherwise keep it from
        // opening again.
        hidePopup();
        repaint();
        return;
    }

    auto menu = menuBuilder();
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                        [safeBox = juce::Component::SafePointer<SourceBox> (this)] (int result)
                        {
                            if (safeBox == nullptr)
                                return;
                            safeBox->hidePopup();
                            if (result != 0 && safeBox->onResult != nullptr)
                                safeBox->onResult (result);
                        });
}
