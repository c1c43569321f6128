#include "services/JsonGuard.h"

namespace orvo::net
{
bool isShallowJsonObject (const juce::String& body, int maxNesting, size_t maxBytes)
{
    if (body.getNumBytesAsUTF8() > maxBytes)
        return false;

    auto p = body.getCharPointer();
    if (*p == 0xFEFF)
        ++p;
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    if (*p != '{')
        return false;

    int depth = 0, digits = 0, digitLimit = maxNumberDigits;
    bool inString = false;
    juce::juce_wchar before = 0, twoBefore = 0;
    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Counted inside strings too: the parser takes a number where a string was meant to begin
        // (after a minus sign, for one).
        if (juce::CharacterFunctions::isDigit (c))
        {
            // An exponent's digits go into a 32-bit integer.
            const bool exponent =
                before == 'e' || before == 'E' || ((before == '+' || before == '-') && (twoBefore == 'e' || twoBefore == 'E'));
            if (digits++ == 0)
                digitLimit = exponent ? maxExponentDigits : maxNumberDigits;
            if (digits > digitLimit)
                return false;
        }
        else
        {
            digits = 0;
        }
        twoBefore = before;
        before = c;

        if (inString)
        {
            if (c == '\\')
            {
                ++p; // the escaped character cannot end the string
                if (p.isEmpty())
                    break;
            }
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
        {
            if (++depth > maxNesting)
                return false;
        }
        else if (c == '}' || c == ']')
            --depth;
    }
    return true;
}

juce::String withoutByteOrderMark (const juce::String& body)
{
    return body[0] == 0xFEFF ? body.substring (1) : body;
}
} // namespace orvo::net
