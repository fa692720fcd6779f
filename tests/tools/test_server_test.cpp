#include <gtest/gtest.h>

#include "core/md5.h"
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

// The MD5 the server gives for a generated file is that of its bytes; a file
// with fault=corrupt comes once with one byte changed, then as it is.
TEST(TestServer, FilesCarryTheirMd5AndACorruptCopyComesOnce) {
  const std::string query = "?size=300000&seed=9";
  const std::string good = testserver::Get("/files/md5-plain" + query).body;
  ASSERT_EQ(good.size(), 300000u);
  EXPECT_EQ(testserver::Get("/files-md5" + query).body, Md5Hex(good));

  const std::string name = "/files/" + testserver::UniqueName("md5-corrupt-") + query + "&fault=corrupt";
  const std::string first = testserver::Get(name).body;
  ASSERT_EQ(first.size(), good.size());
  int differing = 0;
  for (std::size_t i = 0; i < good.size(); ++i) differing += first[i] != good[i];
  EXPECT_EQ(differing, 1);
  EXPECT_EQ(testserver::Get(name).body, good);
}

}  // namespace
