/*
 * Tests raw text by substring scans before an XML reader sees it, without parsing it. The checks
 * for size, zero bytes and encoding come first, then those for processing instructions, "<!"
 * markup and each ampersand, and the first failure ends the test. Nothing is repaired or changed:
 * the caller only learns whether the whole text passed.
 */
#include "textguard/XmlTextGuard.h"

#include <juce_core/juce_core.h>

#include <string_view>

namespace orvo::text
{
namespace
{
bool isReference (std::string_view rest)
{
    // The names include their semicolon, so "amp" without one does not match, nor does a name cut
    // off by the end of the text.
    for (const std::string_view name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        if (rest.substr (0, name.size()) == name)
            return true;

    // A character reference: a code point from 1 to 0x10FFFF (zero would end the text).
    if (rest.size() < 3 || rest[0] != '#')
        return false;
    const bool hex = rest[1] == 'x' || rest[1] == 'X';
    size_t i = hex ? 2 : 1;
    const size_t start = i;
    long value = 0;
    // Takes eight digits at most, leading zeros included; a ninth stands where the semicolon must
    // be and fails the reference. "#x41;" gives 4 * 16 + 1 = 65.
    for (; i < rest.size() && i - start < 8; ++i)
    {
        const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) rest[i])
                              : (juce::CharacterFunctions::isDigit (rest[i]) ? rest[i] - '0' : -1);
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + digit;
    }
    return i > start && i < rest.size() && rest[i] == ';' && value >= 1 && value <= 0x10ffff;
}
} // namespace

bool isSafeXmlText (const char* data, size_t numBytes)
{
    const std::string_view text (data, numBytes);
    if (numBytes > (size_t) std::numeric_limits<int>::max() || text.find ('\0') != std::string_view::npos
        || ! juce::CharPointer_UTF8::isValidString (data, (int) numBytes))
        return false;

    auto instruction = text.find ("<?");
    if (instruction != std::string_view::npos && instruction == text.find_first_not_of (" \t\r\n\xef\xbb\xbf"))
        instruction = text.find ("<?", instruction + 2); // the declaration
    if (instruction != std::string_view::npos)
        return false;

    // Only comments and character data: a document type declaration can declare entities.
    for (auto markup = text.find ("<!"); markup != std::string_view::npos; markup = text.find ("<!", markup + 2))
        if (text.substr (markup, 4) != "<!--" && text.substr (markup, 9) != "<![CDATA[")
            return false;

    // The scan knows no context, so a bare ampersand inside a comment or character data is refused
    // too.
    for (auto amp = text.find ('&'); amp != std::string_view::npos; amp = text.find ('&', amp + 1))
        if (! isReference (text.substr (amp + 1)))
            return false;
    return true;
}
} // namespace orvo::text
