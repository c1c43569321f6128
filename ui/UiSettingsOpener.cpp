#include "ui/UiSettingsOpener.h"

#include "textguard/XmlTextGuard.h"

namespace orvo::ui
{
namespace
{
// An element holding an element after text, here or further down.
bool hasMixedContent (const juce::XmlElement& element)
{
    bool afterText = false;
    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            afterText = true;
        else if (afterText || hasMixedContent (*child))
            return true;
    }
    return false;
}

// A file the framework's XML reader cannot take (orvo::text::isSafeXmlText) holds no key anyone
// wrote; nor does one with a value held as elements that mix text and elements: the properties
// file turns such a value into one-line text, which writes a null line break there and crashes.
// (It stores a value that parses as XML as elements itself, so elements alone are fine.) A
// missing file reads fine.
bool isUnreadable (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return false;
    const auto* text = static_cast<const char*> (bytes.getData());
    if (! orvo::text::isSafeXmlText (text, bytes.getSize()))
        return true;
    if (const auto document = juce::parseXML (juce::String::fromUTF8 (text, (int) bytes.getSize())))
        for (auto* value : document->getChildIterator())
            for (auto* content : value->getChildIterator())
                if (hasMixedContent (*content))
                    return true;
    return false;
}
} // namespace

UiSettingsOpener::UiSettingsOpener (juce::String name) : applicationName (std::move (name)) {}

UiSettingsOpener UiSettingsOpener::inDirectory (const juce::File& base, juce::String name)
{
    UiSettingsOpener opener (std::move (name));
    opener.baseDirectory = base;
    return opener;
}

UiSettingsOpener UiSettingsOpener::forFile (const juce::File& file)
{
    UiSettingsOpener opener;
    opener.explicitFile = file;
    return opener;
}

juce::PropertiesFile::Options UiSettingsOpener::options (const juce::String& name)
{
    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = filenameSuffix;
    options.folderName = folderName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File UiSettingsOpener::getFile() const
{
    if (explicitFile != juce::File())
        return explicitFile;

    // The framework's own default on Linux is a folder in the home directory; the settings
    // belong with the other per-user application data.
    const auto base =
        baseDirectory != juce::File() ? baseDirectory : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return base.getChildFile (folderName).getChildFile (applicationName + "." + filenameSuffix);
}

std::unique_ptr<juce::PropertiesFile> UiSettingsOpener::open() const
{
    // A file that cannot be read or parsed leaves the object empty: every read gives its default.
    // One that is not even text is not handed to the framework: the object stands for no file.
    const auto file = getFile();
    return std::make_unique<juce::PropertiesFile> (isUnreadable (file) ? juce::File() : file, options (applicationName));
}

std::unique_ptr<juce::PropertiesFile> UiSettingsOpener::openForWriting() const
{
    // A write replaces the whole file with the keys read from it, which from a file that is not
    // text are none, as from a file that does not parse.
    const auto file = getFile();
    if (isUnreadable (file))
        file.deleteFile();
    return open();
}

std::unique_ptr<juce::PropertiesFile> openUiSettings()
{
    return UiSettingsOpener().open();
}
} // namespace orvo::ui
