// The editor opened and closed, and the module unloaded, while the plug-in's update request
// hangs on a server that never answers. A DAW does exactly this when a project closes on a
// machine whose network stalls; it must neither crash nor hang.
//
// JUCE's host keeps a module loaded until the host itself shuts down, so the unload runs in a
// child process: this test starts the test program again, which then registers and runs only
// the child's test below and reports through its exit status. The child's test exists only in
// that process, so test listings (and ctest) never hold a test that could only skip.

#include "../services/LoopbackServer.h"
#include "HostTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include <dlfcn.h>

using namespace rq5host;

namespace
{
constexpr const char* childVariable = "RQ5_HOST_UNLOAD_CHILD";
constexpr int childBoundMs = 120000;

bool isModuleMapped()
{
    std::ifstream maps ("/proc/self/maps");
    const auto name = bundleFile().getFileNameWithoutExtension() + ".so";
    for (std::string line; std::getline (maps, line);)
        if (juce::String (line).endsWith ("/" + name))
            return true;
    return false;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return condition();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

bool isUnloadChild()
{
    return std::getenv (childVariable) != nullptr;
}
} // namespace

TEST (Vst3ModuleUnload, EditorClosedAndModuleUnloadedWithAnUpdateRequestInFlight)
{
    if (isUnloadChild())
        GTEST_SKIP() << "runs in the parent only";

    ::setenv (childVariable, "1", 1);
    juce::ChildProcess child;
    const bool started =
        child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                         "--gtest_filter=Vst3ModuleUnloadChild.*" },
                     juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ::unsetenv (childVariable);
    ASSERT_TRUE (started);

    // Bounded: a hang counts as a failure, as a frozen DAW would.
    const bool finished = child.waitForProcessToFinish (childBoundMs);
    if (! finished)
        child.kill();
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (finished) << "the child did not finish:\n" << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

namespace
{
// The child's test: registered below only in the process the test above starts.
void releasesEverythingWhileTheRequestHangs()
{
    // The child's own silent service, found by the plug-in through the loopback override.
    services_test::LoopbackServer server ([] (const services_test::ReceivedRequest&)
                                          { return services_test::Reply::of (services_test::Reply::Kind::silent); });
    ASSERT_TRUE (server.isListening());
    ::setenv ("RQ5_SERVICE_URL", server.baseUrl().c_str(), 1);
    ::unsetenv ("RQ5_UPDATE_CHECK");

    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    // The update check went out and hangs.
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    const auto requests = server.requests();
    EXPECT_EQ (requests[0].target, "/v1/products/RQ-5/latest");
    EXPECT_EQ (server.hangUps(), 0);

    editor.reset();
    const auto closedAt = std::chrono::steady_clock::now();
    plugin.reset();
    ASSERT_TRUE (isModuleMapped());

    // What the host does at its end: every module's exit function, then its library closed.
    juce::DeletedAtShutdown::deleteAll();

    // The request gives up once no instance is left, long before its own 20 s deadline; the
    // thread that ran it leaves the module's code without crashing the host.
    EXPECT_TRUE (waitFor ([&] { return server.hangUps() == 1; }, 15000));
    std::cout << "(the request was given up "
              << std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - closedAt).count()
              << " ms after the last instance went)\n";
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (server.requests().size(), 1u) << "nothing is retried";
}

class UnloadChildTest : public ::testing::Test
{
public:
    void TestBody() override { releasesEverythingWhileTheRequestHangs(); }
};

[[maybe_unused]] const bool unloadChildRegistered = []
{
    if (isUnloadChild())
        ::testing::RegisterTest ("Vst3ModuleUnloadChild", "ReleasesEverythingWhileTheRequestHangs", nullptr, nullptr, __FILE__,
                                 __LINE__, []() -> ::testing::Test* { return new UnloadChildTest; });
    return true;
}();
} // namespace
