// The test server's cipher helper, which the statistics and catalogue
// endpoints use, speaks the program's text encryption.
#include <gtest/gtest.h>

#include "core/aes.h"
#include "core/global_param.h"
#include "tests/support/test_server.h"

namespace {

TEST(ServerCipher, AgreesWithTheProgram) {
  ASSERT_FALSE(testserver::Address().empty());
  const std::string texts[] = {"", "B4", "\xB2\xE2\xCA\xD4", "0123456789abcdef", std::string(1000, 'q')};
  for (const std::string& plain : texts) {
    const std::string cipher = EncryptAesText(plain, kDefaultReportKey);
    EXPECT_EQ(testserver::Post("/__test/aes/encrypt", plain).body, cipher) << plain.size();
    const testserver::Answer back = testserver::Post("/__test/aes/decrypt", cipher);
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.body, plain);
  }
  EXPECT_EQ(testserver::Post("/__test/aes/decrypt", "null").status, 422);
}

}  // namespace
