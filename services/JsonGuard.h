#pragma once

#include <juce_core/juce_core.h>

namespace orvo::net
{
// Whether a reply is worth handing to the framework's JSON parser: at most `maxBytes` of
// UTF-8, starting with "{" (after an optional byte-order mark and white space), with "{" and
// "[" nested at most `maxNesting` deep outside strings. The parser recurses once per level,
// so a hostile reply of nothing but brackets could otherwise exhaust a worker thread's stack.
bool isShallowJsonObject (const juce::String& body, int maxNesting, size_t maxBytes);

// The framework's JSON parser refuses a leading byte-order mark, which the guard allows.
juce::String withoutByteOrderMark (const juce::String& body);
} // namespace orvo::net
