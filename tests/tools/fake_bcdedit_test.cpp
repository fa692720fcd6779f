// The bcdedit stand-in must refuse what bcdedit refuses: the boot
// preparation's checks are only as strong as the store they look at.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_bcdedit.h"
#include "tests/support/temp_folder.h"

namespace {

// The entry the tests create; the refused commands use an id that differs only in its last digits,
// so it names no entry in the store.
const wchar_t kPe[] = L"{ba50c1f0-3752-11de-90d5-cdf8d52a3200}";

// Each test gets a fresh folder with the fake installed in it and its store set to
// kWindowsBootStore.
class FakeBcdeditTest : public testing::Test {
 protected:
  FakeBcdeditTest() : bcd_(folder_.path()) {
    EXPECT_TRUE(bcd_.Install());
    bcd_.SetStore(kWindowsBootStore);
  }
  // Returns the fake's exit code; `out`, when given, receives what it printed.
  int Run(const std::wstring& args, std::wstring* out = nullptr) { return bcd_.Run(args, out); }

  // Declared before `bcd_`, so the folder exists when `bcd_` is built from its path and is removed
  // only after `bcd_` is gone.
  TempFolder folder_;
  FakeBcdedit bcd_;
};

TEST_F(FakeBcdeditTest, ARamDiskEntryIsBuiltListedAndMadeTheDefault) {
  const std::wstring pe = kPe;
  std::wstring out;
  EXPECT_EQ(0, Run(L"/create {ramdiskoptions}"));
  EXPECT_EQ(0, Run(L"/set {ramdiskoptions} ramdisksdidevice partition=C:"));
  EXPECT_EQ(0, Run(L"/create " + pe + L" /d Relm-10PE-1.0 /application osloader", &out));
  // Output is compared exactly, line ends "\r\n" included.
  EXPECT_EQ(L"已成功创建项 " + pe + L"。\r\n", out);
  // Quotes around a path with a blank are the command line's, not the value's.
  EXPECT_EQ(0, Run(L"/set " + pe + L" device ramdisk=[P:]\"\\My Tools\\PE\\RORE64.WIM\",{ramdiskoptions}", &out));
  EXPECT_EQ(L"操作成功完成。\r\n", out);
  EXPECT_EQ(0, Run(L"/displayorder " + pe + L" /addlast"));
  EXPECT_EQ(0, Run(L"/default " + pe));

  EXPECT_EQ(0, Run(L"/enum " + pe, &out));
  EXPECT_EQ(L"\r\nWindows 启动加载器\r\n------------------\r\n"
            L"标识符                  " + pe + L"\r\n"
            L"description             Relm-10PE-1.0\r\n"
            L"device                  ramdisk=[P:]\\My Tools\\PE\\RORE64.WIM,{ramdiskoptions}\r\n",
            out);
  EXPECT_EQ(0, Run(L"/enum {bootmgr}", &out));
  EXPECT_NE(out.find(L"default                 " + pe), std::wstring::npos) << out;
  // `{current}` comes from the starting store, and /addlast put the new entry after it.
  EXPECT_NE(out.find(L"displayorder            {current} " + pe), std::wstring::npos) << out;
  EXPECT_EQ(0, Run(L"/enum {default}", &out));
  EXPECT_NE(out.find(pe), std::wstring::npos);

  // Deleting the entry takes it out of the order and the default.
  EXPECT_EQ(0, Run(L"/delete " + pe));
  EXPECT_EQ(0, Run(L"/enum {bootmgr}", &out));
  EXPECT_EQ(out.find(pe), std::wstring::npos) << out;
  // Every invocation is recorded in order, /enum included: the eleven Run calls above, where index
  // 2 is the /create with its description.
  EXPECT_EQ(bcd_.CommandLines().size(), 11u);
  EXPECT_EQ(bcd_.CommandLines()[2], L"/create " + pe + L" /d Relm-10PE-1.0 /application osloader");
}

TEST_F(FakeBcdeditTest, RefusesWhatBcdeditRefusesAndChangesNothing) {
  const std::wstring pe = kPe;
  ASSERT_EQ(0, Run(L"/create {ramdiskoptions}"));
  // The appended lines give the store a {ramdiskoptions} object and ask the fake to fail /default,
  // which the "failed on request" case needs.
  bcd_.SetStore(std::string(kWindowsBootStore) + "object {ramdiskoptions} device\nfail /default\n");
  // Each refused command must exit with 1, print a message and leave the store text equal to this
  // snapshot.
  const std::wstring before = bcd_.Store();
  const wchar_t* refused[] = {
      L"/enum {ba50c1f0-3752-11de-90d5-cdf8d52a3299}",             // no such entry
      L"/set {ba50c1f0-3752-11de-90d5-cdf8d52a3299} winpe Yes",    // no such entry
      L"/displayorder {ba50c1f0-3752-11de-90d5-cdf8d52a3299} /addlast",
      L"/create {ramdiskoptions}",                                 // exists already
      L"/create {current} /d Twice /application osloader",         // exists already
      L"/delete {ramdiskoptions}",                                 // well-known: needs /f
      L"/create {ba50c1f0-3752-11de-90d5-cdf8d52a3200} /application osloader",  // no /d
      L"/default {current}",                                       // failed on request
      L"/frobnicate",
  };
  for (const wchar_t* args : refused) {
    // Names the failing command in the test output.
    SCOPED_TRACE(fake_tool::ToCodePage(CP_UTF8, args));
    std::wstring out;
    EXPECT_EQ(1, Run(args, &out));
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(before, bcd_.Store());
  }
  // The same delete succeeds with /f, so the refusal above came from the missing flag alone.
  EXPECT_EQ(0, Run(L"/delete {ramdiskoptions} /f"));
}

TEST_F(FakeBcdeditTest, OneStoreFileForEachStore) {
  CreateDirectoryW((folder_ / L"kqd").c_str(), nullptr);
  folder_.Write(L"kqd\\BCD", "object {bootmgr} bootmgr\nobject {e2f00ef7-af5f-48d4-99a2-7b1c6f57e63d} osloader\n");
  const std::wstring system = bcd_.Store();
  // The id is given in upper case while the file holds it in lower case, so ids match regardless
  // of case.
  EXPECT_EQ(0, Run(L"/store kqd\\BCD /set {E2F00EF7-AF5F-48D4-99A2-7B1C6F57E63D} winpe Yes"));
  EXPECT_EQ(0, Run(L"/store kqd\\BCD /timeout 1"));
  std::wstring out;
  EXPECT_EQ(0, Run(L"/store kqd\\BCD /enum all", &out));
  EXPECT_NE(out.find(L"winpe                   Yes"), std::wstring::npos) << out;
  EXPECT_NE(out.find(L"timeout                 1"), std::wstring::npos) << out;
  // Writes through /store went to the named file only; the store the fake started with is
  // unchanged.
  EXPECT_EQ(system, bcd_.Store());
  EXPECT_EQ(1, Run(L"/store kqd\\missing /enum all", &out));
  // Entries are looked up in the named store, which has no {current}.
  EXPECT_EQ(1, Run(L"/store kqd\\BCD /enum {current}"));  // that store has no such entry
}

}  // namespace
