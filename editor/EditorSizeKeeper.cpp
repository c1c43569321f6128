#include "editor/EditorSizeKeeper.h"

EditorSizeKeeper::EditorSizeKeeper (int designW, int designH, int minW, int maxW, orvo::ui::UiSettingsOpener opener)
    : designWidth (designW), designHeight (designH), minWidth (minW), maxWidth (maxW), settings (std::move (opener)),
      savedWidth (designW)
{
}

void EditorSizeKeeper::attach (juce::AudioProcessorEditor& editor)
{
    editor.setResizable (true, true);
    editor.setResizeLimits (minWidth, heightForWidth (minWidth), maxWidth, heightForWidth (maxWidth));
    if (auto* constrainer = editor.getConstrainer())
        constrainer->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    // Text that is not a number reads as 0 and is clamped like any other stored width.
    savedWidth = clampWidth (settings.open()->getIntValue (widthKey, designWidth));
    editor.setSize (savedWidth, heightForWidth (savedWidth));
}

void EditorSizeKeeper::saveWidth (int currentWidth) const
{
    if (currentWidth == savedWidth)
        return;
    settings.write ([this, currentWidth] (juce::PropertiesFile& file) { file.setValue (widthKey, clampWidth (currentWidth)); });
}
