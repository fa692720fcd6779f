#include "core/sysinfo.h"

#include <gtest/gtest.h>

#include <process.h>

#include <string>

#include "tests/support/temp_reg_key.h"

namespace {

TEST(WindowsEditionTest, ChineseTextOfTheEditionId) {
  struct Case {
    const wchar_t* editionId;  // null: no value
    bool ok;
    std::wstring text;
  };
  const Case cases[] = {
      {L"Starter", true, L"简易版"},      {L"HomeBasic", true, L"家庭普通版"}, {L"HomePremium", true, L"家庭高级版"},
      {L"Professional", true, L"专业版"}, {L"Ultimate", true, L"旗舰版"},      {L"Enterprise", true, L"企业版"},
      {L"Core", true, L"家庭版"},         {L"ProfessionalN", false, L""},     {L"professional", false, L""},
      {L"", false, L""},                  {nullptr, true, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editionId ? c.editionId : L"(none)");
    TempRegKey key;
    key.SetString(L"", L"EditionID", c.editionId);
    wchar_t out[16] = L"untouched";
    EXPECT_EQ(GetWindowsEditionName(key.get(), out, 16), c.ok);
    EXPECT_EQ(std::wstring(out), c.text);
  }
}

TEST(WindowsProductNameTest, TrimmedNameThatFits) {
  struct Case {
    const char* name;
    std::wstring stored;  // empty: no value
    size_t capacity;
    bool ok;
    std::wstring text;
  };
  const std::wstring longest(124, L'W');
  const Case cases[] = {
      {"plain", L"Windows 10 Pro", 125, true, L"Windows 10 Pro"},
      {"blanks around", L"  Windows 7 Ultimate  ", 125, true, L"Windows 7 Ultimate"},
      {"Chinese", L"Windows 7 旗舰版", 125, true, L"Windows 7 旗舰版"},
      {"longest stored", longest, 125, true, longest},
      {"too long to store", longest + L"W", 200, false, L""},
      {"buffer too small", L"Windows 10 Pro", 14, false, L""},
      {"no value", L"", 125, false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRegKey key;
    if (!c.stored.empty()) key.SetString(L"", L"ProductName", c.stored.c_str());
    std::wstring out(c.capacity, L'x');
    EXPECT_EQ(GetWindowsProductName(key.get(), &out[0], c.capacity), c.ok);
    EXPECT_EQ(std::wstring(out.c_str()), c.text);
  }
}

// The test system's own answers: Wine names a Windows product, no edition
// and no Windows XP.
TEST(SystemInfoTest, TheRunningSystem) {
  wchar_t name[125] = {};
  EXPECT_TRUE(GetWindowsProductName(name));
  EXPECT_NE(std::wstring(name).find(L"Windows"), std::wstring::npos) << std::wstring(name);
  wchar_t edition[16] = L"untouched";
  EXPECT_TRUE(GetWindowsEditionName(edition));
  EXPECT_EQ(std::wstring(edition), L"");
  EXPECT_FALSE(IsWinXP());
}

unsigned __stdcall QueryOnWorker(void* result) {
  *static_cast<int64_t*>(result) = QueryPhysicalMemory();
  return 0;
}

// WMI lists the test machine's memory as one module. The query runs on a
// fresh thread, as the system check does, and again on the same thread (it
// must leave COM as it found it).
TEST(SystemInfoTest, PhysicalMemoryThroughWmi) {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  int64_t first = 0;
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, QueryOnWorker, &first, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_GT(first, 0);
  // Modules hold at least what the system reports as usable.
  EXPECT_GE(static_cast<uint64_t>(first), status.ullTotalPhys);
  EXPECT_EQ(QueryPhysicalMemory(), first);
  EXPECT_EQ(QueryPhysicalMemory(), first);
}

}  // namespace
