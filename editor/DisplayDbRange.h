#pragma once

// The level range of the spectrum display in dB. Every change keeps the span within
// minSpan..maxSpan, the top at or below maxTop and the bottom at or above minBottom.
struct DisplayDbRange
{
    static constexpr float defaultTop = 8.0f, defaultBottom = -90.0f;
    static constexpr float minSpan = 24.0f, maxSpan = 102.0f;
    static constexpr float maxTop = 12.0f, minBottom = -90.0f;

    float top = defaultTop;
    float bottom = defaultBottom;

    float span() const noexcept { return top - bottom; }

    // A range from stored values: the span clamped, then the window moved inside the limits.
    // Values that are not finite give the default range.
    static DisplayDbRange fromStored (double top, double bottom);

    // `start` dragged by `deltaY` units (down is positive) on a scale `height` units tall:
    // the window moves, its span stays.
    static DisplayDbRange dragged (const DisplayDbRange& start, float deltaY, float height);

    // Zoomed by one wheel movement at `mouseY` on a scale `height` units tall; the level under
    // the mouse stays there. A zero delta changes nothing.
    static DisplayDbRange zoomed (const DisplayDbRange& start, float mouseY, float height, float wheelDeltaY, bool reversed);

    bool operator== (const DisplayDbRange& other) const noexcept { return top == other.top && bottom == other.bottom; }
    bool operator!= (const DisplayDbRange& other) const noexcept { return ! (*this == other); }

private:
    static DisplayDbRange limited (float top, float span);
};
