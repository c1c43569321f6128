#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace orvo::ui
{
// The property an overlay slot sets on the dialogs it shows.
inline const juce::Identifier overlayDialogProperty { "orvoOverlayDialog" };

// Whether `component` is a dialog an overlay slot shows, or inside one: a click there belongs to
// the dialog, and the keyboard focus must stay in it.
inline bool isInOverlayDialog (const juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (c->getProperties().contains (overlayDialogProperty))
            return true;
    return false;
}

// Holds at most one overlay dialog over a parent component, sized to cover all of it.
//
// Dialogs never destroy themselves: a dialog's own button or key callback is still running
// when it decides to close, so it asks for closeLater(), which closes the slot on the next
// turn of the message loop, and only if both the slot and that very dialog are still there.
template <typename T>
class OverlaySlot : private juce::ComponentListener
{
public:
    explicit OverlaySlot (juce::Component& parentComponent, std::function<void()> closedCallback = {})
        : onClosed (std::move (closedCallback)), parent (parentComponent)
    {
        parent.addComponentListener (this);
    }

    ~OverlaySlot() override
    {
        *alive = nullptr;
        parent.removeComponentListener (this);
        // The owner is going away: the dialog goes with it without reporting a close.
        auto leaving = std::move (dialog);
    }

    // Called after a dialog has been closed (not when it is replaced or the slot is destroyed).
    std::function<void()> onClosed;

    // Shows a dialog over the whole parent, in front, replacing (and destroying) any current one.
    T& open (std::unique_ptr<T> newDialog)
    {
        jassert (newDialog != nullptr);
        destroyCurrent();

        dialog = std::move (newDialog);
        ++generation;
        dialog->getProperties().set (overlayDialogProperty, true);

        parent.addAndMakeVisible (*dialog);
        dialog->setBounds (parent.getLocalBounds());
        dialog->toFront (true);
        return *dialog;
    }

    template <typename... Args>
    T& emplace (Args&&... args)
    {
        return open (std::make_unique<T> (std::forward<Args> (args)...));
    }

    // Destroys the current dialog, if any, then reports the close.
    void close()
    {
        if (dialog == nullptr)
            return;

        destroyCurrent();

        if (onClosed)
            onClosed();
    }

    // Safe from inside the dialog's own callbacks. A request for a dialog that is not the
    // current one, or that is replaced before the message loop gets to it, does nothing.
    void closeLater (const T* which)
    {
        if (which == nullptr || which != dialog.get())
            return;

        juce::MessageManager::callAsync (
            [token = alive, requested = generation]
            {
                // A generation rather than the pointer: a dialog opened after this request may sit
                // at the address the requested one was freed from.
                if (auto* slot = *token; slot != nullptr && slot->dialog != nullptr && slot->generation == requested)
                    slot->close();
            });
    }

    T* current() const noexcept { return dialog.get(); }
    bool isOpen() const noexcept { return dialog != nullptr; }

private:
    void destroyCurrent()
    {
        // The pointer is cleared before the dialog's destructor runs, so nothing it triggers
        // can reach the dialog through the slot.
        auto leaving = std::move (dialog);
        leaving.reset();
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && dialog != nullptr)
            dialog->setBounds (parent.getLocalBounds());
    }

    juce::Component& parent;
    std::shared_ptr<OverlaySlot*> alive = std::make_shared<OverlaySlot*> (this);
    std::unique_ptr<T> dialog;
    uint64_t generation = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlaySlot)
};
} // namespace orvo::ui
