#pragma once

#include "editor/CalmoraAudioProcessorEditor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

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

// The parameter gestures the host sees, begun and not yet ended, per parameter index; from any
// thread. An end without its begin counts as unpaired.
struct HostGestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++openByIndex[index];
        ++begun;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (openByIndex[index] > 0)
            --openByIndex[index];
        else
            ++unpaired;
    }

    int open() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        int total = 0;
        for (const auto& [index, count] : openByIndex)
            total += count;
        return total;
    }
    // The identifiers of the parameters with an open gesture, for failure messages.
    juce::String openParameters (juce::AudioProcessor& processor) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        juce::StringArray ids;
        for (const auto& [index, count] : openByIndex)
            if (count > 0)
                if (auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
                    ids.add (parameter->paramID + " x" + juce::String (count));
        return ids.joinIntoString (", ");
    }

    mutable std::mutex mutex;
    std::map<int, int> openByIndex;
    int begun = 0, unpaired = 0;
};

inline std::unique_ptr<CalmoraAudioProcessorEditor> openEditor (CalmoraAudioProcessor& processor, const ScratchSettings& settings)
{
    return std::make_unique<CalmoraAudioProcessorEditor> (processor, settings.opener());
}

// An editor on a processor harness whose undo history runs on a test clock, ticked by hand.
class ClockedEditorTest : public ::testing::Test
{
protected:
    ClockedEditorTest()
    {
        processor().getParameterUndo().setClock ([this] { return nowMs; });
    }

    CalmoraAudioProcessor& processor() { return *harness.processor; }

    // One message-thread tick of both timers, 33 ms later.
    void tick()
    {
        nowMs += 33;
        processor().timerCallback();
        editor->tick();
    }

    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
    std::unique_ptr<CalmoraAudioProcessorEditor> editor;
    juce::uint32 nowMs = 1000;
};
} // namespace editor_testing
