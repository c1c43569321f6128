#pragma once

// The noise floor the processor asks for: a plain record, set into each engine on the audio
// thread before it processes each block and read there by the frame loop. Another thread that
// needs the values later takes a copy when its work is handed over.
struct FloorSettings
{
    float floorDb = -25.0f; // fixed floor of the gain, dB
    bool adaptOn = false;   // let the floor rise where the signal is strong
    float adaptDb = -10.0f; // offset of the adaptive floor against the local SNR, dB
};
