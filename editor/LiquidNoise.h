#pragma once

#include <array>
#include <cstdint>

// The value noise behind the liquids of the LEARN button and the knob orbs: a 256-value lattice
// with a shuffled permutation, drawn once per process from a fixed-seed generator so that every
// window shows the same pattern. Read-only after construction, so any thread may use it.
class LiquidNoise
{
public:
    static const LiquidNoise& shared();

    // Smoothly interpolated lattice noise in [0, 1).
    float noise (float a, float b) const noexcept;

    // `octaves` octaves of noise, each half the amplitude of the last, rotated and shifted between
    // octaves so that the lattice never shows; normalised to [0, 1).
    float fbm (int octaves, float a, float b) const noexcept;

    // The 48-bit linear congruential generator the lattice is drawn from (top 32 of its 48 bits).
    struct Generator
    {
        explicit Generator (std::uint64_t seed) : state (seed & mask) {}
        std::uint32_t next() noexcept
        {
            state = (state * 25214903917ull + 11ull) & mask;
            return (std::uint32_t) (state >> 16);
        }

        static constexpr std::uint64_t mask = (1ull << 48) - 1;
        std::uint64_t state;
    };

    static constexpr std::uint64_t seed = 28721;

    const std::array<float, 256>& getValues() const noexcept { return values; }
    const std::array<std::uint8_t, 512>& getPermutation() const noexcept { return permutation; }

    static float smoothstep (float x) noexcept { return (3.0f - 2.0f * x) * x * x; }

private:
    LiquidNoise();

    std::array<float, 256> values {};
    // 256 shuffled indices, repeated, so that perm[perm[i] + j + 1] never needs a wrap.
    std::array<std::uint8_t, 512> permutation {};
};
