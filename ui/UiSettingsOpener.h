#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace orvo::ui
{
// Opens the per-user UI settings file ("ORVO AUDIO/RQ-5.ui.settings" under the user's
// application-data folder). Every use opens the file, reads or writes a key or two and closes
// it again, so several instances share the file and the last writer of a key wins while the
// other keys survive. Every failure (no folder, no file, unreadable or unparsable content, a
// save that cannot be written) gives defaults or drops the write, without a report.
class UiSettingsOpener
{
public:
    static constexpr const char* folderName = "ORVO AUDIO";
    static constexpr const char* filenameSuffix = "ui.settings";

    // The file of `applicationName` in the user's application-data folder.
    explicit UiSettingsOpener (juce::String applicationName = "RQ-5");

    // The file of `applicationName` under `baseDirectory` instead of the user's
    // application-data folder (tests, tools).
    static UiSettingsOpener inDirectory (const juce::File& baseDirectory, juce::String applicationName = "RQ-5");

    // Exactly this file.
    static UiSettingsOpener forFile (const juce::File& file);

    juce::File getFile() const;

    // A properties object holding every key stored in the file now (none when it cannot be read;
    // one the framework's reader cannot take gives an object for no file at all, which only reads).
    std::unique_ptr<juce::PropertiesFile> open() const;

    // Sets values through `set`, then saves at once if anything changed. A failed save is dropped.
    template <typename Setter>
    void write (Setter&& set) const
    {
        auto settings = openForWriting();
        set (*settings);
        const juce::ScopedLock lock (settings->getLock());
        settings->saveIfNeeded();
    }

    static juce::PropertiesFile::Options options (const juce::String& applicationName);

private:
    std::unique_ptr<juce::PropertiesFile> openForWriting() const;

    juce::String applicationName;
    juce::File baseDirectory, explicitFile;
};

// The settings file at its usual place, for the application "RQ-5".
std::unique_ptr<juce::PropertiesFile> openUiSettings();
} // namespace orvo::ui
