/*
 * Wraps one forward and one inverse FFTW plan that are tied to two arrays owned by the object. The
 * constructor allocates the arrays before planning, because a plan remembers their addresses;
 * forward() and inverse() then copy data in, execute and copy data out. Since both directions
 * share the arrays, one object serves one transform at a time. Planning and plan destruction take
 * a common mutex, while execution takes none.
 */
#include "engine/RealFFTV2.h"

#include "engine/FftwPlannerLock.h"

#include <fftw3.h>

#include <algorithm>
#include <stdexcept>

namespace
{
constexpr const char* sizeError = "RealFFTV2: unsupported size or out of memory";

fftwf_plan asPlan (void* plan) noexcept
{
    return static_cast<fftwf_plan> (plan);
}

// Executing a plan made in advance neither allocates nor locks.
// clang-format off
void execute (void* plan) noexcept RQ5_NONBLOCKING
{
   #if defined(RQ5_REALTIME_SANITIZER)
    #pragma clang diagnostic push
    #pragma clang diagnostic ignored "-Wfunction-effects"
   #endif
    fftwf_execute (asPlan (plan));
   #if defined(RQ5_REALTIME_SANITIZER)
    #pragma clang diagnostic pop
   #endif
}
// clang-format on
} // namespace

bool RealFFTV2::isSupportedSize (int n) noexcept
{
    if (n <= 0 || n % 32 != 0 || n > (1 << 26))
        return false;

    // For 96 the quarter is 24, which reduces to 1 and is accepted; for 224 it is 56, which stops
    // at 7 and is refused.
    int quarter = n / 4;
    for (const int factor : { 2, 3, 5 })
        while (quarter % factor == 0)
            quarter /= factor;

    return quarter == 1;
}

RealFFTV2::RealFFTV2 (int n)
{
    if (! isSupportedSize (n))
        throw std::runtime_error (sizeError);

    size = n;
    const auto numBins = static_cast<std::size_t> (n / 2 + 1);

    if (! work.allocate (static_cast<std::size_t> (n)) || ! scratch.allocate (2 * numBins))
    {
        // The destructor does not run when a constructor throws, so what was obtained so far is
        // released here.
        releaseAll();
        throw std::runtime_error (sizeError);
    }

    {
        // FFTW_ESTIMATE: planning must not depend on timing, so that every engine of a size
        // gets the same plan and equal inputs give equal outputs bit for bit.
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        auto* bins = reinterpret_cast<fftwf_complex*> (scratch.get());
        forwardPlan = fftwf_plan_dft_r2c_1d (n, work.get(), bins, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d (n, bins, work.get(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }

    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        releaseAll();
        throw std::runtime_error (sizeError);
    }
}

RealFFTV2::~RealFFTV2()
{
    releaseAll();
}

void RealFFTV2::releaseAll() noexcept
{
    if (forwardPlan != nullptr || inversePlan != nullptr)
    {
        // FFTW's plan destruction shares state with its planner and needs the same lock. The
        // constructor's own lock has already ended when it calls this, as the mutex cannot be
        // taken twice by one thread.
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (asPlan (forwardPlan));
        if (inversePlan != nullptr)
            fftwf_destroy_plan (asPlan (inversePlan));
    }

    forwardPlan = nullptr;
    inversePlan = nullptr;
    work.release();
    scratch.release();
    size = 0;
}

void RealFFTV2::forward (float* buf) noexcept RQ5_NONBLOCKING
{
    std::copy (buf, buf + size, work.get());
    execute (forwardPlan);
    std::copy (scratch.get(), scratch.get() + size + 2, buf);
    buf[1] = 0.0f;
    buf[size + 1] = 0.0f;
}

void RealFFTV2::inverse (const float* spectrum, float* out) noexcept RQ5_NONBLOCKING
{
    float* bins = scratch.get();
    // The inverse plan may overwrite its input, so it works on a copy and the caller's spectrum
    // stays intact.
    std::copy (spectrum, spectrum + size + 2, bins);
    bins[1] = 0.0f;
    bins[size + 1] = 0.0f;
    execute (inversePlan);

    const float scale = 1.0f / static_cast<float> (size);
    const float* time = work.get();
    for (int i = 0; i < size; ++i)
        out[i] = time[i] * scale;
}
