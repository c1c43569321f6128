// The per-user settings file: where it lies, what a damaged or foreign file gives, and that
// only real changes are written.

#include "EditorTestSupport.h"
#include "support/MouseEvents.h"

#include <cmath>
#include <cstring>

using namespace editor_testing;

namespace
{
struct StoredCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> values; // empty: no file at all
    const char* rawContent;                                  // written instead of XML when set
    int width;
    float top, bottom;
};

class StoredSettings : public ::testing::TestWithParam<StoredCase>
{
protected:
    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
};

TEST_P (StoredSettings, OpenTheEditorAtClampedOrDefaultValues)
{
    const auto& c = GetParam();
    if (c.rawContent != nullptr)
    {
        settings.file().getParentDirectory().createDirectory();
        ASSERT_TRUE (settings.file().replaceWithData (c.rawContent, std::strlen (c.rawContent)));
    }
    else if (! c.values.empty())
    {
        juce::XmlElement root ("PROPERTIES");
        for (const auto& [name, value] : c.values)
        {
            auto* child = root.createNewChildElement ("VALUE");
            child->setAttribute ("name", name);
            child->setAttribute ("val", value);
        }
        settings.file().getParentDirectory().createDirectory();
        ASSERT_TRUE (root.writeTo (settings.file()));
    }

    auto editor = openEditor (*harness.processor, settings);
    EXPECT_EQ (editor->getWidth(), c.width);
    EXPECT_EQ (editor->getHeight(), (int) std::lround (c.width * 560.0 / 945.0));
    EXPECT_FLOAT_EQ (editor->getDisplayRange().top, c.top);
    EXPECT_FLOAT_EQ (editor->getDisplayRange().bottom, c.bottom);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (UiSettingsFile, StoredSettings, ::testing::Values (
    StoredCase { "NoFile",           {},                                                     nullptr, 945, 8.0f, -90.0f },
    StoredCase { "Garbage",          {},                                 "\x01\x02 not <xml at all", 945, 8.0f, -90.0f },
    StoredCase { "EmptyFile",        {},                                                          "", 945, 8.0f, -90.0f },
    // The framework's XML reader loops for ever on an instruction followed by text, and steps
    // past the end of a broken UTF-8 sequence at the end of the file.
    StoredCase { "InstructionThenText", {},                                    "<PROPERTIES><??>I", 945, 8.0f, -90.0f },
    // A value held as elements that mix text and elements: the framework's one-line text of it
    // wrote a null line break.
    StoredCase { "ValueHeldAsElements", {}, "<PROPERTIES><VALUE name=\"editorWidth\" val=\"1000\"/><VALUE name=\"x\"><a>t<b c=\"0123456789012345678901234567890123456789\" d=\"0123456789012345678901234567890123456789\" e=\"0\"/></a></VALUE></PROPERTIES>", 945, 8.0f, -90.0f },
    StoredCase { "BrokenUtf8AtTheEnd", {}, "<PROPERTIES><VALUE name=\"editorWidth\" val=\"1000\"/></PROPERTIES>\xf0", 945, 8.0f, -90.0f },
    StoredCase { "Wide",             { { "editorWidth", "2000" } },                         nullptr, 1280, 8.0f, -90.0f },
    StoredCase { "Narrow",           { { "editorWidth", "100" } },                          nullptr, 756, 8.0f, -90.0f },
    StoredCase { "NegativeWidth",    { { "editorWidth", "-1000" } },                        nullptr, 756, 8.0f, -90.0f },
    StoredCase { "WidthNotANumber",  { { "editorWidth", "wide" } },                         nullptr, 756, 8.0f, -90.0f },
    StoredCase { "HugeWidth",        { { "editorWidth", "99999999999999999999" } },         nullptr, 1280, 8.0f, -90.0f },
    StoredCase { "HugeNegativeWidth",{ { "editorWidth", "-99999999999999999999" } },        nullptr, 756, 8.0f, -90.0f },
    StoredCase { "WidthNaN",         { { "editorWidth", "nan" } },                          nullptr, 756, 8.0f, -90.0f },
    StoredCase { "KeyCaseDiffers",   { { "EditorWidth", "1000" } },                         nullptr, 945, 8.0f, -90.0f },
    StoredCase { "StoredWidth",      { { "editorWidth", "1000" } },                         nullptr, 1000, 8.0f, -90.0f },
    StoredCase { "RangeTooWide",     { { "spectrumTopDb", "40" }, { "spectrumBottomDb", "-200" } }, nullptr, 945, 12.0f, -90.0f },
    StoredCase { "RangeTooNarrow",   { { "spectrumTopDb", "-10" }, { "spectrumBottomDb", "-20" } }, nullptr, 945, -10.0f, -34.0f },
    StoredCase { "RangeNaN",         { { "spectrumTopDb", "nan" }, { "spectrumBottomDb", "-50" } }, nullptr, 945, 8.0f, -90.0f },
    StoredCase { "RangeInfinite",    { { "spectrumTopDb", "inf" }, { "spectrumBottomDb", "-inf" } }, nullptr, 945, 8.0f, -90.0f },
    StoredCase { "RangeHuge",        { { "spectrumTopDb", "1e300" }, { "spectrumBottomDb", "-1e300" } }, nullptr, 945, 12.0f, -90.0f },
    StoredCase { "OnlyTop",          { { "spectrumTopDb", "0" } },                          nullptr, 945, 0.0f, -90.0f },
    StoredCase { "StoredRange",      { { "spectrumTopDb", "-6" }, { "spectrumBottomDb", "-66" } }, nullptr, 945, -6.0f, -66.0f }),
    [] (const auto& info) { return std::string (info.param.name); });
// clang-format on

class UiSettingsFile : public ::testing::Test
{
protected:
    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
};

TEST_F (UiSettingsFile, LiesInTheOrvoAudioFolderOfTheUsersApplicationData)
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (orvo::ui::UiSettingsOpener().getFile(), appData.getChildFile ("ORVO AUDIO/RQ-5.ui.settings"));
    EXPECT_EQ (settings.opener().getFile(), settings.file());
}

TEST_F (UiSettingsFile, AFileTheReaderCannotTakeIsReplacedByTheNextWrite)
{
    settings.file().getParentDirectory().createDirectory();
    const char broken[] = "<PROPERTIES><VALUE name=\"spectrumTopDb\" val=\"0\"/></PROPERTIES>\xf0";
    ASSERT_TRUE (settings.file().replaceWithData (broken, sizeof (broken) - 1));
    {
        auto editor = openEditor (*harness.processor, settings);
        EXPECT_EQ (editor->getWidth(), 945);
        editor->setSize (1000, 593);
    }
    EXPECT_EQ (settings.storedText ("editorWidth"), "1000");
    EXPECT_EQ (openEditor (*harness.processor, settings)->getWidth(), 1000);
}

TEST_F (UiSettingsFile, ClosingWithoutResizingWritesNothing)
{
    openEditor (*harness.processor, settings).reset();
    EXPECT_FALSE (settings.file().exists());
}

TEST_F (UiSettingsFile, AResizedEditorCreatesTheFolderAndStoresItsWidthOnClose)
{
    {
        auto editor = openEditor (*harness.processor, settings);
        editor->setSize (1000, 593);
        EXPECT_FALSE (settings.file().exists()); // written on close, not while open
    }
    EXPECT_EQ (settings.storedText ("editorWidth"), "1000");
    EXPECT_EQ (openEditor (*harness.processor, settings)->getWidth(), 1000);
}

TEST_F (UiSettingsFile, AStoredWidthThatNeededClampingIsNotRewrittenByAnEditorLeftAlone)
{
    settings.store ({ { "editorWidth", "5000" } });
    openEditor (*harness.processor, settings).reset();
    EXPECT_EQ (settings.storedText ("editorWidth"), "5000");
}

TEST_F (UiSettingsFile, TheRangeIsWrittenOnceHalfASecondAfterTheLastChangeAndKeepsOtherKeys)
{
    settings.store ({ { "editorWidth", "1100" }, { "spectrumTopDb", "-6" }, { "spectrumBottomDb", "-66" } });
    auto editor = openEditor (*harness.processor, settings);
    const auto resetRange = [&]
    {
        auto& scale = editor->getDbScale();
        const juce::Point<float> at ((float) scale.getWidth() - 10.0f, 300.0f);
        scale.mouseDoubleClick (testing_support::mouseEvent (scale, at, {}, at, 2));
    };
    resetRange();

    for (int tick = 1; tick < CalmoraAudioProcessorEditor::rangeSaveTicks; ++tick)
        editor->tick();
    EXPECT_EQ (settings.storedText ("spectrumTopDb"), "-6");

    editor->tick();
    EXPECT_EQ (settings.storedText ("spectrumTopDb").getDoubleValue(), 8.0);
    EXPECT_EQ (settings.storedText ("spectrumBottomDb").getDoubleValue(), -90.0);
    EXPECT_EQ (settings.storedText ("editorWidth"), "1100");
}

TEST_F (UiSettingsFile, ARangeChangedJustBeforeClosingIsStillStored)
{
    settings.store ({ { "spectrumTopDb", "-6" }, { "spectrumBottomDb", "-66" } });
    {
        auto editor = openEditor (*harness.processor, settings);
        ASSERT_EQ (editor->getDisplayRange().top, -6.0f);
        editor->getDbScale().mouseDoubleClick (testing_support::mouseEvent (editor->getDbScale(), {}, {}, {}, 2));
        editor->tick();
    }
    EXPECT_EQ (settings.storedText ("spectrumTopDb").getDoubleValue(), 8.0);
    EXPECT_EQ (settings.storedText ("spectrumBottomDb").getDoubleValue(), -90.0);
}

TEST_F (UiSettingsFile, TwoEditorsKeepEachOthersKeys)
{
    auto first = openEditor (*harness.processor, settings);
    auto second = openEditor (*harness.processor, settings);
    second->getDbScale().onRangeChange();
    for (int tick = 0; tick < CalmoraAudioProcessorEditor::rangeSaveTicks; ++tick)
        second->tick();
    ASSERT_TRUE (settings.storedText ("spectrumTopDb").isNotEmpty());

    first->setSize (800, 474);
    first.reset();
    second->setSize (1200, 711);
    second.reset();

    EXPECT_EQ (settings.storedText ("editorWidth"), "1200"); // the one closed last decides
    EXPECT_EQ (settings.storedText ("spectrumTopDb").getDoubleValue(), 8.0);
}

// Failures to read or save are silent: the editor runs on defaults and closes cleanly.
TEST_F (UiSettingsFile, AFolderThatCannotBeCreatedGivesDefaultsAndDropsTheWrite)
{
    // The application-data folder is a plain file, so "ORVO AUDIO" cannot be made inside it.
    const auto blocked = settings.base.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    const auto opener = orvo::ui::UiSettingsOpener::inDirectory (blocked);
    {
        CalmoraAudioProcessorEditor editor (*harness.processor, opener);
        EXPECT_EQ (editor.getWidth(), 945);
        editor.setSize (1000, 593);
    }
    EXPECT_TRUE (blocked.existsAsFile());
    EXPECT_FALSE (opener.getFile().exists());
}

TEST_F (UiSettingsFile, ASettingsPathThatIsAFolderGivesDefaultsAndDropsTheWrite)
{
    ASSERT_TRUE (settings.file().createDirectory());
    {
        auto editor = openEditor (*harness.processor, settings);
        EXPECT_EQ (editor->getWidth(), 945);
        EXPECT_EQ (editor->getDisplayRange(), DisplayDbRange {});
        editor->setSize (1000, 593);
    }
    EXPECT_TRUE (settings.file().isDirectory());
}
} // namespace
