// A network test killed (SIGKILL) in the middle of its run leaves nothing it started running: the
// system bus and the Avahi daemon of each side of its local network, and those a script started.
#include <string>

#include <gtest/gtest.h>

#include "tests/Support/KilledTestRun.h"

namespace sorvel::testing {
namespace {

using std::chrono_literals::operator""ms;

INSTANTIATE_TEST_SUITE_P(
    , KilledTest,
    ::testing::Values(KillPoint{"LocalNetwork", "DNSSD.BrowsesAndResolvesAgainstAvahi", "avahi-daemon", 0ms},
                      KillPoint{"PrivateAvahi", "SMBResolve.ThroughAvahiInANetworkNamespace", "avahi-daemon",
                                0ms}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sorvel::testing
