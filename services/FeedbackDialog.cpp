/*
 * Lets the user pick a category, type a message and pass both to a sender function supplied by the
 * owner. Input and replies change a few flags, and refresh() derives the button states and the
 * status line from them. send() raises the in-flight flag, and finishSend() takes the reply and
 * schedules close() after a success. close() merely calls the owner's callback, which decides when
 * the dialog goes away. resized() computes the rectangles paint() draws into, so it has to run
 * before the first paint.
 */
#include "services/FeedbackDialog.h"

namespace orvo::ui
{
namespace
{
// These lengths are unscaled design units, multiplied by the theme's scale in resized(). A change
// to a height or gap of the vertical stack has to reach both the panel height sum and the running
// y there.
constexpr int titleBand = 56;
constexpr int rowHeight = 28;
constexpr int rowGap = 8;
constexpr int editorGap = 10;
constexpr int editorHeight = 150;
constexpr int statusGap = 6;
constexpr int statusHeight = 22;
constexpr int hintGap = 4;
constexpr int hintLineHeight = 15;
constexpr int buttonGap = 10;
constexpr int buttonHeight = 30;
constexpr int bottomMargin = 22;
constexpr int actionButtonWidth = 100;
constexpr int closeButtonWidth = 64;
constexpr int closeButtonHeight = 28;
constexpr int closeButtonTop = 16;
constexpr int titleTop = 21;
constexpr int titleHeight = 18;
// Width kept free at the right of the title for the Close button: its 64 units plus a gap of 12.
constexpr int titleRightReserve = 76;
constexpr float hintFontHeight = 10.5f;
constexpr float statusFontHeight = 11.5f;
constexpr int maxHintLines = 3;

// A Tab stop, but a click on it leaves the keyboard where it was: picking a category with the
// mouse keeps the typing in the message field.
void makeKeyboardStop (juce::Component& component)
{
    component.setWantsKeyboardFocus (true);
    component.setMouseClickGrabsKeyboardFocus (false);
}
} // namespace

// The text field and the three action buttons are built from theme in their member initialisers,
// so theme must stay declared before them in the class.
FeedbackDialog::FeedbackDialog (help::FeedbackSender senderToUse, std::function<void()> closeCallback,
                                help::ProductStrings productStrings, DialogTheme themeToUse)
    : sender (std::move (senderToUse)), onClose (std::move (closeCallback)), product (std::move (productStrings)),
      theme (std::move (themeToUse))
{
    // The order has to match the Category enum, because the index of a button is what
    // selectCategory() stores and categoryWord() translates.
    const char* const categoryLabels[] { "Feature request", "Bug report", "Other" };
    for (int i = 0; i < 3; ++i)
    {
        auto& button = categoryButtons[(size_t) i];
        button = std::make_unique<DialogButton> (theme, categoryLabels[i]);
        makeKeyboardStop (*button);
        button->onClick = [this, i] { selectCategory (i); };
        addAndMakeVisible (*button);
    }

    textEditor.setMultiLine (true, true);
    textEditor.setReturnKeyStartsNewLine (true);
    textEditor.setInputRestrictions (maxMessageLength);
    // Escape closes the form from the field too (the field would otherwise keep it).
    textEditor.setEscapeAndReturnKeysConsumed (false);
    textEditor.setTextToShowWhenEmpty ("Tell us your feedback or describe a bug", theme.dimText);
    textEditor.onTextChange = [this] { refresh(); };
    addAndMakeVisible (textEditor);

    sendButton.setPrimary (true);
    sendButton.onClick = [this] { send(); };
    cancelButton.onClick = [this] { close(); };
    closeButton.onClick = [this] { close(); };
    for (auto* button : { &sendButton, &cancelButton, &closeButton })
    {
        makeKeyboardStop (*button);
        addAndMakeVisible (*button);
    }

    delayedCall = [] (int delayMs, std::function<void()> callback)
    { juce::Timer::callAfterDelay (delayMs, std::move (callback)); };

    setWantsKeyboardFocus (true);
    // Brings the buttons in line with the initial flags: the first category is toggled on, and
    // Send is disabled because the message is still empty.
    refresh();
}

FeedbackDialog::~FeedbackDialog() = default;

juce::String FeedbackDialog::categoryWord (int category)
{
    switch (category)
    {
        case featureRequest: return "feature";
        case bugReport: return "bug";
        default: return "other";
    }
}

void FeedbackDialog::selectCategory (int category)
{
    // An out-of-range value is clamped rather than rejected, so 7 selects 2, the last button.
    selectedCategory = juce::jlimit (0, 2, category);
    refresh();
}

void FeedbackDialog::close()
{
    // A copy: the callback may end up destroying this dialog.
    if (auto callback = onClose)
        callback();
}

void FeedbackDialog::send()
{
    // One request per press of "Send": a second click while the first is on its way, or after
    // the service took the message, sends nothing.
    if (sending || sent || sender == nullptr)
        return;

    const auto message = trimmedMessage();
    if (message.isEmpty())
        return;

    // Set before the sender is called: if the sender replies at once, finishSend() clears the flag
    // again, whereas setting it afterwards would leave the form stuck on "Sending...".
    sending = true;
    // Drops the result of an earlier failed attempt, so its error text is gone while the retry is
    // on its way.
    hasResult = false;
    refresh();

    // The reply may arrive after the dialog was closed; only a weak reference goes with it.
    juce::Component::SafePointer<FeedbackDialog> self (this);
    sender (categoryWord (selectedCategory), message,
            [self] (help::Result result)
            {
                if (self != nullptr)
                    self->finishSend (result);
            });
}

// Has to run on the message thread, since it updates components. A failure leaves sent false, so
// the kept message can be sent again; a success blocks further sends for the life of this dialog.
void FeedbackDialog::finishSend (const help::Result& result)
{
    sending = false;
    sent = result.ok;
    hasResult = true;
    success = result.ok;
    resultCode = result.code;
    refresh();

    if (success && delayedCall != nullptr)
    {
        // The user can close the form during the delay, so the scheduled call must cope with a
        // dialog that no longer exists.
        juce::Component::SafePointer<FeedbackDialog> self (this);
        delayedCall (closeAfterSuccessMs,
                     [self]
                     {
                         if (self != nullptr)
                             self->close();
                     });
    }
}

void FeedbackDialog::refresh()
{
    for (int i = 0; i < 3; ++i)
        categoryButtons[(size_t) i]->setToggleState (i == selectedCategory, juce::dontSendNotification);

    sendButton.setEnabled (! sending && ! sent && trimmedMessage().isNotEmpty());
    sendButton.setLabel (sending ? "Sending..." : "Send");

    if (! hasResult)
    {
        statusText = {};
        statusIsError = false;
    }
    else if (success)
    {
        statusText = "Feedback sent. Thank you!";
        statusIsError = false;
    }
    else
    {
        statusIsError = true;
        // Two codes have a wording of their own. Others appear as they came, so a code "abc" reads
        // "Could not send feedback (abc)."
        if (resultCode == "rate_limited")
            statusText = "Too many messages. Try again in a minute.";
        else if (resultCode == "network_unreachable")
            statusText = "Could not reach the server. Check your connection.";
        else
            statusText = "Could not send feedback (" + resultCode + ").";
    }

    // The status line is painted by the dialog itself rather than held in a child component, so a
    // new text needs a repaint to show.
    repaint();
}

void FeedbackDialog::resized()
{
    const auto s = theme.scale();
    const auto scaled = [s] (float length) { return juce::roundToInt (length * s); };

    const auto contentWidth = panelWidth - 2 * padding;
    const auto hintText = "Your message, " + product.name + " version, OS and DAW name are sent to ORVO AUDIO.";
    hintLines = DialogTheme::wrapLines (theme.makeFont (hintFontHeight, false), hintText, (float) scaled ((float) contentWidth),
                                        maxHintLines);
    // Room for one line stays reserved even if wrapping returns none.
    const auto reservedHintLines = juce::jmax (1, hintLines.size());

    // Adds up to 338 units plus 15 per hint line: 353 with one line, 383 with three.
    const auto panelHeight = titleBand + rowHeight + editorGap + editorHeight + statusGap + statusHeight + hintGap
                             + hintLineHeight * reservedHintLines + buttonGap + buttonHeight + bottomMargin;

    const auto width = scaled ((float) panelWidth), height = scaled ((float) panelHeight);
    panelBounds = { (getWidth() - width) / 2, (getHeight() - height) / 2, width, height };

    // Every length below in design units, measured from the panel's top-left corner.
    const auto place = [&] (float x, float y, float w, float h)
    { return juce::Rectangle<int> (panelBounds.getX() + scaled (x), panelBounds.getY() + scaled (y), scaled (w), scaled (h)); };
    const auto d = (float) contentWidth;
    const auto left = (float) padding;

    titleBounds = place (left, (float) titleTop, d - (float) titleRightReserve, (float) titleHeight);
    closeButton.setBounds (place ((float) (panelWidth - padding - closeButtonWidth), (float) closeButtonTop,
                                  (float) closeButtonWidth, (float) closeButtonHeight));

    // Three equal columns with two gaps between them: (408 - 16) / 3 is about 130.7 units, so the
    // buttons start at about 26, 164.7 and 303.3 and the last one ends at 434, the right padding
    // edge.
    const auto categoryWidth = (d - 2.0f * rowGap) / 3.0f;
    for (int i = 0; i < 3; ++i)
        categoryButtons[(size_t) i]->setBounds (
            place (left + (float) i * (categoryWidth + rowGap), (float) titleBand, categoryWidth, (float) rowHeight));

    // From here y runs down the panel: the field at 94, the status line at 250, the hint at 276
    // and, with one hint line, the buttons at 301.
    auto y = (float) (titleBand + rowHeight + editorGap);
    textEditor.setBounds (place (left, y, d, (float) editorHeight));
    y += (float) (editorHeight + statusGap);
    statusBounds = place (left, y, d, (float) statusHeight);
    y += (float) (statusHeight + hintGap);

    // resized() runs repeatedly; without the clear, paint() would pair the hint lines with the
    // outdated rectangles at the front of the array.
    hintBounds.clear();
    for (int i = 0; i < reservedHintLines; ++i)
        hintBounds.add (place (left, y + (float) (i * hintLineHeight), d, (float) hintLineHeight));
    y += (float) (hintLineHeight * reservedHintLines + buttonGap);

    sendButton.setBounds (place (left + d - actionButtonWidth, y, (float) actionButtonWidth, (float) buttonHeight));
    cancelButton.setBounds (
        place (left + d - 2 * actionButtonWidth - rowGap, y, (float) actionButtonWidth, (float) buttonHeight));

    textEditor.reapplyStyle();
}

void FeedbackDialog::paint (juce::Graphics& g)
{
    g.fillAll (theme.backdrop);
    theme.drawPanel (g, panelBounds.toFloat());

    auto title = product.name + " feedback";
    if (theme.upperCaseTitles)
        title = title.toUpperCase();
    theme.drawText (g, *this, title, titleBounds.toFloat(), theme.makeFont (theme.titleFontSize, true, theme.titleKerning),
                    theme.titleText, juce::Justification::centredLeft, DialogTheme::titleElement);

    // The box is drawn only when there is a text, but its row is part of the layout anyway, so
    // nothing moves when a reply arrives.
    if (statusText.isNotEmpty())
    {
        theme.drawStatusBox (g, statusBounds.toFloat(), 5.0f);
        const auto inset = 8.0f * theme.scale();
        theme.drawText (g, *this, statusText, statusBounds.toFloat().reduced (inset, 0.0f),
                        theme.makeFont (statusFontHeight, false), statusIsError ? theme.accent : theme.fieldText,
                        juce::Justification::centred, DialogTheme::statusElement);
    }

    const auto hintFont = theme.makeFont (hintFontHeight, false);
    // Both sizes are checked because one rectangle is reserved even when there are no hint lines.
    for (int i = 0; i < hintLines.size() && i < hintBounds.size(); ++i)
        theme.drawText (g, *this, hintLines[i], hintBounds[i].toFloat(), hintFont, theme.dimText, juce::Justification::centred,
                        DialogTheme::hintElement);
}

bool FeedbackDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        close();
        return true;
    }

    // Typing before clicking into the field still lands in the message.
    if (hasKeyboardFocus (false))
    {
        textEditor.grabKeyboardFocus();
        if (textEditor.keyPressed (key))
            return true;
    }

    // The open form keeps every other key from the editor and the host; Tab still moves the focus.
    return key.getKeyCode() != juce::KeyPress::tabKey;
}

void FeedbackDialog::mouseDown (const juce::MouseEvent& event)
{
    // Clicks on the dimmed area around the panel close the form, while those on bare parts of the
    // panel do nothing.
    if (! panelBounds.contains (event.getEventRelativeTo (this).getPosition()))
        close();
}
} // namespace orvo::ui
