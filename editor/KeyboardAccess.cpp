/*
 * Gives custom controls a keyboard stop, a focus ring, Space and Return activation, and handlers
 * that screen readers can query. Values reach a screen reader through ValueCallbacks, wrapped in a
 * CallbackValue that the slider, toggle and combo box handlers own. Activation listens to the keys
 * of one component and runs its action once per key press; clickOf and popupOf build such actions
 * for buttons and boxes. The handlers and actions hold references to their components, so they
 * must not be used after the component is gone.
 */
#include "editor/KeyboardAccess.h"

#include "editor/LookAndFeel_RQ5.h"

namespace KeyboardAccess
{
namespace
{
// Light gold, bright enough to read against both the cards and the spectrum.
juce::Colour ringColour()
{
    return juce::Colour (LookAndFeel_RQ5::Palette::lightGoldText).withAlpha (0.9f);
}
constexpr float ringThickness = 1.5f;

class CallbackValue : public juce::AccessibilityValueInterface
{
public:
    explicit CallbackValue (ValueCallbacks c) : callbacks (std::move (c)) {}

    bool isReadOnly() const override { return callbacks.set == nullptr; }
    double getCurrentValue() const override
    {
        // Without a number callback the number is parsed from the text: "-3.5 dB" reads as -3.5
        // and "On" as 0.
        return callbacks.value != nullptr ? callbacks.value() : getCurrentValueAsString().getDoubleValue();
    }
    // `text` is called unchecked, so it must be set; `value` and `set` may be empty.
    juce::String getCurrentValueAsString() const override { return callbacks.text(); }
    void setValue (double newValue) override
    {
        if (callbacks.set != nullptr)
            callbacks.set (newValue);
    }
    void setValueAsString (const juce::String& newValue) override { setValue (newValue.getDoubleValue()); }
    AccessibleValueRange getRange() const override
    {
        // A default range counts as invalid in JUCE, which is how a value without limits is
        // reported.
        if (callbacks.maximum <= callbacks.minimum)
            return {};
        return { { callbacks.minimum, callbacks.maximum }, callbacks.interval };
    }

private:
    ValueCallbacks callbacks;
};

// Finds a tooltip only on components that derive from SettableTooltipClient; others give an empty
// help text.
juce::String tooltipOf (juce::Component& component)
{
    if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&component))
        return tip->getTooltip();
    return {};
}

class SliderHandler : public juce::AccessibilityHandler
{
public:
    SliderHandler (juce::Component& c, std::unique_ptr<juce::AccessibilityValueInterface> value)
        : juce::AccessibilityHandler (c, juce::AccessibilityRole::slider, {}, { std::move (value) }), component (c)
    {}
    juce::String getHelp() const override { return tooltipOf (component); }

private:
    juce::Component& component;
};

class ToggleHandler : public juce::AccessibilityHandler
{
public:
    // The base class is built before the members, so the lambda copies `on` before the last
    // initialiser moves it into isOn. Press and toggle both run the same action, whichever of them
    // the screen reader asks for.
    ToggleHandler (juce::Component& c, std::function<bool()> on, const std::function<void()>& toggle)
        : juce::AccessibilityHandler (
            c, juce::AccessibilityRole::toggleButton,
            juce::AccessibilityActions()
                .addAction (juce::AccessibilityActionType::press, toggle)
                .addAction (juce::AccessibilityActionType::toggle, toggle),
            { makeValueInterface (readOnlyText ([on] { return juce::String (on() ? "On" : "Off"); })) }),
          component (c), isOn (std::move (on))
    {}

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return isOn() ? state.withChecked() : state;
    }

    juce::String getHelp() const override { return tooltipOf (component); }

private:
    juce::Component& component;
    std::function<bool()> isOn;
};
// The menu opens through popupOf, as it does for the keys, and the expanded state is read from the
// box at each query.
class ComboBoxHandler : public juce::AccessibilityHandler
{
public:
    explicit ComboBoxHandler (juce::ComboBox& b)
        : juce::AccessibilityHandler (b, juce::AccessibilityRole::comboBox,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, Activation::popupOf (b))
                                          .addAction (juce::AccessibilityActionType::showMenu, Activation::popupOf (b)),
                                      { makeValueInterface (readOnlyText ([&b] { return b.getText(); })) }),
          box (b)
    {}

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }
    // A box without a title is announced by its selected text.
    juce::String getTitle() const override { return box.getTitle().isNotEmpty() ? box.getTitle() : box.getText(); }
    juce::String getHelp() const override { return box.getTooltip(); }

private:
    juce::ComboBox& box;
};
} // namespace

// The stop is invisible to the mouse, so clicks reach whatever lies beneath it, and it gets the
// focus from the keyboard or from code.
KeyStop::KeyStop (const juce::String& title, Ring ringShape) : ring (ringShape)
{
    setTitle (title);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

// Repaints first, because paint draws the ring only while the stop has the focus, and then tells
// the listener.
void KeyStop::focusChanged (bool focused)
{
    repaint();
    if (onFocusChange != nullptr)
        onFocusChange (focused);
}

void KeyStop::paint (juce::Graphics& g)
{
    if (! hasKeyboardFocus (false))
        return;
    const auto area = getLocalBounds().toFloat();
    // The pixel taken off the radius leaves room for the line: a stop of 30 by 20 gets a radius of
    // 9, and half the 1.5 line takes it to 9.75, within the 10 available.
    if (ring == Ring::circle)
        drawFocusCircle (g, area.getCentre(), juce::jmin (area.getWidth(), area.getHeight()) / 2.0f - 1.0f);
    else
        drawFocusRing (g, area, 3.0f);
}

std::unique_ptr<juce::AccessibilityHandler> KeyStop::createAccessibilityHandler()
{
    if (makeHandler != nullptr)
        return makeHandler (*this);
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::unspecified);
}

std::unique_ptr<juce::AccessibilityHandler> TitledComboBox::createAccessibilityHandler()
{
    return std::make_unique<ComboBoxHandler> (*this);
}

// Any modifier, Shift included, rules the key out, so combinations stay free for other uses.
bool isActivationKey (const juce::KeyPress& key)
{
    return (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey))
           && ! key.getModifiers().isAnyModifierKeyDown();
}

// Shift is left out on purpose of the test's result: Shift with a key does not count as a shortcut
// here.
bool hasShortcutModifier (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
}

void announceValueChange (juce::Component& component)
{
    // The handler can be null, for example when the component is not accessible; then nothing is
    // announced.
    if (auto* handler = component.getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    // Moving the path in by half the line's thickness keeps the whole ring inside the area, where
    // a component's clipping would otherwise cut it.
    g.setColour (ringColour());
    g.drawRoundedRectangle (area.reduced (ringThickness / 2.0f), cornerRadius, ringThickness);
}

// The radius runs to the middle of the line, so the ring reaches 0.75 further out; unlike
// drawFocusRing this does not pull it in, and the caller leaves the room.
void drawFocusCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.setColour (ringColour());
    g.drawEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre), ringThickness);
}

//==============================================================================
Activation::Activation (juce::Component& component, std::function<void()> toRun) : owner (component), action (std::move (toRun))
{
    // Both registrations are undone in the destructor through `owner`, so an Activation has to be
    // destroyed before its component.
    owner.addKeyListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

Activation::~Activation()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    owner.removeKeyListener (this);
}

// Whether the button is enabled is checked at each run, not when the action is made. triggerClick
// posts the click, so onClick runs later from the message loop.
std::function<void()> Activation::clickOf (juce::Button& button)
{
    return [&button]
    {
        if (button.isEnabled())
            button.triggerClick();
    };
}

std::function<void()> Activation::popupOf (juce::ComboBox& box)
{
    // Through the box's own Return key, which marks the menu as open (the box draws itself
    // pressed meanwhile) before showing it.
    return [&box]
    {
        // Calling keyPressed directly bypasses the box's key listeners, so an Activation on the
        // same box is not entered again.
        if (box.isEnabled())
            box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    };
}

bool Activation::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Returning false lets a disabled control's key travel on to other handlers.
    if (! isActivationKey (key) || ! owner.isEnabled())
        return false;
    // Holding Space sends repeated presses: the first finds 0, stores the key and runs the action,
    // and the repeats find it stored and do nothing. The key is stored before the action runs, so
    // repeats during it are ignored too.
    if (held == 0)
    {
        held = key.getKeyCode();
        if (action != nullptr)
            action();
    }
    // Repeats are also reported as used. JUCE asks key listeners before the component itself, so
    // this keeps a button or box from acting on the same key a second time.
    return true;
}

bool Activation::keyStateChanged (bool, juce::Component*)
{
    // Once the stored key is up the next press can act again. The release is not claimed, so other
    // listeners still see it.
    if (held != 0 && ! juce::KeyPress::isKeyCurrentlyDown (held))
        held = 0;
    return false;
}

//==============================================================================
ValueCallbacks readOnlyText (std::function<juce::String()> text)
{
    // Leaving `set` empty is what makes the value read-only, and leaving `value` empty makes its
    // number come from the text.
    ValueCallbacks callbacks;
    callbacks.text = std::move (text);
    return callbacks;
}

std::unique_ptr<juce::AccessibilityValueInterface> makeValueInterface (ValueCallbacks callbacks)
{
    return std::make_unique<CallbackValue> (std::move (callbacks));
}

// The slider can be changed by a screen reader only if the callbacks include `set`.
std::unique_ptr<juce::AccessibilityHandler> makeSliderHandler (juce::Component& component, ValueCallbacks callbacks)
{
    return std::make_unique<SliderHandler> (component, makeValueInterface (std::move (callbacks)));
}

std::unique_ptr<juce::AccessibilityHandler> makeToggleHandler (juce::Component& component, std::function<bool()> isOn,
                                                               std::function<void()> toggle)
{
    return std::make_unique<ToggleHandler> (component, std::move (isOn), std::move (toggle));
}
} // namespace KeyboardAccess
