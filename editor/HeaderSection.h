#pragma once

#include "editor/ButtonGroove.h"
#include "editor/HeaderComponent.h"
#include "editor/KeyboardAccess.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "ui/HistoryButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The header band and its controls: the A and B slots and the copy between them, undo and
// redo, the Quality box and the help button. It creates and binds them, places them on the
// editor's canvas (in the canvas's coordinates, over the cards), lays them out and keeps them
// current. The header draws nothing behind the buttons but their grooves, so they are the
// canvas's children rather than the header's and paint and hit-test as the canvas's own.
class HeaderSection
{
public:
    explicit HeaderSection (CalmoraAudioProcessor& processor);

    // Adds the header, the Quality box, the grooves and the buttons to the canvas, bottom to top,
    // over what it holds already.
    void addTo (juce::Component& canvas);
    // Numbers the header's keyboard stops from order + 1, left to right; leaves order at the last.
    void setFocusOrder (int& order);

    // The legacy engine has no Quality box; the button groups move to the right edge.
    void setEngineMode (bool legacy);
    void layOut (int canvasWidth);
    // The slots' and history buttons' state (also after anything that makes an undo step).
    void refresh();

    // Shows the help menu at the help button, given as the header and the button's area in it;
    // while no shower is set the button is not shown.
    using HelpMenuShower = std::function<void (juce::Component& anchor, juce::Rectangle<int> area)>;
    void setHelpMenuShower (HelpMenuShower shower);

    // The header's free stretch between its own drawing and the A/B group.
    juce::Rectangle<int> getFreeArea() const;

    HeaderComponent& getHeader() noexcept { return header; }
    juce::ComboBox& getQualityBox() noexcept { return qualityBox; }
    juce::TextButton& getSlotAButton() noexcept { return slotAButton; }
    juce::TextButton& getSlotBButton() noexcept { return slotBButton; }
    juce::TextButton& getCopySlotButton() noexcept { return copySlotButton; }
    orvo::ui::HistoryButton& getUndoButton() noexcept { return undoButton; }
    orvo::ui::HistoryButton& getRedoButton() noexcept { return redoButton; }
    ButtonGroove& getSlotGroove() noexcept { return abGroove; }
    ButtonGroove& getHistoryGroove() noexcept { return historyGroove; }
    juce::Rectangle<int> getSlotGrooveBounds() const noexcept { return abGroove.getBounds(); }
    juce::Rectangle<int> getHistoryGrooveBounds() const noexcept { return historyGroove.getBounds(); }

private:
    void showHelpMenu();

    CalmoraAudioProcessor& processor;
    bool legacy = false;

    HeaderComponent header;
    KeyboardAccess::TitledComboBox qualityBox;
    std::unique_ptr<juce::ComboBoxParameterAttachment> qualityAttachment;
    ButtonGroove abGroove, historyGroove;
    juce::TextButton slotAButton { "A" }, slotBButton { "B" }, copySlotButton { "A>B" };
    orvo::ui::HistoryButton undoButton { orvo::ui::HistoryButton::undo }, redoButton { orvo::ui::HistoryButton::redo };
    HelpMenuShower helpMenuShower;

    // Space and Return on the buttons and the box (gone before them).
    std::vector<std::unique_ptr<KeyboardAccess::Activation>> keyActivations;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderSection)
};
