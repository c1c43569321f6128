// Paints the engine-switch confirmation over an editor-sized canvas into a PNG, so its drawing
// can be looked at without a host:  rq5_dialog_picture out.png [width height]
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
        g.fillRect (getLocalBounds().removeFromTop (getHeight() / 3));
    }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: rq5_dialog_picture <out.png> [width height]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto width = argc > 3 ? juce::jmax (1, juce::String (argv[2]).getIntValue()) : 1280;
    const auto height = argc > 3 ? juce::jmax (1, juce::String (argv[3]).getIntValue()) : 720;

    Canvas canvas;
    canvas.setSize (width, height);
    orvo::ui::OverlaySlot<RQ5ConfirmDialog> slot (canvas);
    slot.emplace ("Switch to the v2 engine?",
                  "This project was saved with RQ-5 v1. The v2 engine sounds different. Your noise profile and "
                  "RESONANCE settings are carried over. To go back, press UNDO (Ctrl+Z).",
                  "Switch", "Cancel");

    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        canvas.paintEntireComponent (g, false);
    }

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "could not write " << out.getFullPathName() << "\n";
        return 1;
    }

    std::cout << out.getFullPathName() << "\n";
    return 0;
}
