#include <gtest/gtest.h>

#include "tests/support/test_server.h"

namespace {

TEST(TestServer, AnswersFromTheWindowsSide) {
  ASSERT_FALSE(testserver::Address().empty());
  const testserver::Answer a = testserver::Get("/__test/ping");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "pong");
  EXPECT_EQ(testserver::Get("/no/such/path").status, 404);
  EXPECT_TRUE(testserver::Reset());
}

}  // namespace
