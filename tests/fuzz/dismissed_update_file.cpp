// The file that remembers the dismissed update version, read as the update check reads it,
// then a dismissal stored over it. The version read is valid or empty; a dismissal never
// replaces a newer stored version and leaves a file that reads back.
#include "FuzzSupport.h"

#include "services/UpdateStateFile.h"
#include "services/VersionNumber.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using orvo::update::VersionNumber;
    const orvo::update::UpdateStateFile file (fuzz::scratchFileWith (data, size, "RQ-5.update.json"));

    const auto stored = file.readDismissedVersion();
    if (stored.isNotEmpty() && ! VersionNumber::isValid (stored))
        fuzz::fail ("an invalid dismissed version is read as valid");

    const juce::String dismissed ("2.0.1");
    if (! file.storeDismissedVersion (dismissed))
        fuzz::fail ("a dismissal cannot be stored over the file");
    const auto after = file.readDismissedVersion();
    const auto expected = stored.isNotEmpty() && ! VersionNumber::isNewer (dismissed, stored) ? stored : dismissed;
    if (after != expected)
        fuzz::fail ("a dismissal does not keep the newer of the two versions");
    return 0;
}
