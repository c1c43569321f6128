#include "services/UpdateStateFile.h"

#include "services/JsonGuard.h"
#include "services/Result.h"
#include "services/VersionNumber.h"

namespace orvo::update
{
UpdateStateFile::UpdateStateFile (juce::File location) : file (std::move (location)) {}

juce::File UpdateStateFile::locationIn (const juce::File& baseFolder, const juce::String& productName)
{
    return baseFolder.getChildFile ("ORVO AUDIO").getChildFile (productName + ".update.json");
}

juce::File UpdateStateFile::defaultLocation (const juce::String& productName)
{
    return locationIn (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory), productName);
}

juce::String UpdateStateFile::readDismissedVersion() const
{
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maxFileBytes)
        return {};

    // Read as a reply is: text the framework's readers cannot step out of (valid UTF-8, no zero
    // byte; empty otherwise), and a small, shallow object, since its JSON parser recurses once
    // per bracket. The guard and the parser's front door skip a byte-order mark.
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    const auto text = net::Result::bodyText (bytes.getData(), bytes.getSize());
    if (! net::isShallowJsonObject (text, maxNesting, (size_t) maxFileBytes))
        return {};

    const auto parsed = juce::JSON::parse (net::withoutByteOrderMark (text));
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || parsed.isArray())
        return {};

    const auto& value = object->getProperty ("dismissedVersion");
    if (! value.isString())
        return {};

    const auto version = value.toString().trim();
    return VersionNumber::isValid (version) ? version : juce::String();
}

bool UpdateStateFile::storeDismissedVersion (const juce::String& version) const
{
    if (file == juce::File() || ! file.getParentDirectory().createDirectory().wasOk())
        return false;

    const auto stored = readDismissedVersion();
    // With "2.0.1" stored, "2.0" or an invalid version writes "2.0.1" back, while "2.1" replaces
    // it.
    const auto toStore = stored.isNotEmpty() && ! VersionNumber::isNewer (version, stored) ? stored : version;

    // The var made below takes ownership of this reference-counted object.
    auto* object = new juce::DynamicObject();
    object->setProperty ("dismissedVersion", toStore);
    const auto text = juce::JSON::toString (juce::var (object), true);

    // The temporary file's destructor deletes it if the replacement fails.
    juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithText (text, false, false, "\n") && temporary.overwriteTargetFileWithTemporary();
}
} // namespace orvo::update
