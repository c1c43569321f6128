#pragma once

// The noise floor the processor asks for, written into each engine once per block.
struct FloorSettings
{
    float floorDb = -25.0f;  // fixed floor of the gain, dB
    bool adaptOn = false;    // let the floor rise where the signal is strong
    float adaptDb = -10.0f;  // offset of the adaptive floor against the local SNR, dB
};
