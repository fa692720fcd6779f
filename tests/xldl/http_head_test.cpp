// Runs natively with the sanitizers (native.http_head): the values come from
// servers, so an overflow here is a fault a hostile server can reach.
#include <gtest/gtest.h>

#include "xldl/http_head.h"

namespace {

TEST(ContentRange, ReadsTheRangeAnAnswerCarries) {
  struct Case {
    const char* value;
    int64_t first, end, total;
  } cases[] = {
      {"bytes 0-99/100", 0, 100, 100},
      {"BYTES 100-199/*", 100, 200, -1},
      {"bytes  5-5/10 ", 5, 6, 10},
      {"bytes 0-9223372036854775806/9223372036854775807", 0, INT64_MAX, INT64_MAX},
      {"bytes 9223372036854775806-9223372036854775806/*", INT64_MAX - 1, INT64_MAX, -1},
  };
  for (const Case& c : cases) {
    xldl::ContentRange r;
    ASSERT_TRUE(xldl::ParseContentRange(c.value, r)) << c.value;
    EXPECT_EQ(r.first, c.first) << c.value;
    EXPECT_EQ(r.end, c.end) << c.value;
    EXPECT_EQ(r.total, c.total) << c.value;
  }
}

TEST(ContentRange, RefusesRangesNoFileCanHave) {
  for (const char* value : {
           "bytes 0-9223372036854775807/*",    // one past the last byte does not fit
           "bytes 0-9223372036854775807/100",  // and lies beyond the total
           "bytes 0-99999999999999999999/*",   // out of range
           "bytes 0-99/99999999999999999999",
           "bytes 0-99/-5",   // negative total
           "bytes 0-100/100", "bytes 0-99/0", "bytes 100-100/100",  // last byte at or past the total
           "bytes 10-5/100",  // backwards
           "bytes -5-10/100", "bytes +0-99/100", "bytes 0--1/100", "bytes 0- 99/100", "bytes 0-99/+100",
           "bytes */100",     // the form of an unsatisfiable request
           "bytes 0-99", "bytes 0-99/", "bytes -/", "bytes 0-99/100x", "items 0-99/100", "", "bytes ",
       }) {
    xldl::ContentRange r;
    EXPECT_FALSE(xldl::ParseContentRange(value, r)) << value;
  }
}

}  // namespace
