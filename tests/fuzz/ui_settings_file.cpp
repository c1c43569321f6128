// The per-user UI settings file, read as the editor reads it (its width through the size
// keeper, its spectrum range), then written as the editor writes a changed width. Whatever the
// file holds, the values read are within the editor's limits, and the write keeps every other
// key that was there.
#include "FuzzSupport.h"

#include "editor/CalmoraAudioProcessorEditor.h"
#include "editor/EditorSizeKeeper.h"
#include "ui/UiSettingsOpener.h"

#include <cmath>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::initialiseJuce();
    using Editor = CalmoraAudioProcessorEditor;
    const auto opener = orvo::ui::UiSettingsOpener::forFile (fuzz::scratchFileWith (data, size, "RQ-5.ui.settings"));

    const EditorSizeKeeper keeper (Editor::designWidth, Editor::designHeight, Editor::minWidth, Editor::maxWidth, opener);
    const int width = keeper.readStoredWidth();
    if (width < Editor::minWidth || width > Editor::maxWidth)
        fuzz::fail ("the stored width is read outside the editor's limits");

    const auto range = Editor::readSpectrumRange (*opener.open());
    if (! std::isfinite (range.top) || ! std::isfinite (range.bottom) || range.top > DisplayDbRange::maxTop
        || range.bottom < DisplayDbRange::minBottom || range.span() < DisplayDbRange::minSpan - 1.0e-3f
        || range.span() > DisplayDbRange::maxSpan + 1.0e-3f)
        fuzz::fail ("the stored spectrum range is read outside the display's limits");

    auto before = opener.open()->getAllProperties();
    opener.write ([] (juce::PropertiesFile& file) { file.setValue (EditorSizeKeeper::widthKey, 1000); });
    const auto after = opener.open()->getAllProperties();
    before.set (EditorSizeKeeper::widthKey, "1000");
    if (after != before)
    {
        std::fprintf (stderr, "before:\n%s\nafter:\n%s\n", before.getDescription().toRawUTF8(),
                      after.getDescription().toRawUTF8());
        fuzz::fail ("writing the width loses or changes other keys");
    }
    return 0;
}
