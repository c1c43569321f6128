/*
 * Turns stored values, drags and wheel zooms into the dB range to display. Each route works out a
 * wanted top and span, and limited then fixes the span before it slides the window inside the
 * limits. Unusable input gives the default range or the unchanged start.
 */
#include "editor/DisplayDbRange.h"

#include <algorithm>
#include <cmath>

DisplayDbRange DisplayDbRange::limited (float newTop, float newSpan)
{
    const float span = std::clamp (newSpan, minSpan, maxSpan);
    float top = std::min (newTop, maxTop);
    // Top -80 with span 24 would end at -104, so the top becomes -66 and the bottom -90. This
    // cannot pass maxTop, because the largest span, 102, exactly fills 12 to -90.
    if (top - span < minBottom)
        top = span + minBottom;
    return { top, top - span };
}

DisplayDbRange DisplayDbRange::fromStored (double storedTop, double storedBottom)
{
    // A NaN would pass every clamp below and reach the drawing code.
    if (! std::isfinite (storedTop) || ! std::isfinite (storedBottom))
        return {};
    const double span = std::clamp (storedTop - storedBottom, (double) minSpan, (double) maxSpan);
    return limited ((float) std::min (storedTop, (double) maxTop), (float) span);
}

DisplayDbRange DisplayDbRange::dragged (const DisplayDbRange& start, float deltaY, float height)
{
    if (height <= 0.0f)
        return start;
    const float shift = std::round (deltaY) / height * start.span();
    return limited (start.top + shift, start.span());
}

DisplayDbRange DisplayDbRange::zoomed (const DisplayDbRange& start, float mouseY, float height, float wheelDeltaY, bool reversed)
{
    if (wheelDeltaY == 0.0f || height <= 0.0f)
        return start;

    const float span = start.span();
    const float anchor = start.top - (mouseY / height) * span;
    const float anchorShare = (start.top - anchor) / span;
    // A wheel delta of 0.25 gives 0.85 to the power of 1, so a span of 98 shrinks to 83.3.
    const float factor = std::pow (0.85f, wheelDeltaY * (reversed ? -4.0f : 4.0f));
    const float newSpan = std::clamp (span * factor, minSpan, maxSpan);
    return limited (anchorShare * newSpan + anchor, newSpan);
}
