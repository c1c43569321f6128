#pragma once

#include "ui/UiSettingsOpener.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Keeps the editor window at the design's aspect ratio within its width limits, opens it at
// the width the user left it at, and stores a changed width when it closes.
class EditorSizeKeeper
{
public:
    static constexpr const char* widthKey = "editorWidth";

    EditorSizeKeeper (int designWidth, int designHeight, int minWidth, int maxWidth, orvo::ui::UiSettingsOpener settings);

    // Resizable by the host with a corner resizer, size limits and the fixed aspect ratio;
    // sized to the stored width.
    void attach (juce::AudioProcessorEditor& editor);

    // The width the settings hold, clamped to the limits (the design width when none is stored).
    int readStoredWidth() const;

    // Writes the width if it differs from the one read at attach.
    void saveWidth (int currentWidth) const;

    int clampWidth (int width) const noexcept { return juce::jlimit (minWidth, maxWidth, width); }
    // Height for a width at the design's aspect ratio, rounded to the nearest unit.
    int heightForWidth (int width) const noexcept { return (width * designHeight + designWidth / 2) / designWidth; }
    int getSavedWidth() const noexcept { return savedWidth; }

private:
    const int designWidth, designHeight, minWidth, maxWidth;
    const orvo::ui::UiSettingsOpener settings;
    int savedWidth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorSizeKeeper)
};
