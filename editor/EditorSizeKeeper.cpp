#include "editor/EditorSizeKeeper.h"

#include <cmath>

EditorSizeKeeper::EditorSizeKeeper (int designW, int designH, int minW, int maxW, orvo::ui::UiSettingsOpener opener)
    : designWidth (designW), designHeight (designH), minWidth (minW), maxWidth (maxW), settings (std::move (opener)),
      savedWidth (designW)
{}

void EditorSizeKeeper::attach (juce::AudioProcessorEditor& editor)
{
    editor.setResizable (true, true);
    editor.setResizeLimits (minWidth, heightForWidth (minWidth), maxWidth, heightForWidth (maxWidth));
    if (auto* constrainer = editor.getConstrainer())
        constrainer->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    savedWidth = readStoredWidth();
    editor.setSize (savedWidth, heightForWidth (savedWidth));
}

int EditorSizeKeeper::readStoredWidth() const
{
    // Read as a double and clamped there: an integer read of a huge number overflows into any
    // width at all. Text that is not a number (NaN included) reads as 0, the narrowest width.
    const double stored = settings.open()->getDoubleValue (widthKey, designWidth);
    return std::isnan (stored) ? minWidth : (int) juce::jlimit ((double) minWidth, (double) maxWidth, std::round (stored));
}

void EditorSizeKeeper::saveWidth (int currentWidth) const
{
    if (currentWidth == savedWidth)
        return;
    settings.write ([this, currentWidth] (juce::PropertiesFile& file) { file.setValue (widthKey, clampWidth (currentWidth)); });
}
