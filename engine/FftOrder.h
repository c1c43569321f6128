#pragma once

// FFT size of the noise-reduction engines as a function of the sample rate: about 43 ms
// of audio per frame at every rate (2048 at 44.1/48 kHz), clamped to 256 ... 8192.
int mainFftOrder (double sampleRate);

// The high-quality low-band engine analyses with twice the main engine's size.
int lowFftOrder (double sampleRate);
