#pragma once

#include "editor/CalmoraAudioProcessorEditor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace editor_testing
{
// A scratch application-data folder per test: the editor's settings never touch the user's.
struct ScratchSettings
{
    ScratchSettings()
        : base (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("rq5-editor-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        base.createDirectory();
    }
    ~ScratchSettings() { base.deleteRecursively(); }

    orvo::ui::UiSettingsOpener opener() const { return orvo::ui::UiSettingsOpener::inDirectory (base); }
    // Where the design puts the file under the application-data folder.
    juce::File file() const { return base.getChildFile ("ORVO AUDIO").getChildFile ("RQ-5.ui.settings"); }

    // Writes the framework's XML properties document with the given raw name/value texts.
    void store (std::initializer_list<std::pair<const char*, const char*>> values) const
    {
        juce::XmlElement root ("PROPERTIES");
        for (const auto& [name, value] : values)
        {
            auto* child = root.createNewChildElement ("VALUE");
            child->setAttribute ("name", name);
            child->setAttribute ("val", value);
        }
        file().getParentDirectory().createDirectory();
        ASSERT_TRUE (root.writeTo (file()));
    }

    // The stored value text of a key, or nothing.
    juce::String storedText (const char* key) const
    {
        const auto xml = juce::parseXML (file());
        if (xml == nullptr)
            return {};
        for (auto* child : xml->getChildWithTagNameIterator ("VALUE"))
            if (child->getStringAttribute ("name") == key)
                return child->getStringAttribute ("val");
        return {};
    }

    juce::File base;
};

inline std::unique_ptr<CalmoraAudioProcessorEditor> openEditor (CalmoraAudioProcessor& processor, const ScratchSettings& settings)
{
    return std::make_unique<CalmoraAudioProcessorEditor> (processor, settings.opener());
}
} // namespace editor_testing
