#include "ui/RQ5ConfirmDialog.h"

#include "ui/EmbeddedTypefaces.h"

#include <cmath>

using orvo::ui::embeddedFont;
using orvo::ui::TypefaceSlot;

namespace
{
const juce::Colour backdropColour { 0xCC000000 };
const juce::Colour panelColour { 0xFF191A1E };
const juce::Colour titleColour { 0xFFE6E8EA };
const juce::Colour messageColour { 0xFFC9CCD1 };

constexpr float messageFontHeight = 13.0f;
constexpr float titleFontHeight = 16.0f;
constexpr int titleBand = 28;
constexpr int titleGap = 16;
constexpr int buttonAreaHeight = 44; // the buttons and the gap above them
constexpr int buttonHeight = 30;
constexpr int buttonWidth = 92;
constexpr int buttonGap = 8;
// Around the message: padding 16 above and below, the title band 28 and the gap under it 16,
// the buttons 30, and 4 of air above them.
constexpr int panelChromeHeight = 110;
} // namespace

RQ5ConfirmDialog::RQ5ConfirmDialog (const juce::String& titleText, const juce::String& messageText,
                                    const juce::String& confirmText, const juce::String& cancelText)
    : title (titleText), message (messageText)
{
    confirmButton.setButtonText (confirmText);
    confirmButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF504637));
    confirmButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xFFF0CA95));
    confirmButton.onClick = [this] { report (true); };
    addAndMakeVisible (confirmButton);

    if (cancelText.isNotEmpty())
    {
        cancelButton.setButtonText (cancelText);
        cancelButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF26292F));
        cancelButton.setColour (juce::TextButton::textColourOffId, messageColour);
        cancelButton.onClick = [this] { report (false); };
        addAndMakeVisible (cancelButton);
    }
}

juce::Rectangle<int> RQ5ConfirmDialog::getPanelBounds() const
{
    const auto panelWidth = juce::jlimit (0, maxPanelWidth, getWidth() - 2 * margin);

    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.append (message, embeddedFont (TypefaceSlot::regular, messageFontHeight), messageColour);

    juce::TextLayout layout;
    layout.createLayout (text, (float) juce::jmax (0, panelWidth - 2 * padding));

    const auto wanted = (int) std::ceil (layout.getHeight()) + panelChromeHeight;
    const auto panelHeight = juce::jlimit (0, juce::jmax (0, getHeight() - 2 * margin), wanted);

    return { getWidth() / 2 - panelWidth / 2, getHeight() / 2 - panelHeight / 2, panelWidth, panelHeight };
}

int RQ5ConfirmDialog::titleBandHeight (int innerHeight) const
{
    return juce::jmin (innerHeight, titleBand);
}

juce::Rectangle<int> RQ5ConfirmDialog::getMessageBounds() const
{
    const auto panel = getPanelBounds();
    const auto innerWidth = juce::jmax (0, panel.getWidth() - 2 * padding);
    const auto innerHeight = juce::jmax (0, panel.getHeight() - 2 * padding);
    const auto band = titleBandHeight (innerHeight);
    const auto top = panel.getY() + padding + band + titleGap;
    const auto height = innerHeight - band - juce::jmin (innerHeight - band, buttonAreaHeight);

    // That height leaves the gap under the title out of account and would reach 2 units into
    // the buttons; a message that fills its eight lines must stop above them.
    const auto buttonsTop = panel.getY() + padding + innerHeight - juce::jmin (innerHeight, buttonHeight);

    return { panel.getX() + padding, top, innerWidth, juce::jlimit (0, juce::jmax (0, buttonsTop - top), height) };
}

void RQ5ConfirmDialog::paint (juce::Graphics& g)
{
    g.fillAll (backdropColour);

    const auto panel = getPanelBounds();
    g.setColour (panelColour);
    g.fillRoundedRectangle (panel.toFloat(), 12.0f);
    g.setColour (juce::Colour (RQ5DialogLookAndFeel::outlineArgb));
    g.drawRoundedRectangle (panel.toFloat(), 12.0f, 1.0f);

    const auto inner =
        juce::Rectangle<int> (panel.getX() + padding, panel.getY() + padding, juce::jmax (0, panel.getWidth() - 2 * padding),
                              juce::jmax (0, panel.getHeight() - 2 * padding));

    g.setColour (titleColour);
    g.setFont (embeddedFont (TypefaceSlot::bold, titleFontHeight));
    g.drawText (title, inner.withHeight (titleBandHeight (inner.getHeight())), juce::Justification::centredLeft, true);

    g.setColour (messageColour);
    g.setFont (embeddedFont (TypefaceSlot::regular, messageFontHeight));
    g.drawFittedText (message, getMessageBounds(), juce::Justification::topLeft, maxMessageLines, 1.0f);
}

void RQ5ConfirmDialog::resized()
{
    const auto panel = getPanelBounds();
    const auto innerWidth = juce::jmax (0, panel.getWidth() - 2 * padding);
    const auto innerHeight = juce::jmax (0, panel.getHeight() - 2 * padding);
    const auto left = panel.getX() + padding;
    const auto height = juce::jmin (innerHeight, buttonHeight);
    const auto y = panel.getY() + padding + innerHeight - height;

    const auto confirmWidth = juce::jmin (innerWidth, buttonWidth);
    confirmButton.setBounds (left + innerWidth - confirmWidth, y, confirmWidth, height);

    const auto beside = innerWidth - confirmWidth;
    const auto remaining = beside - juce::jmin (beside, buttonGap);
    const auto cancelWidth = juce::jmin (remaining, buttonWidth);
    cancelButton.setBounds (left + remaining - cancelWidth, y, cancelWidth, height);
}

bool RQ5ConfirmDialog::keyPressed (const juce::KeyPress& key)
{
    const bool plain = ! key.getModifiers().isAnyModifierKeyDown();
    if (plain && key.getKeyCode() == juce::KeyPress::escapeKey)
        report (false);
    else if (plain && key.getKeyCode() == juce::KeyPress::returnKey)
        report (true);

    // While the question is open it keeps every key (Ctrl+Z must not undo behind it, Space must
    // not start the host's transport); Tab still moves between its buttons.
    return key.getKeyCode() != juce::KeyPress::tabKey;
}

void RQ5ConfirmDialog::mouseDown (const juce::MouseEvent& e)
{
    if (! getPanelBounds().contains (e.getEventRelativeTo (this).getPosition()))
        report (false);
}

void RQ5ConfirmDialog::visibilityChanged()
{
    takeFocusIfShowing();
}

void RQ5ConfirmDialog::parentHierarchyChanged()
{
    takeFocusIfShowing();
}

void RQ5ConfirmDialog::takeFocusIfShowing()
{
    // So that Return and Escape work at once, without a click into the dialog first.
    if (isVisible() && isShowing())
        grabKeyboardFocus();
}

void RQ5ConfirmDialog::report (bool confirmed)
{
    // One answer per question: a second key or click before the owner has taken the dialog
    // away (it does so asynchronously) must not run the action again.
    if (answered)
        return;

    answered = true;

    // A copy, because the callback may destroy the dialog and with it this member.
    if (auto callback = onResult)
        callback (confirmed);
}
