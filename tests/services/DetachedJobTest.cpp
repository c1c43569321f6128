/*
 * Runs jobs through launchDetached and watches the count from runningDetachedJobs rise while a job
 * runs and fall back once it ends, whether by return or by exception. The last two tests load a
 * shared object with dlopen and check when it leaves the process again, with and without a request
 * running in it. Counts are compared with a value read beforehand where other jobs could still be
 * ending. The jobs write to locals of the test by reference, so a test has to see them end before
 * it returns.
 */
#include "LoopbackServer.h"
#include "ServicesTestSupport.h"

#include "services/DetachedJob.h"
#include "services/Result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <dlfcn.h>

using namespace services_test;

TEST (DetachedJob, RunsOnAThreadOfItsOwnAndCountsWhileRunning)
{
    const auto before = orvo::net::runningDetachedJobs();
    std::atomic<bool> release { false }, finished { false };
    std::thread::id jobThread;
    std::atomic<bool> started { false };

    ASSERT_TRUE (orvo::net::launchDetached (
        [&]
        {
            // A plain variable, so it is written before the atomic flag is set; the test reads it
            // only after it has seen the flag.
            jobThread = std::this_thread::get_id();
            started = true;
            // Keeps the job running until the test has read the count.
            waitUntil ([&] { return release.load(); });
            finished = true;
        }));

    ASSERT_TRUE (waitUntil ([&] { return started.load(); }));
    EXPECT_NE (jobThread, std::this_thread::get_id());
    EXPECT_EQ (orvo::net::runningDetachedJobs(), before + 1);

    release = true;
    EXPECT_TRUE (waitUntil ([&] { return orvo::net::runningDetachedJobs() == before; }));
    // Needs no wait of its own: the job sets this before it ends, and the count has already
    // fallen.
    EXPECT_TRUE (finished.load());
}

TEST (DetachedJob, AnExceptionEndsOnlyThatJob)
{
    const auto before = orvo::net::runningDetachedJobs();
    std::atomic<int> ran { 0 };
    ASSERT_TRUE (orvo::net::launchDetached (
        [&]
        {
            ++ran;
            throw std::runtime_error ("lost");
        }));
    ASSERT_TRUE (orvo::net::launchDetached ([&] { ++ran; }));

    // Two runs alone would not do: the second job may still be ending, and the count must also
    // come back after the throw.
    EXPECT_TRUE (waitUntil ([&] { return ran.load() == 2 && orvo::net::runningDetachedJobs() == before; }));
}

TEST (DetachedJob, AnEmptyJobIsRefused)
{
    EXPECT_FALSE (orvo::net::launchDetached ({}));
}

//==============================================================================
// The probe module is a shared object with its own copy of the network code, standing in for
// the plug-in module a host unloads while a request of it is still waiting for a server.
namespace
{
// -1 stands for "no completion yet". It is a global because the completion is a plain function
// pointer that carries no context.
std::atomic<int> probeStatus { -1 };

void probeDone (int status)
{
    probeStatus = status;
}

bool isLoaded (const char* path)
{
    // RTLD_NOLOAD only finds a module that is already resident. A hit adds a reference, which has
    // to be given back or the check itself would keep the module loaded.
    if (void* handle = dlopen (path, RTLD_NOW | RTLD_NOLOAD))
    {
        dlclose (handle);
        return true;
    }
    return false;
}
} // namespace

TEST (DetachedJob, UnloadingTheModuleWithARequestInFlightWaitsForTheRequest)
{
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::of (Reply::Kind::silent); });
    ASSERT_TRUE (server.isListening());
    ASSERT_FALSE (isLoaded (RQ5_NET_PROBE_MODULE));

    void* module = dlopen (RQ5_NET_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    using Start = int (*) (const char*, int, void (*) (int));
    using Running = int (*)();
    const auto start = reinterpret_cast<Start> (dlsym (module, "rq5ProbeStartRequest"));
    const auto running = reinterpret_cast<Running> (dlsym (module, "rq5ProbeRunningJobs"));
    ASSERT_NE (start, nullptr);
    ASSERT_NE (running, nullptr);

    probeStatus = -1;
    const auto url = server.baseUrl() + "/stalled";
    ASSERT_EQ (start (url.c_str(), 1500, probeDone), 1);
    // The request must have reached the server before the module is let go, or it would not be in
    // flight.
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    // The last call through the module's function pointers; after dlclose their code may be
    // unmapped.
    EXPECT_EQ (running(), 1);

    // The host lets go of the module while the request waits for an answer.
    dlclose (module);
    EXPECT_TRUE (isLoaded (RQ5_NET_PROBE_MODULE)) << "the module went away under a running request";

    // The request ends on its deadline, runs its completion, and only then the module goes.
    ASSERT_TRUE (waitUntil ([] { return probeStatus.load() != -1; }, 20000));
    EXPECT_EQ (probeStatus.load(), orvo::net::Result::timedOut);
    EXPECT_TRUE (waitUntil ([] { return ! isLoaded (RQ5_NET_PROBE_MODULE); }, 10000))
        << "the module stayed loaded after its last request ended";
}

TEST (DetachedJob, AModuleWithoutRequestsUnloadsAtOnce)
{
    void* module = dlopen (RQ5_NET_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    dlclose (module);
    EXPECT_FALSE (isLoaded (RQ5_NET_PROBE_MODULE));
}
