#pragma once

#include "engine/AlignedBuffer.h"
#include "realtime/Nonblocking.h"

// Real FFT of size N used by the noise-reduction engines, on FFTW (single precision).
//
// Spectrum layout: interleaved complex values of bins 0..N/2 (N + 2 floats),
// re0, im0, re1, im1, ..., re(N/2), im(N/2), with im0 = im(N/2) = 0. The forward transform
// is unnormalised; the inverse scales by 1/N, so forward followed by inverse is the identity.
//
// Plans are made once, in the constructor (never on the audio thread); forward and inverse
// neither allocate nor lock.
class RealFFTV2
{
public:
    // Throws std::runtime_error("RealFFTV2: unsupported size or out of memory") unless N is
    // a positive multiple of 32, at most 2^26, whose quarter factors into 2, 3 and 5, or when
    // memory or a plan cannot be had. Nothing is left allocated when it throws.
    explicit RealFFTV2 (int size);
    ~RealFFTV2();

    RealFFTV2 (const RealFFTV2&) = delete;
    RealFFTV2& operator= (const RealFFTV2&) = delete;

    static bool isSupportedSize (int size) noexcept;

    int getSize() const noexcept { return size; }

    // Reads N samples from buf and writes the N + 2 floats of the spectrum back into buf.
    void forward (float* buf) noexcept RQ5_NONBLOCKING;

    // Reads the N + 2 floats of a spectrum (the imaginary parts of bins 0 and N/2 are ignored)
    // and writes N samples scaled by 1/N into out. spectrum and out may be the same array.
    void inverse (const float* spectrum, float* out) noexcept RQ5_NONBLOCKING;

private:
    void releaseAll() noexcept;

    int size = 0;
    AlignedBuffer work;    // N time samples
    AlignedBuffer scratch; // N/2 + 1 complex bins
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
