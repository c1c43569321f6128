// Paints the dialog kit into a PNG, so its drawing can be looked at without a host:
//   rq5_dialog_picture out.png [width height]   the engine-switch confirmation over a canvas
//   rq5_dialog_picture out.png --widgets        a panel with the form widgets in their states
#include "ui/DialogButton.h"
#include "ui/DialogTextEditor.h"
#include "ui/OverlaySlot.h"
#include "ui/RQ5ConfirmDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
struct Canvas : juce::Component
{
    // The editor's window colour with a lighter band, so the dimming shows on both.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xFF0C1018));
        g.setColour (juce::Colour (0xFF0E1622));
        // The band is the top third by whole-number division: 240 of 720 pixels.
        g.fillRect (getLocalBounds().removeFromTop (getHeight() / 3));
    }
};

// Lays out the dialog widgets at fixed positions, each set by hand to the state it should show.
// The positions assume the 900 by 340 size that main gives the sheet.
struct WidgetSheet : juce::Component
{
    WidgetSheet()
    {
        theme.scaleProvider = [] { return 1.5f; };
        empty.reapplyStyle(); // styled at construction, before the scale was set
        filled.reapplyStyle();
        // No mouse is present in an off-screen picture, so the hover look has to be forced.
        hovered.setState (juce::Button::buttonOver);
        toggled.setToggleState (true, juce::dontSendNotification);
        primary.setPrimary (true);
        // Toggled as well as disabled, so the picture shows how the two states combine.
        disabled.setToggleState (true, juce::dontSendNotification);
        disabled.setEnabled (false);
        field.setKind (orvo::ui::DialogButton::fieldButton);
        empty.setTextToShowWhenEmpty ("Tell us your feedback", theme.dimText);
        filled.setText ("Some typed text");

        // The list type is spelled out because buttons and text editors share no type that could
        // be deduced; the loop in resized holds only buttons and needs none.
        for (auto* c : std::initializer_list<juce::Component*> { &normal, &hovered, &toggled, &primary, &disabled, &field, &empty,
                                                                 &filled })
            addAndMakeVisible (c);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xFF0C1018));
        theme.drawPanel (g, getLocalBounds().reduced (30).toFloat());
        // Painted straight onto the sheet, not a child, so resized has to leave this area free:
        // the field button above ends at y 232 and the box starts at 250.
        theme.drawStatusBox (g, { 60.0f, 250.0f, 300.0f, 36.0f }, 5.0f);
    }

    void resized() override
    {
        auto row = juce::Rectangle<int> (60, 80, 150, 45);
        for (auto* b : { &normal, &hovered, &toggled, &primary, &disabled })
        {
            b->setBounds (row);
            // A step of 160 leaves 10 between buttons 150 wide: they start at x 60, 220, 380, 540
            // and 700, and the last ends at 850, inside the panel's right edge at 870.
            row.translate (160, 0);
        }
        field.setBounds (60, 190, 300, 42);
        empty.setBounds (400, 190, 300, 42);
        filled.setBounds (400, 250, 300, 42);
    }

    // Declared before the widgets because they are constructed with it, and members are built in
    // declaration order and destroyed in reverse.
    orvo::ui::DialogTheme theme;
    orvo::ui::DialogButton normal { theme, "Other" }, hovered { theme, "Hovered" }, toggled { theme, "Bug report" },
        primary { theme, "Send" }, disabled { theme, "Disabled" }, field { theme, "Bug report" };
    orvo::ui::DialogTextEditor empty { theme }, filled { theme };
};

bool writePng (const juce::Image& image, const char* path)
{
    // A relative path is taken from the working directory; an absolute one is used as it is.
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    // FileOutputStream writes on from the end of an existing file, so an old picture has to go
    // first or the new data would follow it.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "could not write " << out.getFullPathName() << "\n";
        return false;
    }

    std::cout << out.getFullPathName() << "\n";
    return true;
}

juce::Image render (juce::Component& c)
{
    // Starts out fully transparent. The component needs a size of at least 1 by 1 before it gets
    // here.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}
} // namespace

// Exits with 0 when the picture is written, 1 when writing fails and 2 when no output path is
// given.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: rq5_dialog_picture <out.png> [width height | --widgets]\n";
        return 2;
    }

    // Has to exist before the first component is created and outlive them all.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (argc > 2 && juce::String (argv[2]) == "--widgets")
    {
        WidgetSheet sheet;
        sheet.setSize (900, 340);
        return writePng (render (sheet), argv[1]) ? 0 : 1;
    }

    // A size counts only when both numbers are given: with a width alone, the picture is 1280 by
    // 720. Text that is not a number reads as 0 and is raised to 1.
    const auto width = argc > 3 ? juce::jmax (1, juce::String (argv[2]).getIntValue()) : 1280;
    const auto height = argc > 3 ? juce::jmax (1, juce::String (argv[3]).getIntValue()) : 720;

    Canvas canvas;
    canvas.setSize (width, height);
    orvo::ui::OverlaySlot<RQ5ConfirmDialog> slot (canvas);
    slot.emplace ("Switch to the v2 engine?",
                  "This project was saved with RQ-5 v1. The v2 engine sounds different. Your noise profile and "
                  "RESONANCE settings are carried over. To go back, press UNDO (Ctrl+Z).",
                  "Switch", "Cancel");

    return writePng (render (canvas), argv[1]) ? 0 : 1;
}
