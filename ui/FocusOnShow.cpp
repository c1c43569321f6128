/*
 * Both listener callbacks feed one check, which moves the focus when the owner first counts as
 * showing and then stays shut, so later hides, shows and reparenting leave the focus alone.
 */
#include "ui/FocusOnShow.h"

namespace orvo::ui
{
FocusOnShow::FocusOnShow (juce::Component& ownerToWatch, TargetProvider provider, ShowingPredicate isShowing)
    : owner (ownerToWatch), targetProvider (std::move (provider)), showing (std::move (isShowing))
{
    owner.addComponentListener (this);
}

FocusOnShow::~FocusOnShow()
{
    owner.removeComponentListener (this);
}

void FocusOnShow::componentVisibilityChanged (juce::Component&)
{
    focusIfFirstShown();
}

void FocusOnShow::componentParentHierarchyChanged (juce::Component&)
{
    focusIfFirstShown();
}

bool FocusOnShow::ownerIsShowing() const
{
    if (showing)
        return showing();

    if (! owner.isVisible())
        return false;

    if (auto* parent = owner.getParentComponent())
        return parent->isShowing();

    // With no parent the owner is either a desktop window of its own or attached to nothing, and
    // then it has no peer.
    auto* peer = owner.getPeer();
    return peer != nullptr && ! peer->isMinimised();
}

void FocusOnShow::focusIfFirstShown()
{
    if (done || ! ownerIsShowing())
        return;

    // Set before the provider and the grab run, since either could cause another callback that
    // must find this already true.
    done = true;

    auto* target = targetProvider ? targetProvider() : nullptr;

    if (target == nullptr || ! target->isVisible())
        target = &owner;

    // A showing predicate may run ahead of the window; focus can only go to what is on screen.
    if (target->isShowing())
        target->grabKeyboardFocus();
}
} // namespace orvo::ui
