/*
 * Checks the engine's helpers on fixed inputs, with no server: the range set of downloaded bytes,
 * the save and load of the resume-state file and its refusal of damaged text, the checks on file
 * names and URLs, and the escaping of URLs for curl.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"
#include "xldl/range_set.h"
#include "xldl/resume_state.h"
#include "xldl/safety.h"

namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// Ranges are half-open: 20-25 joins 10-20 because 20 is both an end and a start, and 5-40 has size
// 35. CoveredUntil gives the end of the range holding the offset, or the offset itself when
// uncovered (41 gives 41); NextCovered gives the first covered offset from its start, or its limit
// when none (41 gives 100).
TEST(RangeSet, MergesOverlappingAndTouchingRanges) {
  xldl::RangeSet s;
  s.Add(10, 20);
  s.Add(30, 40);
  EXPECT_EQ(s.Ranges(), (Ranges{{10, 20}, {30, 40}}));
  s.Add(20, 25);  // touches the first
  EXPECT_EQ(s.Ranges(), (Ranges{{10, 25}, {30, 40}}));
  s.Add(5, 35);  // swallows the first, joins the second
  EXPECT_EQ(s.Ranges(), (Ranges{{5, 40}}));
  s.Add(50, 50);  // empty: nothing
  EXPECT_EQ(s.Size(), 35);
  EXPECT_TRUE(s.Covers(5, 40));
  EXPECT_FALSE(s.Covers(4, 6));
  EXPECT_EQ(s.CoveredUntil(7), 40);
  EXPECT_EQ(s.CoveredUntil(41), 41);
  EXPECT_EQ(s.NextCovered(0, 100), 5);
  EXPECT_EQ(s.NextCovered(41, 100), 100);
}

TEST(ResumeState, RoundTripsAndRejectsDamagedFiles) {
  TempFolder dir;
  xldl::ResumeState s;
  s.url = "http://example.test/a.gho";
  s.total = 123456789;
  s.etag = "\"abc\"";
  s.lastModified = "Tue, 14 Nov 2023 22:13:25 GMT";
  s.ranges = true;
  s.done.Add(0, 1000);
  s.done.Add(5000, 7000);
  ASSERT_TRUE(xldl::SaveResumeState(dir / L"a.vdinfo", s));
  xldl::ResumeState back;
  ASSERT_TRUE(xldl::LoadResumeState(dir / L"a.vdinfo", back));
  EXPECT_EQ(back.url, s.url);
  EXPECT_EQ(back.total, s.total);
  EXPECT_EQ(back.etag, s.etag);
  EXPECT_EQ(back.lastModified, s.lastModified);
  EXPECT_TRUE(back.ranges);
  EXPECT_EQ(back.done.Ranges(), (Ranges{{0, 1000}, {5000, 7000}}));

  // The texts lack a header, lack the closing line, or hold a done range whose end precedes its
  // start. `back` still holds good data, so only the result counts.
  for (const char* bad : {"", "something else\n", "vardelo-partial 1\nurl=x\ntotal=5\n" /* cut short */,
                          "vardelo-partial 1\ndone=9-3\nend\n"}) {
    dir.Write(L"b.vdinfo", bad);
    EXPECT_FALSE(xldl::LoadResumeState(dir / L"b.vdinfo", back)) << bad;
  }
  // A file that does not exist is refused like a damaged one.
  EXPECT_FALSE(xldl::LoadResumeState(dir / L"missing.vdinfo", back));
}

// Separators, drive prefixes, stream colons, reserved and control characters, a trailing dot or
// space, any double dot and device names with or without extension are refused; CONSOLE passes, so
// only exact device names match.
TEST(Safety, FileNamesThatLeaveTheirFolderAreRefused) {
  struct Case {
    const wchar_t* name;
    bool safe;
  } cases[] = {
      {L"win10_x64.gho", true},  {L"系统 镜像.iso", true},   {L"a..b", false},          {L"..", false},
      {L"..\\evil.exe", false},  {L"sub\\a.gho", false},     {L"sub/a.gho", false},     {L"C:a.gho", false},
      {L"C:\\a.gho", false},     {L"a.gho:stream", false},   {L"a<b", false},           {L"a|b", false},
      {L"a?b", false},           {L"a*b", false},            {L"a\"b", false},          {L"a\tb", false},
      {L"name.", false},         {L"name ", false},          {L"", false},              {L"CON", false},
      {L"nul.txt", false},       {L"COM1.gho", false},       {L"lpt9", false},          {L"CONSOLE.gho", true},
  };
  for (const Case& c : cases) EXPECT_EQ(xldl::IsSafeFileName(c.name), c.safe) << xldl::ToUtf8(c.name);
}

// The scheme matches case-insensitively, a host is required after the slashes, and CR or LF
// anywhere is refused.
TEST(Safety, OnlyHttpAndHttpsUrls) {
  struct Case {
    const wchar_t* url;
    bool ok;
  } cases[] = {
      {L"http://example.test/a.gho", true}, {L"HTTPS://example.test/a", true}, {L"ftp://example.test/a", false},
      {L"file:///C:/a", false},             {L"http:///a", false},             {L"http://", false},
      {L"example.test/a", false},           {L"http://a/b\r\nX: y", false},    {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(xldl::IsHttpUrl(c.url), c.ok) << xldl::ToUtf8(c.url);
  // Non-ASCII characters become percent-escaped UTF-8 bytes and the space becomes %20.
  EXPECT_EQ(xldl::UrlForCurl(L"http://h/系统 1.gho"), "http://h/%E7%B3%BB%E7%BB%9F%201.gho");
}

}  // namespace
