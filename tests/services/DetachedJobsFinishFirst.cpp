#include "ServicesTestSupport.h"
#include "services/DetachedJob.h"

#include <gtest/gtest.h>

namespace
{
// A test ends when its outcome arrives, a moment before the detached thread that delivered it
// has destroyed what it held. The test program waits for such threads before its static objects
// go (and JUCE's leak check with them), and fails if one is still running after the bound.
class DetachedJobsFinishFirst : public ::testing::Environment
{
public:
    void TearDown() override
    {
        EXPECT_TRUE (services_test::waitUntil ([] { return orvo::net::runningDetachedJobs() == 0; }, 30000))
            << orvo::net::runningDetachedJobs() << " detached jobs still running at exit";
    }
};

[[maybe_unused]] const auto* const finishFirst = ::testing::AddGlobalTestEnvironment (new DetachedJobsFinishFirst);
} // namespace
