// The per-user UI settings file, read as the editor reads it (its width through the size
// keeper, its spectrum range), then written as the editor writes a changed width. Whatever the
// file holds, the values read are within the editor's limits, and the write keeps every other
// key that was there and the spectrum range as it read.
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

    // The framework stores a value that parses as XML as an element and reads it back in its
    // own layout, so foreign values may change their text; no key may go, and the editor's
    // keys read as before.
    const auto before = opener.open();
    opener.write ([] (juce::PropertiesFile& file) { file.setValue (EditorSizeKeeper::widthKey, 1000); });
    const auto after = opener.open();
    for (const auto& key : before->getAllProperties().getAllKeys())
        if (! after->containsKey (key))
        {
            std::fprintf (stderr, "lost key: %s\nbefore: %s\nafter: %s\n", key.toRawUTF8(),
                          before->getAllProperties().getDescription().toRawUTF8(),
                          after->getAllProperties().getDescription().toRawUTF8());
            fuzz::fail ("writing the width loses another key");
        }
    for (const auto* key : { Editor::spectrumTopKey, Editor::spectrumBottomKey })
    {
        const auto was = before->getDoubleValue (key, 1.0), is = after->getDoubleValue (key, 1.0);
        if (! (was == is || (std::isnan (was) && std::isnan (is))))
            fuzz::fail ("writing the width changes the spectrum range");
    }
    if (after->getIntValue (EditorSizeKeeper::widthKey) != 1000)
        fuzz::fail ("the width written does not read back");
    return 0;
}
