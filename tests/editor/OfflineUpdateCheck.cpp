#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// No editor of this test program asks the deployed service anything: the process-wide update
// check is switched off before the first editor opens. Tests of the check build their own,
// pointed at loopback servers they start themselves.
class OfflineUpdateCheck : public ::testing::Environment
{
public:
    void SetUp() override { ::setenv ("RQ5_UPDATE_CHECK", "off", 1); }
};

[[maybe_unused]] const auto* const offline = ::testing::AddGlobalTestEnvironment (new OfflineUpdateCheck);
} // namespace
