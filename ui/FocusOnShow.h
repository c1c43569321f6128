#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvo::ui
{
// Moves the keyboard focus into a dialog the first time it shows, so typing goes to its first
// field without a click. Listens to the owner for as long as it lives; the owner must outlive it.
class FocusOnShow : private juce::ComponentListener
{
public:
    using TargetProvider = std::function<juce::Component*()>;
    using ShowingPredicate = std::function<bool()>;

    // Without a target provider (or when it gives nothing visible) the owner takes the focus;
    // without a predicate, showing means visible inside a showing parent or an unminimised window.
    FocusOnShow (juce::Component& owner, TargetProvider targetProvider = {}, ShowingPredicate isShowing = {});
    ~FocusOnShow() override;

    // True once the focus has been handed over; it is handed over only once.
    bool isDone() const noexcept { return done; }

private:
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    bool ownerIsShowing() const;
    void focusIfFirstShown();

    juce::Component& owner;
    TargetProvider targetProvider;
    ShowingPredicate showing;
    bool done = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusOnShow)
};
} // namespace orvo::ui
