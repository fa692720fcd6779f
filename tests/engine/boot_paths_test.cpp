// The image-path state that the install and the USB maker share.
#include <gtest/gtest.h>

#include <string>

#include "engine/boot_prep.h"

namespace {

TEST(BootPathsTest, TheWimLiesBesideTheWinPeIso) {
  struct Case {
    const wchar_t* iso;
    bool ok;
    const wchar_t* wim;  // expected g_szWimPath
  };
  const std::wstring tooLong = L"D:\\" + std::wstring(250, L'x') + L"\\pe.iso";  // the WIM path would not fit
  const Case cases[] = {
      {L"D:\\Ko_Relm\\PE\\x64pe.iso", true, L"D:\\Ko_Relm\\PE\\RORE64.WIM"},
      {L"E:\\我的 工具\\PE\\pe.iso", true, L"E:\\我的 工具\\PE\\RORE64.WIM"},
      {L"pe.iso", true, L"RORE64.WIM"},
      {nullptr, false, L"RORE64.WIM"},  // unchanged from the case before
      {tooLong.c_str(), false, L"RORE64.WIM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iso ? std::to_string(std::wstring(c.iso).size()) : "null");
    EXPECT_EQ(InitImagePaths(c.iso), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::wstring(g_szPeIsoPath), c.iso);
    }
    EXPECT_EQ(std::wstring(g_szWimPath), c.wim);
  }
  EXPECT_EQ(std::wstring(g_szWimName), L"RORE64.WIM");
  EXPECT_EQ(std::wstring(g_szWimInIso), L"RORE\\RORE64.WIM");
  EXPECT_EQ(std::wstring(g_szPeLabel), L"Relm-10PE-1.0");
}

}  // namespace
