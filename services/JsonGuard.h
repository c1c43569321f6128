#pragma once

#include <juce_core/juce_core.h>

namespace orvo::net
{
// Whether a reply is worth handing to the framework's JSON parser: at most `maxBytes` of
// UTF-8, starting with "{" (after an optional byte-order mark and white space), with "{" and
// "[" nested at most `maxNesting` deep outside strings. The parser recurses once per level,
// so a hostile reply of nothing but brackets could otherwise exhaust a worker thread's stack.
// At most `maxNumberDigits` digits in a row, and at most `maxExponentDigits` after an "e" or
// "E": the parser reads an integer's digits into a 64-bit integer and an exponent's into a
// 32-bit one, which overflow on the twentieth and the tenth. (Counted inside strings too: the
// parser is lenient about where a number starts.)
bool isShallowJsonObject (const juce::String& body, int maxNesting, size_t maxBytes);

constexpr int maxNumberDigits = 18, maxExponentDigits = 9;

// The framework's JSON parser refuses a leading byte-order mark, which the guard allows.
juce::String withoutByteOrderMark (const juce::String& body);
} // namespace orvo::net
