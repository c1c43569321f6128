#pragma once

// The equaliser's parameter identifiers as the editor's EQ components address them: field
// offset + band index (0 … 3). Bands 2 and 3 are always peaks and have no type switch; their
// entries are empty.
struct EqBandIds
{
    enum Field
    {
        frequency = 0,
        gain = 4,
        q = 8,
        enabled = 12,
        type = 16
    };

    static constexpr int numBands = 4;

    static const char* get (Field field, int band) noexcept
    {
        static constexpr const char* ids[] = { "eq1Freq", "eq2Freq", "eq3Freq", "eq4Freq", "eq1Gain", "eq2Gain", "eq3Gain",
                                               "eq4Gain", "eq1Q",    "eq2Q",    "eq3Q",    "eq4Q",    "eq1En",   "eq2En",
                                               "eq3En",   "eq4En",   "eq1Type", "",        "",        "eq4Type" };
        return band >= 0 && band < numBands ? ids[(int) field + band] : "";
    }

    // Bands 1 and 4 choose between a cut filter (high-pass, low-pass) and a peak.
    static bool hasType (int band) noexcept { return band == 0 || band == numBands - 1; }
};
