#include "core/network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/test_server.h"

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(NetworkTest, ReachableOnlyWhereAConnectionCanBeMade) {
  ASSERT_FALSE(testserver::Address().empty());
  const std::wstring up = Wide(testserver::Url("/api/os-list"));
  EXPECT_TRUE(IsNetworkReachable(up, 5000));
  EXPECT_TRUE(IsNetworkReachablePumping(up, 5000));

  EXPECT_FALSE(IsNetworkReachable(L"http://" + Wide(testserver::ClosedHost()) + L"/api/os-list", 5000));
  EXPECT_FALSE(IsNetworkReachable(L"", 5000));
}

TEST(NetworkTest, ATestThatDoesNotEndInTimeCountsAsNoNetwork) {
  // A listener whose queue is full: the connection is never made, and the
  // test itself would wait for the system's connect limit.
  const std::string port = testserver::Get("/__test/http/blackhole").body;
  ASSERT_FALSE(port.empty());
  const std::wstring url = L"http://127.0.0.1:" + Wide(port) + L"/";
  for (const bool pumping : {false, true}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pumping ? IsNetworkReachablePumping(url, 300) : IsNetworkReachable(url, 300));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << pumping;
  }
  // The abandoned tests finish on their own; the live server still answers.
  EXPECT_TRUE(IsNetworkReachable(Wide(testserver::Url("/api/os-list")), 5000));
}

}  // namespace
