/*
 * Checks CGlobalParam, which is built from a program folder. On construction it reads the channel
 * and the point switches from config.ini and test_ver.test, reads the service keys and web pages
 * from config.ini, creates work folders and notes the system drive. It then holds state that
 * workers enter later. The point switches g_bPointSend and g_bPointPrint are atomic globals the
 * constructor may change, so the fixture and each case set them back to true and false before
 * building. Each case writes its files into its own folder below the fixture's, so no file carries
 * over between cases.
 */
#include "core/global_param.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "core/text.h"
#include "tests/support/temp_folder.h"

namespace {

bool IsFolder(const std::wstring& path) { return boost::filesystem::is_directory(path); }

class GlobalParamTest : public testing::Test {
 protected:
  void SetUp() override {
    // These are the values the switches hold when no test file changes them.
    g_bPointSend = true;
    g_bPointPrint = false;
  }
  TempFolder folder_;
};

TEST_F(GlobalParamTest, ChannelAndPointSwitchesFromTheTwoFiles) {
  struct Case {
    const char* name;
    const char* configIni;  // null: no file
    const char* testVer;    // null: no file
    std::wstring channel;
    bool send, print;
  };
  const Case cases[] = {
      {"no files", nullptr, nullptr, L"B4", true, false},
      {"config only", "[config]\r\nchannel=K7\r\n", nullptr, L"K7", true, false},
      {"test file wins", "[config]\r\nchannel=K7\r\n", "[test]\r\ntest_channel=T1\r\n", L"T1", true, true},
      {"empty channel keeps B4", "[config]\r\nchannel=\r\n", nullptr, L"B4", true, false},
      {"empty test file", nullptr, "", L"B4", true, true},
      {"switches off", nullptr, "[test]\r\npoint_send=0\r\npoint_print=0\r\n", L"B4", false, false},
      {"empty test channel keeps config", "[config]\r\nchannel=K7\r\n", "[test]\r\ntest_channel=\r\npoint_send=2\r\n",
       L"K7", true, true},
      {"chinese channel in 936", "[config]\r\nchannel=\xB2\xE2\xCA\xD4\r\n", nullptr, L"测试", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder program(folder_.path());
    if (c.configIni) program.Write(L"config.ini", c.configIni);
    if (c.testVer) program.Write(L"test_ver.test", c.testVer);
    g_bPointSend = true;
    g_bPointPrint = false;
    CGlobalParam param(program.path());
    EXPECT_EQ(param.m_sChannel, c.channel);
    EXPECT_EQ(g_bPointSend.load(), c.send);
    EXPECT_EQ(g_bPointPrint.load(), c.print);
    // The console is left null by the constructor.
    EXPECT_EQ(param.m_console, nullptr);
  }
}

// The customer-service and the tutorial page follow one rule.
TEST_F(GlobalParamTest, WebPagesAreWebAddressesOrNothing) {
  struct Case {
    const char* configIni;  // null: no file
    std::wstring page;
  };
  const Case cases[] = {
      {nullptr, L""},
      {"[service]\r\nstats_host=a.example.com\r\n", L""},
      {"[service]\r\nservice_page= https://kefu.example.com/chat?from=app \r\n",
       L"https://kefu.example.com/chat?from=app"},
      {"[service]\r\nservice_page=HTTP://kefu.example.com/\r\n", L"HTTP://kefu.example.com/"},
      // Anything the shell would start rather than show is refused.
      {"[service]\r\nservice_page=C:\\Windows\\System32\\calc.exe\r\n", L""},
      {"[service]\r\nservice_page=file:///C:/Windows/System32/calc.exe\r\n", L""},
      {"[service]\r\nservice_page=http://\r\n", L""},
  };
  for (const bool tutorial : {false, true}) {
    for (const Case& c : cases) {
      std::string ini = c.configIni ? c.configIni : "";
      // "service_page" has 12 characters; replacing it with "tutorial_page" runs the same cases
      // against the other key.
      if (tutorial && ini.find("service_page") != std::string::npos)
        ini.replace(ini.find("service_page"), 12, "tutorial_page");
      SCOPED_TRACE((tutorial ? "tutorial: " : "service: ") + (c.configIni ? ini : std::string("no file")));
      TempFolder program(folder_.path());
      if (c.configIni) program.Write(L"config.ini", ini);
      CGlobalParam param(program.path());
      EXPECT_EQ(tutorial ? param.m_sTutorialPage : param.m_sServicePage, c.page);
      // Setting one page never fills the other.
      EXPECT_EQ(tutorial ? param.m_sServicePage : param.m_sTutorialPage, L"");
    }
  }
}

TEST_F(GlobalParamTest, ServiceSettingsFromConfigIni) {
  struct Case {
    const char* name;
    const char* configIni;  // null: no file
    std::string key;
    std::wstring statsUrl, catalogUrl;
  };
  const Case cases[] = {
      {"no file", nullptr, "quebarilto908172", L"", L""},
      {"no section", "[config]\r\nchannel=K7\r\n", "quebarilto908172", L"", L""},
      {"all three",
       "[service]\r\nreport_key=abcdefghij012345\r\nstats_host=127.0.0.1:8080\r\ncatalog_host= cat.example.org \r\n",
       "abcdefghij012345", L"http://127.0.0.1:8080/api-enhanced-reset/reset", L"http://cat.example.org/api/os-list"},
      {"short key", "[service]\r\nreport_key=k 1\r\n", "k 1", L"", L""},
      {"key of 17 characters is unusable", "[service]\r\nreport_key=abcdefghij0123456\r\n", "quebarilto908172", L"",
       L""},
      {"non-ASCII key is unusable", "[service]\r\nreport_key=\xB2\xE2\xCA\xD4\r\n", "quebarilto908172", L"", L""},
      {"empty values", "[service]\r\nreport_key=\r\nstats_host=\r\n", "quebarilto908172", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder program(folder_.path());
    if (c.configIni) program.Write(L"config.ini", c.configIni);
    CGlobalParam param(program.path());
    EXPECT_EQ(param.m_sReportKey, c.key);
    EXPECT_EQ(param.GetStatsUrl(), c.statsUrl);
    EXPECT_EQ(param.GetCatalogUrl(), c.catalogUrl);
  }
}

TEST_F(GlobalParamTest, WorkFoldersAndDrives) {
  // The folder is given with a trailing backslash here, and the work folders are formed by
  // appending to it.
  CGlobalParam param(folder_.path() + L"\\");
  const std::wstring root = folder_.path() + L"\\";
  EXPECT_EQ(param.m_sProgramFolder, root);
  EXPECT_EQ(param.m_sImageFolder, root + L"gho-relm\\");
  EXPECT_EQ(param.m_sPeFolder, root + L"PE\\");
  EXPECT_EQ(param.m_sTempFolder, root + L"temp\\");
  // The constructor creates the three work folders, not just their names.
  EXPECT_TRUE(IsFolder(param.m_sImageFolder));
  EXPECT_TRUE(IsFolder(param.m_sPeFolder));
  EXPECT_TRUE(IsFolder(param.m_sTempFolder));

  wchar_t sys[MAX_PATH] = {};
  GetSystemDirectoryW(sys, MAX_PATH);
  // The system drive letter is kept in upper case.
  EXPECT_EQ(param.m_cSystemDrive, towupper(sys[0]));
  EXPECT_EQ(param.m_cInstallTarget, param.m_cSystemDrive);
  EXPECT_FALSE(param.m_sSysTempFolder.empty());
  EXPECT_EQ(param.m_sSysTempFolder.back(), L'\\');
  EXPECT_EQ(param.GetOsBits(), 64);
  EXPECT_EQ(param.GetInstalledMemory(), 0);
}

TEST_F(GlobalParamTest, ProgramOnTheSystemDriveWhateverTheLetterCase) {
  // The temp folder lies on the system drive (C: in the test prefix); D: is
  // the prefix's scratch drive, an ordinary fixed drive.
  const std::wstring onSystem = folder_.path();
  std::wstring lower = onSystem;
  lower[0] = static_cast<wchar_t>(towlower(lower[0]));
  // D: is not the system drive, and the program on it is not on USB, so the flag stays false.
  TempFolder elsewhere(L"D:\\");

  struct Case { std::wstring folder; bool fromUsbOrSystem; };
  // The drive comparison ignores letter case, so a lowercase drive letter still counts as the
  // system drive.
  const Case cases[] = {{onSystem, true}, {lower, true}, {elsewhere.path(), false}};
  for (const Case& c : cases) {
    CGlobalParam param(c.folder);
    EXPECT_EQ(param.m_bFromUsbOrSystemDrive, c.fromUsbOrSystem) << WideToAnsi(c.folder);
  }
}

TEST_F(GlobalParamTest, ProductVersionFromTheVersionResource) {
  EXPECT_EQ(GetModuleVersion(), L"1.0.3.12");
  CGlobalParam param(folder_.path());
  EXPECT_EQ(param.m_sVersion, L"1.0.3.12");
}

TEST_F(GlobalParamTest, BootModeSetsTheUefiFlag) {
  CGlobalParam param(folder_.path());
  struct Case { std::wstring text; bool uefi; };
  const Case cases[] = {{L"UEFI", true}, {L"uefi", true}, {L"MBR", false}, {L"", false}};
  for (const Case& c : cases) {
    param.SetBootMode(c.text);
    // The boot mode text is stored exactly as given.
    EXPECT_EQ(param.GetBootMode(), c.text);
    // IsUefi matches "UEFI" in any letter case, and an empty text means not UEFI.
    EXPECT_EQ(param.IsUefi(), c.uefi) << WideToAnsi(c.text);
  }
}

TEST_F(GlobalParamTest, SharedStateKeepsWhatWorkersEnter) {
  CGlobalParam param(folder_.path());
  param.EnterFirstPage(L"pe组件");
  param.EnterSecondPage(L"Win10 64位");
  param.AddSpeed(1024);
  param.AddSpeed(2048);
  param.SetOsInfo(L"Windows 7 旗舰版", 32);
  EXPECT_TRUE(param.InFirstPage(L"pe组件"));
  EXPECT_FALSE(param.InFirstPage(L"Win10 64位"));
  EXPECT_TRUE(param.InSecondPage(L"Win10 64位"));
  // Speeds are kept in the order they were added.
  EXPECT_EQ(param.GetSpeeds(), (std::vector<int64_t>{1024, 2048}));
  EXPECT_EQ(param.GetOsText(), L"Windows 7 旗舰版");
  // SetOsInfo replaces the bit count that the constructor set.
  EXPECT_EQ(param.GetOsBits(), 32);
}

TEST(GlobalParamInstance, OneSharedInstance) {
  auto a = CGlobalParam::GetInstance();
  auto b = CGlobalParam::GetInstance();
  EXPECT_EQ(a.get(), b.get());
  CGlobalParam::ReleaseInstance();
  // After ReleaseInstance, only a and b still own the instance.
  EXPECT_EQ(a.use_count(), 2);  // the holders keep it alive
}

}  // namespace
