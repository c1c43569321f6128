#pragma once

#include <cstddef>

namespace orvo::text
{
// Whether text read from outside (a saved state, a profile file, the UI settings file) may be
// handed to the framework's XML reader, which on some damaged text never returns or reads past
// the end of its buffer:
//   - it must be valid UTF-8 without a zero byte (the reader steps past the end of a text whose
//     last bytes are a broken sequence, and past a zero);
//   - no processing instruction but a leading declaration (one followed by text inside an
//     element makes the reader loop for ever);
//   - every "&" starts a predefined entity ("&amp;", "&lt;", "&gt;", "&quot;", "&apos;") or a
//     complete character reference to a code point from 1 to 0x10FFFF ("&#65;", "&#x41;"): a
//     reference cut short at the end of the text, or one to a declared entity, makes it step past
//     the end of the text; and no "<!" but comments and character data (no declared entities).
// Nothing the framework's XML writer produces fails these.
bool isSafeXmlText (const char* text, size_t numBytes);
} // namespace orvo::text
