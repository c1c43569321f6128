#pragma once

#include <juce_core/juce_core.h>

namespace orvo::update
{
// The per-user file that remembers the version whose update notice the user dismissed:
// {"dismissedVersion": "2.0.1"} on one line, in the folder "ORVO AUDIO" of the user's
// application-data folder, named after the product.
class UpdateStateFile
{
public:
    explicit UpdateStateFile (juce::File location);

    // <base folder>/ORVO AUDIO/<product name>.update.json
    static juce::File locationIn (const juce::File& baseFolder, const juce::String& productName);
    static juce::File defaultLocation (const juce::String& productName);

    // The stored version, trimmed; empty when the file is missing, a folder, larger than
    // 4096 bytes, not valid UTF-8, not a JSON object (or one nested deeper than four levels),
    // has no "dismissedVersion" string, or holds an invalid version.
    juce::String readDismissedVersion() const;

    // Creates the folder if needed and replaces the file through a temporary one. Keeps a
    // newer version the file already holds. False if it could not be written.
    bool storeDismissedVersion (const juce::String& version) const;

    const juce::File& getFile() const noexcept { return file; }

    static constexpr juce::int64 maxFileBytes = 4096;
    static constexpr int maxNesting = 4;

private:
    juce::File file;
};
} // namespace orvo::update
