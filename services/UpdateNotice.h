#pragma once

#include "services/UpdateCore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvo::update
{
// The banner announcing a newer version, in the top-right corner of its parent or of the part
// of it that the parent leaves free (the editor keeps it off its controls). A click opens the
// version's page in the browser and dismisses it; its close cross only dismisses it. From the
// keyboard (it is a Tab stop, though a click never takes the focus to it) Return or Space opens
// the page and Escape or Delete dismisses it; screen readers see a button that opens it.
class UpdateNotice : public juce::Component, private UpdateCore::Listener, private juce::ComponentListener, private juce::Timer
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x7A550001,
        borderColourId = 0x7A550002,
        textColourId = 0x7A550003,
        closeCrossColourId = 0x7A550004
    };

    // Adds itself (invisible until a notice is due) to `parent` and starts the core's check.
    UpdateNotice (juce::Component& parent, std::shared_ptr<UpdateCore> core);
    ~UpdateNotice() override;

    // "Update available - v" and the version; empty when no notice is due.
    juce::String getBannerText() const;
    juce::Rectangle<int> getCloseBox() const;

    // The part of the parent the banner may cover (empty: all of it). The banner sits `margin`
    // inside its top-right corner, narrowed to leave `margin` on its left too if need be.
    void setArea (juce::Rectangle<int> areaInParent);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    static constexpr int bannerWidth = 220;
    static constexpr int bannerHeight = 44;
    static constexpr int margin = 8;

private:
    void updateStateChanged() override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void timerCallback() override;
    void refresh();
    void layOut();
    // Opens the version's page (when the service's address for it is acceptable) and dismisses.
    void openPage();

    juce::Component& parent;
    // The editor may take its canvas down before the banner.
    juce::Component::SafePointer<juce::Component> parentAlive;
    std::shared_ptr<UpdateCore> core;
    UpdateCore::Notice notice;
    juce::Rectangle<int> area;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};
} // namespace orvo::update
