// The real Vardelo.exe from start to end: a copy of the shipped program folder per test, run as a
// child process with the window probe on, driven with tools/uidriver.exe and the probe, its
// statistics posted to the local test server. A program started from the system drive copies
// itself to "Ko_Relm" on the test prefix's scratch drive D: (made empty before each test, so
// that it is the drive chosen) and restarts from there; nothing may ever land in Z:\Ko_Relm, the
// host's root folder.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/handle.h"
#include "core/sysinfo.h"
#include "core/text.h"
#include "engine/sys_check_thread.h"
#include "tests/stats/stats_server.h"
#include "tests/support/box_answerer.h"
#include "tests/support/file_tree.h"
#include "tests/support/folder_link.h"
#include "tests/support/sha256.h"
#include "tests/support/temp_folder.h"
#include "tests/support/ui_driver.h"
#include "tests/support/ui_state.h"
#include "tests/ui/program_run.h"

namespace fs = boost::filesystem;

namespace {

// The step (0 program opened, 1 program closed) and close value of each report.
std::vector<std::string> Points(const statsserver::Recorded& r) {
  std::vector<std::string> points;
  for (const statsserver::Report& report : r.reports) {
    std::string point = "step " + report.Value("step");
    if (report.Value("close") != "<missing>") point += " close " + report.Value("close");
    points.push_back(point);
  }
  return points;
}

const wchar_t kCopyFolder[] = L"D:\\Ko_Relm";
const wchar_t kHostRootCopy[] = L"Z:\\Ko_Relm";

BOOL CALLBACK CollectPids(HWND hwnd, LPARAM data) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  auto* pids = reinterpret_cast<std::vector<DWORD>*>(data);
  if (std::find(pids->begin(), pids->end(), pid) == pids->end()) pids->push_back(pid);
  return TRUE;
}

// A process with a window whose program file lies in `folder`; 0 when none shows within `capMs`.
DWORD WaitForProgramIn(const std::wstring& folder, DWORD capMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    std::vector<DWORD> pids;
    EnumWindows(CollectPids, reinterpret_cast<LPARAM>(&pids));
    for (DWORD pid : pids) {
      UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
      wchar_t image[MAX_PATH] = {};
      DWORD size = MAX_PATH;
      if (!process || !QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
      const std::wstring path(image, size);
      if (path.size() > folder.size() && _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 &&
          path[folder.size()] == L'\\')
        return pid;
    }
    if (GetTickCount() - start >= capMs) return 0;
    Sleep(50);
  }
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testserver::Address().empty()) << "the test server is not up";
    ASSERT_TRUE(fs::is_directory(L"D:\\")) << "the test prefix has no scratch drive D:";
    ASSERT_FALSE(fs::exists(kHostRootCopy));
    fs::remove_all(kCopyFolder);
    fs::create_directories(kCopyFolder);
  }
  void TearDown() override {
    // A copy still running holds the instance mutex the next test needs: it ends through its
    // windows.
    if (DWORD pid = WaitForProgramIn(kCopyFolder, 0)) Program copy(pid);
    boost::system::error_code ec;
    fs::remove_all(kCopyFolder, ec);
    EXPECT_FALSE(fs::exists(kHostRootCopy)) << "a copy landed in the host's root folder";
  }
  statsserver::Session stats;
};

TEST_F(ProgramTest, DataDriveStartCountsDownTheNoticeThenRunsTheMainWindowUntilTheQuitIsConfirmed) {
  ProgramFolder folder(ProgramFolder::kDataDrive, stats.Host());
  Program program(folder);
  ASSERT_TRUE(program.Started());

  // The notice: its button is disabled while it counts down, and usable at 0.
  HWND notice = program.Wait(L"XMLWnd", L"Vardelo");
  ASSERT_NE(notice, nullptr);
  std::vector<std::wstring> texts;
  bool usable = false;
  for (DWORD start = GetTickCount(); !usable && GetTickCount() - start < 15000; Sleep(100)) {
    WindowState state;
    ASSERT_TRUE(ReadWindowState(notice, state));
    const ControlState* button = state.Find(L"btnIKnow");
    ASSERT_NE(button, nullptr);
    if (texts.empty() || texts.back() != button->text) texts.push_back(button->text);
    usable = button->enabled;
    if (!usable) {
      EXPECT_NE(button->text, L"我知道了");
    }
  }
  ASSERT_TRUE(usable);
  EXPECT_EQ(texts.back(), L"我知道了");
  EXPECT_GE(texts.size(), 3u);  // it did count
  for (const std::wstring& text : texts)
    EXPECT_TRUE(text == L"我知道了" || (text.size() == 7 && text.compare(0, 5, L"我知道了(") == 0)) << text.size();
  EXPECT_EQ(program.Click(L"Vardelo", L"btnIKnow").exitCode, 0u);

  WindowState main;
  HWND frame = program.WaitForMainWindow(main);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(main.Find(L"tabUI")->value, L"0");
  for (const wchar_t* page : {L"pageReInstall", L"pageUDiskTool", L"pageTutorial"})
    EXPECT_NE(main.Find(page), nullptr);

  // A second start only brings the first window back, not another program's window of that title.
  ShowWindow(frame, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(frame));
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ForeignWindow";
  RegisterClassW(&wc);
  HWND foreign = CreateWindowExW(0, wc.lpszClassName, L"Vardelo", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                 nullptr, wc.hInstance, nullptr);
  ShowWindow(foreign, SW_SHOWMINNOACTIVE);  // above the program's window in z-order
  {
    Program second(folder);
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(PumpUntil([&] { return !second.Running(); }, 30000));
    EXPECT_EQ(second.WaitForExit(0), 0u);
  }
  EXPECT_FALSE(IsIconic(frame));
  EXPECT_TRUE(IsWindowVisible(frame));
  EXPECT_TRUE(IsIconic(foreign));
  DestroyWindow(foreign);

  // "取消" keeps the program running; "确定" ends it.
  PostMessageW(frame, WM_CLOSE, 0, 0);
  HWND question = program.Wait(L"XMLWnd", L"Vardelo弹窗");
  ASSERT_NE(question, nullptr);
  WindowState box;
  ASSERT_TRUE(ReadWindowState(question, box));
  EXPECT_EQ(box.Find(L"reText")->text, L"程序正在运行，确定要退出？");
  EXPECT_EQ(box.Find(L"labTitle")->text, L"提示");
  EXPECT_EQ(box.Find(L"btn1")->text, L"确定");
  EXPECT_EQ(box.Find(L"btn2")->text, L"取消");
  EXPECT_EQ(program.Click(L"Vardelo弹窗", L"btn2").exitCode, 0u);
  EXPECT_EQ(program.WaitForExit(1500), 999u);
  EXPECT_TRUE(IsWindow(frame));

  EXPECT_EQ(program.Click(L"Vardelo", L"closebtn").exitCode, 0u);
  ASSERT_NE(program.Wait(L"XMLWnd", L"Vardelo弹窗"), nullptr);
  EXPECT_EQ(program.Click(L"Vardelo弹窗", L"btn1").exitCode, 0u);
  EXPECT_EQ(program.WaitForExit(), 0u);

  // Opened, then closed on the reinstall module; nothing from the second start.
  EXPECT_EQ(Points(stats.WaitForReports(2)), std::vector<std::string>({"step 0", "step 1 close 1"}));
}

TEST_F(ProgramTest, ClosingTheNoticeWithoutItsButtonEndsTheProgram) {
  ProgramFolder folder(ProgramFolder::kDataDrive, stats.Host());
  Program program(folder);
  ASSERT_NE(program.Wait(L"XMLWnd", L"Vardelo"), nullptr);
  EXPECT_EQ(program.Click(L"Vardelo", L"closebtn").exitCode, 0u);
  EXPECT_EQ(program.WaitForExit(), 0u);
  EXPECT_EQ(Points(stats.WaitForReports(2)), std::vector<std::string>({"step 0", "step 1 close 1"}));
}

TEST_F(ProgramTest, SystemDriveStartCopiesTheProgramToAnotherDiskAndRestartsFromTheCopy) {
  ProgramFolder folder(ProgramFolder::kSystemDrive, stats.Host());
  ASSERT_EQ(towupper(folder.Path()[0]), L'C');
  folder.AddFile(L"gho-relm\\win10.gho", 200 << 20);  // the copy lasts long enough to be seen
  Program program(folder);
  HWND first = program.Wait(L"XMLWnd", L"Vardelo");
  ASSERT_NE(first, nullptr);
  WindowState state;
  ASSERT_TRUE(ReadWindowState(first, state));
  EXPECT_NE(state.Find(L"tabUI"), nullptr);  // no notice first

  HWND box = program.Wait(L"XMLWnd", L"Vardelo弹窗");
  ASSERT_NE(box, nullptr);
  WindowState copying;
  ASSERT_TRUE(ReadWindowState(box, copying));
  ASSERT_NE(copying.Find(L"btnPath"), nullptr);
  EXPECT_EQ(copying.Find(L"btnPath")->text, L"D:\\Ko_Relm");
  EXPECT_NE(copying.Find(L"pgsCopy"), nullptr);
  EXPECT_EQ(program.WaitForExit(60000), 0u);

  // The copy runs: a start from an ordinary data drive, with the notice and FixedOpen.
  const DWORD copyPid = WaitForProgramIn(kCopyFolder, 20000);
  ASSERT_NE(copyPid, 0u);
  Program copy(copyPid);
  HWND notice = copy.Wait(L"XMLWnd", L"Vardelo");
  ASSERT_NE(notice, nullptr);
  ASSERT_TRUE(ReadWindowState(notice, state));
  EXPECT_NE(state.Find(L"btnIKnow"), nullptr);
  const std::vector<std::wstring> files = FilesBelow(folder.Path());
  for (const std::wstring& f : files)
    EXPECT_EQ(FileSha256(std::wstring(kCopyFolder) + L"\\" + f), FileSha256(folder.Path() + L"\\" + f)) << f.size();
  EXPECT_EQ(copy.Click(L"Vardelo", L"closebtn").exitCode, 0u);
  EXPECT_EQ(copy.WaitForExit(), 0u);
  // The first process reported nothing: no FixedClose on the way to the copy.
  EXPECT_EQ(Points(stats.WaitForReports(2)), std::vector<std::string>({"step 0", "step 1 close 1"}));
}

TEST_F(ProgramTest, ACopyThatFailsNamesTheFileOrFolderAndStartsNothing) {
  enum Trouble { kHeldFile, kLinkedSkin };
  for (Trouble trouble : {kHeldFile, kLinkedSkin}) {
    SCOPED_TRACE(trouble == kHeldFile ? "a file held open" : "the skin folder is a link");
    fs::remove_all(kCopyFolder);
    fs::create_directories(kCopyFolder);
    statsserver::Session session;
    ProgramFolder folder(ProgramFolder::kSystemDrive, session.Host());
    folder.AddFile(L"gho-relm\\win10.gho", 1 << 20);
    TempFolder elsewhere;
    UniqueHandle lock;
    std::unique_ptr<FolderLink> link;
    std::wstring text;
    if (trouble == kHeldFile) {
      const std::wstring held = folder.Path() + L"\\gho-relm\\win10.gho";
      // Held open without sharing, as by another program: the copy cannot read it.
      lock.reset(CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(lock);
      text = L"复制软件失败，无法读取文件：\n" + held;
    } else {
      // The skin lies elsewhere behind a folder link: the program runs with it, a copy would lack it.
      fs::rename(folder.Path() + L"\\skin", elsewhere / L"skin");
      link = std::make_unique<FolderLink>(folder.Path() + L"\\skin",
                                          L"..\\" + fs::path(elsewhere.path()).filename().wstring() + L"\\skin");
      ASSERT_TRUE(link->made());
      text = L"复制软件失败，无法复制链接文件夹：\n" + folder.Path() + L"\\skin";
    }
    Program program(folder);
    // A message box of the program with that text, whichever of its boxes is on top (the copy box
    // under it has the same title).
    auto waitForMessage = [&](const std::wstring& message) {
      return WaitForBoxShowing(program.Pid(), L"reText", message, 20000);
    };
    HWND message = waitForMessage(text);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(program.Click(L"Vardelo弹窗", L"btn1").exitCode, 0u);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(message); }));
    // Then the quit question, as after any close of the copy box.
    ASSERT_NE(waitForMessage(L"程序正在运行，确定要退出？"), nullptr);
    EXPECT_EQ(program.Click(L"Vardelo弹窗", L"btn1").exitCode, 0u);
    EXPECT_EQ(program.WaitForExit(), 0u);
    EXPECT_EQ(WaitForProgramIn(kCopyFolder, 2000), 0u) << "nothing is started";
    EXPECT_EQ(Points(session.WaitForReports(1)), std::vector<std::string>({"step 1 close 1"}));
    EXPECT_FALSE(fs::exists(std::wstring(kCopyFolder) + L"\\gho-relm\\win10.gho"));
    for (const std::wstring& f : FilesBelow(kCopyFolder))
      EXPECT_EQ(FileSha256(std::wstring(kCopyFolder) + L"\\" + f), FileSha256(folder.Path() + L"\\" + f)) << f.size();
  }
}

TEST_F(ProgramTest, AnInstanceStillEndingKeepsANewOneOut) {
  // From a data drive: a start from the system drive would copy the program and restart.
  ProgramFolder folder(ProgramFolder::kDataDrive, stats.Host());
  Program program(folder);
  HWND notice = program.Wait(L"XMLWnd", L"Vardelo");
  ASSERT_NE(notice, nullptr);
  ASSERT_TRUE(PumpUntil(
      [&] {
        WindowState state;
        return ReadWindowState(notice, state) && state.Find(L"btnIKnow") && state.Find(L"btnIKnow")->enabled;
      },
      15000));
  EXPECT_EQ(program.Click(L"Vardelo", L"btnIKnow").exitCode, 0u);
  WindowState main;
  HWND frame = program.WaitForMainWindow(main);
  ASSERT_NE(frame, nullptr);
  const int opened = static_cast<int>(stats.WaitForReports(1).reports.size());
  ASSERT_EQ(opened, 1);
  const int attempts = stats.Read().attempts;
  // The end's report hangs at the server: the program waits for it after its window is gone.
  ASSERT_TRUE(stats.Fail("hang"));
  PostMessageW(frame, WM_CLOSE, 0, 0);
  ASSERT_NE(program.Wait(L"XMLWnd", L"Vardelo弹窗"), nullptr);
  EXPECT_EQ(program.Click(L"Vardelo弹窗", L"btn1").exitCode, 0u);
  for (DWORD start = GetTickCount(); stats.Read().attempts <= attempts && GetTickCount() - start < 10000;) Sleep(20);
  ASSERT_FALSE(IsWindow(frame));
  ASSERT_TRUE(program.Running());
  {
    Program second(folder);
    EXPECT_EQ(second.WaitForExit(8000), 0u);  // it found the first still there
  }
  EXPECT_TRUE(program.Running());
  stats.Fail("none");  // ends the hanging post
  EXPECT_EQ(program.WaitForExit(), 0u);
}

TEST_F(ProgramTest, MissingEngineEndsWithItsMessageAndMinusOne) {
  ProgramFolder folder(ProgramFolder::kDataDrive, stats.Host(), false);
  Program program(folder);
  HWND box = program.Wait(L"#32770", L"缺少组件");
  ASSERT_NE(box, nullptr);
  wchar_t text[256] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 256);
  EXPECT_STREQ(text, L"找不到 xldl.dll 下载组件，请重新安装软件！");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.WaitForExit(), static_cast<DWORD>(-1));
  EXPECT_EQ(stats.Read().attempts, 0);  // it never got as far as reporting the start
}

// The whole first step with the real check: this prefix's system, boot mode and drives, the
// catalogue fetched once, on to the choice step and the tutorial.
TEST_F(ProgramTest, TheCheckPageShowsTheRealCheckAndLeadsOn) {
  const std::string channel = testserver::UniqueName("E2E");
  ProgramFolder folder(ProgramFolder::kDataDrive, stats.Host(), true, "",
                       "tutorial_page=" + testserver::Url("/tutorial/") + "\r\n[config]\r\nchannel=" + channel + "\r\n");
  // What the check must find, told by the same functions.
  wchar_t product[128] = {}, edition[64] = {};
  GetWindowsProductName(product);
  GetWindowsEditionName(edition);
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  const std::wstring os = DetectOsVersion(product, wow64 ? 64 : 32) + L" " + edition;
  const std::wstring boot = GetSystemDiskBootMode();
  std::vector<std::wstring> drives;
  int systemIndex = -1;
  DriveList fixed;
  EnumFixedDrives(fixed);
  for (const DriveInfo* d : fixed) {
    if (d->isSystem) systemIndex = static_cast<int>(drives.size());
    drives.push_back(d->root.substr(0, 1) + L"盘");
  }
  FreeDriveList(fixed);

  Program program(folder);
  WindowState main;
  HWND frame = program.WaitForCheckedMainWindow(main);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(main.Find(L"labCheckSoft")->text, os);
  EXPECT_TRUE(main.Find(L"labCheckSoft")->visible);
  EXPECT_EQ(main.Find(L"labCheckHard")->text, boot.empty() ? L"未知启动方式" : boot + L" 启动");
  EXPECT_EQ(main.Find(L"labSysDisk")->text, L"当前系统盘符：C盘");
  EXPECT_EQ(main.Find(L"labCheckNet")->text, L"网络已连接");
  EXPECT_FALSE(main.Find(L"imgCheckNet")->visible);
  std::vector<std::wstring> items;
  for (const ControlState& c : main.controls)
    if (c.cls == L"ListLabelElementUI") items.push_back(c.text);
  EXPECT_EQ(items, drives);
  ASSERT_GE(systemIndex, 0);
  EXPECT_EQ(main.Find(L"cbInsDisk")->value, std::to_wstring(systemIndex));
  EXPECT_EQ(main.Find(L"cbInsDisk")->text, L"C盘");
  const std::string requests = testserver::Get("/__test/catalogue/requests?channel=" + channel).body;
  EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 1) << requests;
  EXPECT_TRUE(PathExists(folder.Path() + L"\\temp\\os.json"));

  EXPECT_EQ(program.Click(L"Vardelo", L"btnCheckNext").exitCode, 0u);
  ASSERT_TRUE(program.WaitForState(frame, [](const WindowState& s) { return s.Find(L"tabRS")->value == L"1"; }, main));
  EXPECT_EQ(program.Click(L"Vardelo", L"optTutorial").exitCode, 0u);
  ASSERT_TRUE(program.WaitForState(frame, [](const WindowState& s) { return s.Find(L"tabUI")->value == L"2"; }, main));

  // A stick arrives: nothing breaks.
  const DriverRun device = RunDriver(L"--pid " + std::to_wstring(program.Pid()) + L" post XMLWnd Vardelo 0x219 0x8000 0");
  EXPECT_EQ(device.exitCode, 0u) << device.out;
  ASSERT_TRUE(ReadWindowState(frame, main));
  EXPECT_EQ(main.Find(L"tabUI")->value, L"2");

  EXPECT_EQ(program.Click(L"Vardelo", L"closebtn").exitCode, 0u);
  ASSERT_NE(program.Wait(L"XMLWnd", L"Vardelo弹窗"), nullptr);
  EXPECT_EQ(program.Click(L"Vardelo弹窗", L"btn1").exitCode, 0u);
  EXPECT_EQ(program.WaitForExit(), 0u);
  // Opened; the backup choice and the check's "next"; the tutorial; closed on it (module 2 + 1).
  std::vector<std::string> steps;
  for (const statsserver::Report& r : stats.WaitForReports(5).reports)
    steps.push_back(r.Value("step") + (r.Value("module") != "<missing>" ? " module " + r.Value("module") : "") +
                    (r.Value("close") != "<missing>" ? " close " + r.Value("close") : ""));
  EXPECT_EQ(steps, std::vector<std::string>({"0", "1201", "1001", "3 module 3", "1 close 3"}));
}

TEST_F(ProgramTest, WithoutTheCatalogueServiceTheCheckSaysSoAndNextAsksForTheNetwork) {
  ProgramFolder folder(ProgramFolder::kDataDrive, stats.Host(), true, statsserver::ClosedHost());
  Program program(folder);
  WindowState main;
  HWND frame = program.WaitForCheckedMainWindow(main);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(main.Find(L"labCheckNet")->text, L"网络连接失败");
  EXPECT_TRUE(main.Find(L"imgCheckNet")->visible);
  EXPECT_EQ(program.Click(L"Vardelo", L"btnCheckNext").exitCode, 0u);
  HWND box = program.Wait(L"XMLWnd", L"Vardelo弹窗");
  ASSERT_NE(box, nullptr);
  WindowState refusal;
  ASSERT_TRUE(ReadWindowState(box, refusal));
  EXPECT_EQ(refusal.Find(L"reText")->text, L"请检查网络是否正确连接！");
  EXPECT_EQ(program.Click(L"Vardelo弹窗", L"btn1").exitCode, 0u);
  ASSERT_TRUE(ReadWindowState(frame, main));
  EXPECT_EQ(main.Find(L"tabRS")->value, L"0");
}

// The image-only download from the choice page: "btnDownloadIso" opens the download box, which
// downloads the chosen image into gho-relm; once it is checked the box's button reads "完成" and
// closes the box without a question.
TEST_F(ProgramTest, DownloadIsoOnTheChoicePageDownloadsTheCheckedImageIntoGhoRelm) {
  const std::string channel = "ISO" + std::to_string(GetCurrentProcessId());
  ASSERT_EQ(testserver::Post("/__test/catalogue?channel=" + channel + "&kind=local").status, 200);
  ProgramFolder folder(ProgramFolder::kDataDrive, stats.Host(), true, "", "[config]\r\nchannel=" + channel + "\r\n");
  Program program(folder);
  WindowState main;
  HWND frame = program.WaitForCheckedMainWindow(main);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(program.Click(L"Vardelo", L"btnCheckNext").exitCode, 0u);
  ASSERT_TRUE(program.WaitForState(frame, [](const WindowState& s) { return s.Find(L"tabRS")->value == L"1"; }, main));
  EXPECT_EQ(program.Click(L"Vardelo", L"btnDownloadIso").exitCode, 0u);

  HWND box = program.Wait(L"XMLWnd", L"Vardelo弹窗");
  ASSERT_NE(box, nullptr);
  WindowState done;
  ASSERT_TRUE(program.WaitForState(
      box, [](const WindowState& s) { return s.Find(L"btnCancelDownload")->text == L"完成"; }, done));
  const std::wstring name = done.Find(L"labTaskName")->text;
  EXPECT_EQ(done.Find(L"labTaskPercent")->text, L"已下载：100%");
  EXPECT_EQ(done.Find(L"btnFolder")->text, folder.Path() + L"\\gho-relm");
  EXPECT_EQ(program.Click(L"Vardelo弹窗", L"btnCancelDownload").exitCode, 0u);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(box); }, 10000));
  // The choice page's rows show the new state: one image downloaded.
  ASSERT_TRUE(program.WaitForState(
      frame,
      [](const WindowState& s) {
        return std::count_if(s.controls.begin(), s.controls.end(), [](const ControlState& c) {
                 return c.visible && c.bkImage.find(L"Status-completed.png") != std::wstring::npos;
               }) == 1;
      },
      main));

  // The one image in gho-relm is the chosen one, byte for byte the server's file, with the mark
  // of its passed check beside it.
  Json::Value catalogue;
  ASSERT_TRUE(Json::Reader().parse(testserver::Get("/__test/catalogue/plain?kind=local&channel=" + channel).body, catalogue));
  std::string url;
  for (int i = 0; i < catalogue["count"].asInt(); ++i) {
    const Json::Value& image = catalogue[std::to_string(i)];
    if (AnsiToWide(Utf8ToAnsi(image["os_name"].asString())) == name) url = image["url"].asString();
  }
  ASSERT_FALSE(url.empty()) << "no image of that name";
  std::vector<std::wstring> images = FilesBelow(folder.Path() + L"\\gho-relm");
  std::sort(images.begin(), images.end());
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1], images[0] + L".checked");
  EXPECT_NE(url.find("-" + WideToAnsi(images[0]) + "?"), std::string::npos) << url;
  const std::string query = url.substr(url.find('?'));
  EXPECT_EQ(FileSha256(folder.Path() + L"\\gho-relm\\" + images[0]), testserver::Get("/files-sha256" + query).body);

  EXPECT_EQ(program.Click(L"Vardelo", L"closebtn").exitCode, 0u);
  ASSERT_NE(program.Wait(L"XMLWnd", L"Vardelo弹窗"), nullptr);
  EXPECT_EQ(program.Click(L"Vardelo弹窗", L"btn1").exitCode, 0u);
  EXPECT_EQ(program.WaitForExit(), 0u);
}

}  // namespace
