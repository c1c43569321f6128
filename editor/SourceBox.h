#pragma once

#include "editor/KeyboardAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The Source selector: a combo box whose pop-up is a menu built on demand, so that its items
// and tick always match the processor's list and current source. The box only shows the text it
// is given; the choice goes to the result callback.
class SourceBox : public KeyboardAccess::TitledComboBox
{
public:
    SourceBox();

    std::function<juce::PopupMenu()> menuBuilder;
    // Called with the chosen item id (never 0, which means the menu was dismissed).
    std::function<void (int)> onResult;

    void showPopup() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceBox)
};
