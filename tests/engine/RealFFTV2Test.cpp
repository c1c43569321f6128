/*
 * Checks the real FFT wrapper's numbers, its size rules and its construction from several threads.
 * Samples go through spectrumBuffer, forward and inverse; a direct DFT judges the spectrum, and
 * the input itself judges the round trip. Two parameterised suites separate accepted sizes from
 * refused ones. The threaded tests rely on the mutex from fftwPlannerMutex, which a constructor
 * has to wait for.
 */
#include "engine/RealFFTV2.h"
#include "engine/FftwPlannerLock.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <complex>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
using engine_test::noise;
using engine_test::pi;

// The two extra floats make room for n / 2 + 1 interleaved complex bins, since forward writes its
// result over the samples: 32 samples need 34 floats for 17 bins.
std::vector<float> spectrumBuffer (const std::vector<float>& x)
{
    std::vector<float> buf (x.size() + 2, 0.0f);
    std::copy (x.begin(), x.end(), buf.begin());
    return buf;
}

class RealFFTV2Sizes : public ::testing::TestWithParam<int>
{};

TEST_P (RealFFTV2Sizes, ForwardMatchesTheDftInInterleavedLayout)
{
    const int n = GetParam();
    RealFFTV2 fft (n);
    ASSERT_EQ (fft.getSize(), n);

    const auto x = noise (n, 1.0f, 7u + static_cast<std::uint32_t> (n));
    auto buf = spectrumBuffer (x);
    fft.forward (buf.data());

    // A real input has purely real DC and Nyquist bins, so both imaginary slots must be exactly
    // zero, not merely small.
    EXPECT_EQ (buf[1], 0.0f);
    EXPECT_EQ (buf[static_cast<std::size_t> (n + 1)], 0.0f);

    // Direct DFT in double precision, unnormalised; every bin for small sizes, a spread of
    // bins (with both ends) for large ones.
    std::vector<int> bins;
    // For 16384 the step is 129, giving 64 bins from 0 to 8127 before Nyquist is added; the odd
    // step visits even and odd bins alike.
    const int step = n <= 2048 ? 1 : n / 128 + 1;
    for (int k = 0; k < n / 2; k += step)
        bins.push_back (k);
    bins.push_back (n / 2);

    double worst = 0.0;
    for (const int k : bins)
    {
        std::complex<double> sum;
        for (int t = 0; t < n; ++t)
        {
            // Reducing k * t modulo n in integers keeps the angle within one turn, so the
            // reference stays accurate: with n = 32, k = 5 and t = 13, 65 becomes 1.
            const auto phase = static_cast<double> ((static_cast<long long> (k) * t) % n);
            sum += static_cast<double> (x[static_cast<std::size_t> (t)]) * std::polar (1.0, -2.0 * pi * phase / n);
        }
        const std::complex<double> got (buf[static_cast<std::size_t> (2 * k)], buf[static_cast<std::size_t> (2 * k + 1)]);
        worst = std::max (worst, std::abs (sum - got));
    }

    // Bins of unit-range noise are about sqrt(N/3) large; float rounding stays far below.
    EXPECT_LT (worst, 2.0e-6 * n) << "largest bin error " << worst;
}

TEST_P (RealFFTV2Sizes, InverseOfForwardIsTheIdentity)
{
    const int n = GetParam();
    RealFFTV2 fft (n);
    const auto x = noise (n, 1.0f, 11u);
    auto buf = spectrumBuffer (x);
    fft.forward (buf.data());

    std::vector<float> out (static_cast<std::size_t> (n));
    // The result is compared with x unscaled, so inverse has to undo the factor n of the
    // unnormalised forward. The spectrum is reused below, so this call must also leave buf intact.
    fft.inverse (buf.data(), out.data());

    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::max (worst,
                          static_cast<double> (std::abs (out[static_cast<std::size_t> (i)] - x[static_cast<std::size_t> (i)])));
    EXPECT_LT (engine_test::toDb (worst), -110.0) << "round trip error " << engine_test::toDb (worst) << " dB";

    // In place, and with garbage in the imaginary parts of DC and Nyquist, which are ignored.
    auto garbage = buf;
    garbage[1] = 123.0f;
    garbage[static_cast<std::size_t> (n + 1)] = -55.0f;
    fft.inverse (garbage.data(), garbage.data());
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (garbage[static_cast<std::size_t> (i)], out[static_cast<std::size_t> (i)]) << "sample " << i;
}

// 96, 160 and 480 bring in the factors 3, 5 and 15; the others are powers of two.
INSTANTIATE_TEST_SUITE_P (SupportedSizes, RealFFTV2Sizes, ::testing::Values (32, 96, 160, 480, 256, 2048, 16384));

class RealFFTV2Refused : public ::testing::TestWithParam<int>
{};

TEST_P (RealFFTV2Refused, ThrowsTheSizeError)
{
    const int n = GetParam();
    EXPECT_FALSE (RealFFTV2::isSupportedSize (n));
    try
    {
        RealFFTV2 fft (n);
        FAIL() << "size " << n << " was accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (std::string (e.what()), "RealFFTV2: unsupported size or out of memory");
    }
}

// 100 is no multiple of 32; the quarters of 224 and 352 have the factors 7 and 11;
// (1 << 26) + 32 and 1 << 27 are beyond the largest size.
INSTANTIATE_TEST_SUITE_P (OutsideTheRules, RealFFTV2Refused,
                          ::testing::Values (0, -256, 16, 100, 224, 352, (1 << 26) + 32, 1 << 27));

TEST (RealFFTV2, EverySizeTheEnginesUseIsSupported)
{
    for (int order = 8; order <= 14; ++order)
        EXPECT_TRUE (RealFFTV2::isSupportedSize (1 << order)) << (1 << order);
}

TEST (RealFFTV2, PlanningWaitsForThePlannerLock)
{
    std::atomic<bool> built { false };
    // Declared outside the locked scope because the join must follow the release: joining while
    // holding the mutex would deadlock with the waiting constructor.
    std::thread builder;
    {
        const std::lock_guard<std::mutex> hold (fftwPlannerMutex());
        builder = std::thread (
            [&built]
            {
                RealFFTV2 fft (1024);
                built = true;
            });
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        // A non-fatal check, since returning early would destroy a joinable thread and terminate
        // the program.
        EXPECT_FALSE (built.load()) << "a plan was made while another thread held the planner lock";
    }
    builder.join();
    EXPECT_TRUE (built.load());
}

TEST (RealFFTV2, ConcurrentConstructionGivesWorkingTransforms)
{
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back (
            [t, &failures]
            {
                for (int i = 0; i < 20; ++i)
                {
                    // In any round the four threads use different sizes, from 256 to 4096: at i =
                    // 3 they take 2048, 4096, 256 and 512.
                    const int n = 256 << ((t + i) % 5);
                    RealFFTV2 fft (n);
                    const auto x = noise (n, 1.0f, static_cast<std::uint32_t> (t * 100 + i));
                    auto buf = spectrumBuffer (x);
                    fft.forward (buf.data());
                    fft.inverse (buf.data(), buf.data());
                    for (int k = 0; k < n; ++k)
                        if (std::abs (buf[static_cast<std::size_t> (k)] - x[static_cast<std::size_t> (k)]) > 1.0e-5f)
                        {
                            ++failures;
                            // Stopping at the first bad sample makes failures count failed round
                            // trips, at most 80.
                            break;
                        }
                }
            });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
}
} // namespace
