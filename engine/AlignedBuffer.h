#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>

// A float array on a 64-byte boundary (cache line, widest SIMD registers). Allocation
// reports failure instead of throwing so that callers can turn it into their own error.
class AlignedBuffer
{
public:
    static constexpr std::size_t alignment = 64;

    AlignedBuffer() noexcept = default;
    ~AlignedBuffer() { release(); }

    AlignedBuffer (AlignedBuffer&& other) noexcept
        : data (std::exchange (other.data, nullptr)), length (std::exchange (other.length, 0))
    {}

    AlignedBuffer& operator= (AlignedBuffer&& other) noexcept
    {
        if (this != &other)
        {
            release();
            data = std::exchange (other.data, nullptr);
            length = std::exchange (other.length, 0);
        }
        return *this;
    }

    AlignedBuffer (const AlignedBuffer&) = delete;
    AlignedBuffer& operator= (const AlignedBuffer&) = delete;

    // Replaces the contents with `count` zeros; false (and empty) when memory is short.
    bool allocate (std::size_t count) noexcept
    {
        release();
        if (count == 0)
            return true;

        const auto bytes = (count * sizeof (float) + alignment - 1) / alignment * alignment;
        data = static_cast<float*> (std::aligned_alloc (alignment, bytes));
        if (data == nullptr)
            return false;

        length = count;
        clear();
        return true;
    }

    void release() noexcept
    {
        std::free (data);
        data = nullptr;
        length = 0;
    }

    void clear() noexcept { std::fill (data, data + length, 0.0f); }

    float* get() noexcept { return data; }
    const float* get() const noexcept { return data; }
    std::size_t size() const noexcept { return length; }

    float& operator[] (std::size_t i) noexcept { return data[i]; }
    const float& operator[] (std::size_t i) const noexcept { return data[i]; }

    void swap (AlignedBuffer& other) noexcept
    {
        std::swap (data, other.data);
        std::swap (length, other.length);
    }

private:
    float* data = nullptr;
    std::size_t length = 0;
};
