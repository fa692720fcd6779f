// The main window: its modules, the module switch, the device notifications, the close rules and
// the start-up disk check.
#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/fake_machine.h"
#include "tests/ui/frame_fixture.h"
#include "ui/web_browser_ex.h"

using namespace DuiLib;

namespace {

using FrameTest = FrameFixture;

const wchar_t* const kOptions[] = {L"optReInstall", L"optUDiskTool", L"optTutorial"};

TEST_F(FrameTest, BuildsItsModulesAndStartsTheCheck) {
  CFrameWnd frame(&app);
  Open(frame);
  CPaintManagerUI& pm = frame.GetPaintManager();
  auto* tab = static_cast<CTabLayoutUI*>(pm.FindControl(L"tabUI"));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetCount(), 3);
  EXPECT_EQ(tab->GetCurSel(), 0);
  EXPECT_EQ(frame.GetCurrentModule(), 0);
  ASSERT_NE(frame.GetReinstallModule(), nullptr);
  EXPECT_EQ(frame.GetReinstallModule()->GetStep(), 0);
  ASSERT_NE(frame.GetTutorialModule(), nullptr);
  EXPECT_EQ(frame.GetTutorialModule()->GetWebControl(), pm.FindControl(L"ie"));
  EXPECT_EQ(udisk->calls, std::vector<std::wstring>({L"init"}));
  // The check ran at once (Open waited for it), with the catalogue fetched once.
  EXPECT_EQ(CatalogueRequests(), 1);
  EXPECT_EQ(Find(frame, L"labCheckNet")->GetText(), L"网络已连接");

  // The customer-service button reports the click (its page opens when one is set).
  param->m_sServicePage = L"https://kefu.example.com/";
  Click(frame, L"btnService");
  EXPECT_EQ(opened, std::vector<std::wstring>({L"https://kefu.example.com/ "}));
  EXPECT_EQ(shows, std::vector<int>({SW_SHOWMAXIMIZED}));
  EXPECT_EQ(stats.WaitForReports(1).reports.at(0).Value("step"), "2");

  frame.Close(2);  // a close without the question
  EXPECT_EQ(ShowModalWithMask(&frame), 2u);
  EXPECT_EQ(frame.GetReinstallModule(), nullptr);
  EXPECT_EQ(udisk->calls.back(), L"freed");
}

// Every module to every other, with and without the WinPE record and the network: the module
// shown, the options, the refusal and the statistics of the switches that happened.
TEST_F(FrameTest, SwitchModuleTable) {
  std::vector<std::string> expectedReports;
  for (int from = 0; from < 3; ++from) {
    for (int to = 0; to < 3; ++to) {
      if (to == from) continue;
      for (const bool pe : {true, false}) {
        for (const bool network : {true, false}) {
          SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to) + (pe ? " pe" : " no pe") +
                       (network ? " online" : " offline"));
          app.m_peInfo.sFileName = L"pe.iso";
          SetNetwork(true);
          CFrameWnd frame(&app);
          Open(frame);
          frame.GetTutorialModule()->SetNavigateFunction([](const std::wstring&) { return true; });
          if (from != 0) {
            Click(frame, kOptions[from]);
            ASSERT_EQ(frame.GetCurrentModule(), from);
            expectedReports.push_back(std::to_string(from + 1));
          }
          app.m_peInfo.sFileName = pe ? L"pe.iso" : L"";
          SetNetwork(network);
          const bool allowed = to == 0 || (to == 1 && pe) || (to == 2 && network);
          BoxAnswerer refusal(allowed ? std::vector<std::wstring>() : std::vector<std::wstring>({L"btn1"}));
          Click(frame, kOptions[to]);
          if (!allowed) {
            ASSERT_TRUE(PumpUntil([&] { return refusal.answered == 1; }));
            refusal.Join();
            EXPECT_EQ(refusal.Text(0, L"reText"), L"请检查网络是否正确连接！");
            EXPECT_EQ(refusal.Text(0, L"labTitle"), L"提示");
          } else {
            expectedReports.push_back(std::to_string(to + 1));
          }
          PumpPending();
          const int shown = allowed ? to : from;
          EXPECT_EQ(frame.GetCurrentModule(), shown);
          EXPECT_EQ(Find<CTabLayoutUI>(frame, L"tabUI")->GetCurSel(), shown);
          for (int i = 0; i < 3; ++i) EXPECT_EQ(Find<COptionUI>(frame, kOptions[i])->IsSelected(), i == shown) << i;
        }
      }
    }
  }
  EXPECT_EQ(ModuleReports(expectedReports.size()), expectedReports);
}

// The tutorial page is navigated the first time the module shows with a page set, never again.
TEST_F(FrameTest, TheTutorialIsNavigatedOnce) {
  const std::wstring page = param->m_sTutorialPage;
  param->m_sTutorialPage.clear();
  CFrameWnd frame(&app);
  Open(frame);
  std::vector<std::wstring> pages;
  frame.GetTutorialModule()->SetNavigateFunction([&](const std::wstring& url) {
    pages.push_back(url);
    return true;
  });
  Click(frame, L"optTutorial");
  EXPECT_EQ(frame.GetCurrentModule(), 2);
  EXPECT_TRUE(pages.empty());  // no page: nothing navigated
  Click(frame, L"optReInstall");
  param->m_sTutorialPage = page;
  Click(frame, L"optTutorial");
  Click(frame, L"optReInstall");
  Click(frame, L"optTutorial");
  EXPECT_EQ(frame.GetCurrentModule(), 2);
  EXPECT_EQ(pages, std::vector<std::wstring>({L"about:blank", page}));
  // Choosing the module that shows already reports nothing.
  Click(frame, L"optTutorial");
  EXPECT_EQ(ModuleReports(5), std::vector<std::string>({"3", "1", "3", "1", "3"}));
}

// The real web control: made for the skin, placed in the tutorial page, hidden with it.
TEST_F(FrameTest, TheWebControlIsPlacedAndHiddenWithItsModule) {
  CoInitialize(nullptr);
  {
    CFrameWnd frame(&app);
    Open(frame);
    auto* ie = Find<CWebBrowserExUI>(frame, L"ie");
    ASSERT_NE(ie, nullptr);
    EXPECT_STREQ(ie->GetClass(), L"WebBrowserExUI");
    Click(frame, L"optTutorial");
    ASSERT_EQ(frame.GetCurrentModule(), 2);
    ASSERT_NE(ie->GetWebBrowser2(), nullptr);  // created by the navigation (Wine shows it blank)
    IOleWindow* window = nullptr;
    ASSERT_EQ(ie->GetWebBrowser2()->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)), S_OK);
    HWND browser = nullptr;
    window->GetWindow(&browser);
    window->Release();
    ASSERT_NE(browser, nullptr);
    frame.GetPaintManager().UpdateLayout();
    PumpPending();
    RECT placed;
    GetWindowRect(browser, &placed);
    MapWindowPoints(nullptr, frame.GetHWND(), reinterpret_cast<POINT*>(&placed), 2);
    const RECT pos = ie->GetPos();
    EXPECT_EQ(placed.left, pos.left);
    EXPECT_EQ(placed.top, pos.top);
    EXPECT_EQ(placed.right, pos.right);
    EXPECT_EQ(placed.bottom, pos.bottom);
    EXPECT_GT(pos.right - pos.left, 800);
    SaveScreenshot(L"tutorial-page");

    Click(frame, L"optReInstall");
    frame.GetPaintManager().UpdateLayout();
    PumpPending();
    GetWindowRect(browser, &placed);
    EXPECT_TRUE(!IsWindowVisible(browser) || IsRectEmpty(&placed));
    frame.Close(2);
    ShowModalWithMask(&frame);
  }
  CoUninitialize();
}

// Wine sends no device notifications: they are sent here as Windows would.
TEST_F(FrameTest, StickArrivalsAndRemovalsRefreshTheListInEveryModule) {
  FakeMachine machine;
  machine.AddDisk(0).Part(L'C', 100 * kGiB);
  app.m_peInfo.sFileName = L"pe.iso";
  CFrameWnd frame(&app);
  Open(frame);
  frame.GetTutorialModule()->SetNavigateFunction([](const std::wstring&) { return true; });
  DEV_BROADCAST_VOLUME volume = {sizeof(volume), DBT_DEVTYP_VOLUME};
  const auto notify = [&](WPARAM event) {
    udisk->calls.clear();
    SendMessageW(frame.GetHWND(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
    return udisk->calls;
  };
  for (int module = 0; module < 3; ++module) {
    SCOPED_TRACE(module);
    if (module > 0) Click(frame, kOptions[module]);
    ASSERT_EQ(frame.GetCurrentModule(), module);
    if (module == 0) {
      EXPECT_EQ(notify(DBT_DEVICEARRIVAL), std::vector<std::wstring>({L"refresh"}));
      machine.AddDisk(2).Usb().Removable().Part(L'J', 8 * kGiB);
    }
    EXPECT_EQ(notify(DBT_DEVICEARRIVAL), std::vector<std::wstring>({L"refresh J:\\"}));
    EXPECT_EQ(notify(DBT_DEVICEREMOVECOMPLETE), std::vector<std::wstring>({L"refresh J:\\"}));
    // A disk without a volume comes and goes with a device-node change alone.
    EXPECT_EQ(notify(DBT_DEVNODES_CHANGED), std::vector<std::wstring>({L"refresh J:\\"}));
    for (const WPARAM other : {static_cast<WPARAM>(DBT_DEVICEQUERYREMOVE), static_cast<WPARAM>(DBT_DEVICEREMOVEPENDING),
                               static_cast<WPARAM>(DBT_CONFIGCHANGED)})
      EXPECT_TRUE(notify(other).empty()) << other;
  }
}

TEST_F(FrameTest, TheUsbModuleHearsItsRowsEverywhereAndTheMakeMessagesWhileCurrent) {
  app.m_peInfo.sFileName = L"pe.iso";
  CFrameWnd frame(&app);
  Open(frame);
  udisk->calls.clear();
  SendMessageW(frame.GetHWND(), WM_UMAKE_FORMATTED, 1, 0);
  EXPECT_TRUE(udisk->calls.empty());
  Click(frame, L"optUDiskTool");
  udisk->calls.clear();
  SendMessageW(frame.GetHWND(), WM_UMAKE_FORMATTED, 1, 0);
  SendMessageW(frame.GetHWND(), WM_UMAKE_COPY_BEGIN, 77, 0);
  const std::wstring formatted = std::to_wstring(WM_UMAKE_FORMATTED), copy = std::to_wstring(WM_UMAKE_COPY_BEGIN);
  EXPECT_EQ(udisk->calls, std::vector<std::wstring>({L"state " + formatted + L" 1", L"message " + formatted + L" 1",
                                                     L"state " + copy + L" 77", L"message " + copy + L" 77"}));
  // A stick row's choice reaches the module in every module.
  Click(frame, L"optReInstall");
  udisk->calls.clear();
  COptionUI row;
  row.SetName(L"optUsb");
  frame.GetPaintManager().SendNotify(&row, DUI_MSGTYPE_SELECTCHANGED);
  EXPECT_EQ(udisk->calls, std::vector<std::wstring>({L"notify selectchanged optUsb"}));
}

TEST_F(FrameTest, QuitQuestionKeepsTheWindowUnlessConfirmed) {
  CFrameWnd frame(&app);
  Open(frame);
  {
    BoxAnswerer no({L"btn2"});
    frame.Close(0);
    ASSERT_TRUE(PumpUntil([&] { return no.answered == 1; }));
    no.Join();
    EXPECT_EQ(no.Text(0, L"reText"), L"程序正在运行，确定要退出？");
    EXPECT_EQ(no.Text(0, L"labTitle"), L"提示");
    EXPECT_EQ(no.Text(0, L"btn1"), L"确定");
    EXPECT_EQ(no.Text(0, L"btn2"), L"取消");
  }
  PumpPending();
  EXPECT_TRUE(IsWindow(frame.GetHWND()));
  EXPECT_NE(frame.GetReinstallModule(), nullptr);
  BoxAnswerer yes({L"btn1"});
  frame.Close(1);
  EXPECT_EQ(ShowModalWithMask(&frame), 1u);
  yes.Join();
  EXPECT_EQ(yes.answered, 1);
  EXPECT_FALSE(IsWindow(frame.GetHWND()));
  EXPECT_EQ(frame.GetReinstallModule(), nullptr);
  EXPECT_EQ(udisk->calls.back(), L"freed");
}

TEST_F(FrameTest, NoCloseWhileTheInstallIsBeingPrepared) {
  CFrameWnd frame(&app);
  Open(frame);
  app.m_install.SetInstallBusy(true);
  for (const WPARAM how : {0u, 2u}) {
    BoxAnswerer refusal({L"btn1"});
    frame.Close(how);
    ASSERT_TRUE(PumpUntil([&] { return refusal.answered == 1; }));
    refusal.Join();
    EXPECT_EQ(refusal.Text(0, L"reText"), L"正在重装系统，不允许退出程序！") << how;
    EXPECT_EQ(refusal.Text(0, L"btn2"), L"<none>");  // not the quit question
    PumpPending();
    EXPECT_TRUE(IsWindow(frame.GetHWND()));
  }
  // An install that has become busy while the quit question was open keeps the window.
  app.m_install.SetInstallBusy(false);
  std::wstring question, after;
  std::atomic<bool> done{false};
  std::thread user([&] {
    const DWORD pid = GetCurrentProcessId();
    WindowState state;
    HWND box = WaitForProcessWindow(pid, L"XMLWnd", L"Vardelo弹窗");
    if (box && ReadWindowState(box, state)) question = state.Find(L"reText")->text;
    app.m_install.SetInstallBusy(true);
    ClickByName(box, L"btn1");
    while (IsWindow(box)) Sleep(10);
    box = WaitForProcessWindow(pid, L"XMLWnd", L"Vardelo弹窗");
    if (box && ReadWindowState(box, state)) after = state.Find(L"reText")->text;
    ClickByName(box, L"btn1");
    while (IsWindow(box)) Sleep(10);
    done = true;
  });
  frame.Close(0);
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  user.join();
  EXPECT_EQ(question, L"程序正在运行，确定要退出？");
  EXPECT_EQ(after, L"正在重装系统，不允许退出程序！");
  PumpPending();
  EXPECT_TRUE(IsWindow(frame.GetHWND()));
  app.m_install.SetInstallBusy(false);
  frame.Close(2);
  EXPECT_EQ(ShowModalWithMask(&frame), 2u);
}

// A close that arrives while a box runs its modal loop over the window (here the quit question
// itself) is not acted on: the box's code is still on the stack and uses the modules.
TEST_F(FrameTest, ACloseWhileABoxIsOpenIsNotActedOn) {
  CFrameWnd frame(&app);
  Open(frame);
  bool keptDuringTheBox = false;
  std::thread user([&] {
    PostMessageW(frame.GetHWND(), WM_CLOSE, 0, 0);
    HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗");
    // Sent, so handled on the UI thread inside the box's modal loop before it returns.
    SendMessageW(frame.GetHWND(), WM_CLOSE, 2, 0);
    keptDuringTheBox = box && IsWindow(box) && IsWindow(frame.GetHWND()) && udisk->Count(L"freed") == 0;
    ClickByName(box, L"btn2");
    while (IsWindow(box)) Sleep(10);
    PostMessageW(frame.GetHWND(), WM_CLOSE, 2, 0);
  });
  // Run as the program runs it: the question's loop nests in the window's own.
  EXPECT_EQ(ShowModalWithMask(&frame), 2u);
  user.join();
  EXPECT_TRUE(keptDuringTheBox);
  EXPECT_EQ(udisk->Count(L"freed"), 1);
}

// A close while the check waits for the catalogue: the check is stopped, not waited out, and has
// ended before its page goes.
TEST_F(FrameTest, ClosingDuringTheCheckStopsItBeforeThePageGoes) {
  ASSERT_EQ(testserver::Post("/__test/catalogue?channel=" + channel + "&kind=normal&delay=30000").status, 200);
  CFrameWnd frame(&app);
  Open(frame, false);
  ASSERT_TRUE(PumpUntil([&] { return CatalogueRequests() == 1; }, 20000));
  EXPECT_FALSE(frame.GetReinstallModule()->GetCheckPage()->IsCheckDone());
  const DWORD start = GetTickCount();
  frame.Close(2);
  EXPECT_EQ(ShowModalWithMask(&frame), 2u);
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_EQ(frame.GetReinstallModule(), nullptr);
}

TEST_F(FrameTest, StartFromTheSystemDriveWithOneLocalDiskRefusesToRun) {
  FakeMachine machine;
  machine.AddDisk(0).Part(L'C', 100 * kGiB);
  machine.AddDisk(1).Usb().Removable().Part(L'J', 8 * kGiB);  // a stick does not count
  param->m_bFromUsbOrSystemDrive = true;
  CFrameWnd frame(&app);
  // The notice (photographed), then the quit question, each answered "确定".
  std::vector<std::wstring> texts;
  const DWORD testThread = GetCurrentThreadId();
  std::atomic<bool> over{false};
  std::thread user([&texts, &over, testThread] {
    for (int n = 0; n < 2; ++n) {
      // The notice comes once the main window is built, which takes long on a loaded machine.
      HWND box = nullptr;
      WindowState state;
      for (DWORD start = GetTickCount(); GetTickCount() - start < 60000 && !state.Find(L"reText"); Sleep(20)) {
        box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗", 1000);
        if (box) ReadWindowState(box, state);  // answers once painted
      }
      if (!state.Find(L"reText")) {
        // Nothing to answer: until the test is over, its boxes are closed and its modal loops
        // ended, so that it fails instead of waiting.
        while (!over) {
          std::pair<DWORD, std::vector<HWND>> boxes(GetCurrentProcessId(), {});
          EnumWindows(CollectProcessBoxes, reinterpret_cast<LPARAM>(&boxes));
          for (HWND w : boxes.second) PostMessageW(w, WM_CLOSE, 0, 0);
          PostThreadMessageW(testThread, WM_QUIT, 0, 0);
          Sleep(100);
        }
        return;
      }
      texts.push_back(state.Find(L"reText")->text);
      if (n == 0) SaveScreenshot(L"one-disk");
      ClickByName(box, L"btn1");
      while (IsWindow(box)) Sleep(10);
    }
  });
  Open(frame);
  EXPECT_EQ(ShowModalWithMask(&frame), 1u);
  over = true;
  user.join();
  EXPECT_EQ(texts, std::vector<std::wstring>({L"检测到当前电脑只有一个本地磁盘，无法启动软件！", L"程序正在运行，确定要退出？"}));
  EXPECT_EQ(frame.GetReinstallModule(), nullptr);  // no modules at such a start
  EXPECT_EQ(CatalogueRequests(), 0);                // and no check
}

// Refused, then kept open by "取消": an empty window whose device notifications find no module.
TEST_F(FrameTest, AWindowWithoutModulesIgnoresDeviceNotifications) {
  FakeMachine machine;
  machine.AddDisk(0).Part(L'C', 100 * kGiB);
  param->m_bFromUsbOrSystemDrive = true;
  CFrameWnd frame(&app);
  BoxAnswerer answers({L"btn1", L"btn2"});  // the notice, then "取消" to the quit question
  Open(frame);
  ASSERT_TRUE(PumpUntil([&] { return answers.answered == 2; }));
  answers.Join();
  PumpPending();
  ASSERT_TRUE(IsWindow(frame.GetHWND()));
  ASSERT_EQ(frame.GetReinstallModule(), nullptr);
  DEV_BROADCAST_VOLUME volume = {sizeof(volume), DBT_DEVTYP_VOLUME};
  SendMessageW(frame.GetHWND(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
  SendMessageW(frame.GetHWND(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&volume));
  EXPECT_TRUE(udisk->calls.empty());  // no module was ever made
  EXPECT_TRUE(IsWindow(frame.GetHWND()));
  frame.Close(2);
  EXPECT_EQ(ShowModalWithMask(&frame), 2u);
}

}  // namespace
