// The reinstall module on the main window: its skin, the step indicator and the check page.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/ui/frame_fixture.h"
#include "ui/check_page.h"

using namespace DuiLib;

namespace {

// Every notification of a window, as the library delivers it.
struct NotifyLog : INotifyUI {
  // Each entry is the notification type, a space, then the sender's name, so tests can filter by
  // prefix such as "selectchanged" or "click ".
  void Notify(TNotifyUI& msg) override { notes.push_back(std::wstring(msg.sType) + L" " + msg.pSender->GetName().GetData()); }
  std::vector<std::wstring> notes;
};

// Every test starts with the main frame open and with the reinstall module and its check page
// already looked up, failing at once if either is absent.
class ReinstallTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    Open(frame);
    // The module and the page are read only after the frame has been opened.
    module = frame.GetReinstallModule();
    ASSERT_NE(module, nullptr);
    page = module->GetCheckPage();
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    frame.Close(2);
    ShowModalWithMask(&frame);
    FrameFixture::TearDown();
  }

  // What the check reports, as the check worker tells the page.
  void Check(bool network, std::vector<DriveInfo> drives) {
    // Reset comes first so the page starts blank, then the results follow in the worker's order
    // and end with CheckDone; PumpPending is needed because page calls reach the controls only
    // when messages are pumped.
    page->Reset();
    page->ShowSoftware(L"Win7 32位 ");
    page->ShowHardware(L"MBR 启动");
    page->ShowSystemDisks(L'C', std::move(drives));
    page->ShowNetwork(network);
    page->CheckDone();
    PumpPending();
  }
  // Only the root, built from the letter as in "D:\\", and the system flag are set.
  static DriveInfo Drive(wchar_t letter, bool system) {
    DriveInfo d;
    d.root = std::wstring(1, letter) + L":\\";
    d.isSystem = system;
    return d;
  }
  // These helpers dereference Find's result without a check, so they are meant only for names the
  // skin test shows to be present.
  std::wstring Text(const wchar_t* name) { return Find(frame, name)->GetText().GetData(); }
  bool Visible(const wchar_t* name) { return Find(frame, name)->IsVisible(); }
  bool Selected(const wchar_t* name) { return Find<COptionUI>(frame, name)->IsSelected(); }

  CFrameWnd frame{&app};
  CReinstallModule* module = nullptr;
  CCheckPage* page = nullptr;
};

// Every control the frame and the pages look up is in the skin, with the class they use it as.
TEST_F(ReinstallTest, TheSkinHasEveryControlTheCodeLooksUp) {
  // Each entry pairs a control name with the interface the code reaches it through.
  const struct {
    const wchar_t* name;
    const wchar_t* as;
  } controls[] = {
      {L"tabUI", DUI_CTR_TABLAYOUT},      {L"optReInstall", DUI_CTR_OPTION}, {L"optUDiskTool", DUI_CTR_OPTION},
      {L"optTutorial", DUI_CTR_OPTION},   {L"btnService", DUI_CTR_BUTTON},   {L"ie", L"WebBrowserEx"},
      {L"tabRS", DUI_CTR_TABLAYOUT},      {L"imgPt1", DUI_CTR_CONTROL},      {L"imgPt2", DUI_CTR_CONTROL},
      {L"imgPt3", DUI_CTR_CONTROL},       {L"imgStep1", DUI_CTR_CONTROL},    {L"imgStep2", DUI_CTR_CONTROL},
      {L"imgStep3", DUI_CTR_CONTROL},     {L"imgPt5_2", DUI_CTR_CONTROL},    {L"imgPt5_3", DUI_CTR_CONTROL},
      {L"labHardTitle", DUI_CTR_LABEL},   {L"labSoftTitle", DUI_CTR_LABEL},  {L"labSysDiskTitle", DUI_CTR_LABEL},
      {L"labNetTitle", DUI_CTR_LABEL},    {L"imgCheckNet", DUI_CTR_CONTROL}, {L"labCheckHard", DUI_CTR_LABEL},
      {L"labCheckSoft", DUI_CTR_LABEL},   {L"labSysDisk", DUI_CTR_LABEL},    {L"cbInsDisk", DUI_CTR_COMBO},
      {L"labCheckNet", DUI_CTR_LABEL},    {L"btnCheckNext", DUI_CTR_BUTTON}, {L"btnCheck", DUI_CTR_BUTTON},
      {L"btnBkDir", DUI_CTR_BUTTON},      {L"optBkAll", DUI_CTR_OPTION},     {L"optBkDesktop", DUI_CTR_OPTION},
      {L"optBkQQ", DUI_CTR_OPTION},       {L"optBkFavorite", DUI_CTR_OPTION}, {L"optBkDocument", DUI_CTR_OPTION},
  };
  // ASSERT stops at the first missing name, and GetInterface then confirms the control really is
  // of the class it is used as.
  for (const auto& c : controls) {
    CControlUI* control = Find(frame, c.name);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_NE(control->GetInterface(c.as), nullptr) << c.name << " as " << c.as;
  }
  // Both tab layouts hold exactly three pages.
  EXPECT_EQ(Find<CTabLayoutUI>(frame, L"tabUI")->GetCount(), 3);
  EXPECT_EQ(Find<CTabLayoutUI>(frame, L"tabRS")->GetCount(), 3);
  // Every image the skin and the indicator name is in the skin folder.
  const std::wstring skin = std::wstring(CPaintManagerUI::GetResourcePath().GetData()) + L"skin\\r\\";
  // Five image bases times two states give ten files, for example <resource
  // path>skin\r\Point-green.png.
  for (const wchar_t* image : {L"Point", L"Point5", L"SysCheck", L"SelectOS", L"DownloadOS"})
    for (const wchar_t* state : {L"-green.png", L"-gray.png"})
      EXPECT_TRUE(PathExists(skin + image + state)) << image << state;
}

TEST_F(ReinstallTest, TheIndicatorShowsEveryStepReachedInGreen) {
  const wchar_t* const points[] = {L"imgPt1", L"imgPt2", L"imgPt3"};
  const wchar_t* const icons[] = {L"imgStep1", L"imgStep2", L"imgStep3"};
  const wchar_t* const iconNames[] = {L"SysCheck", L"SelectOS", L"DownloadOS"};
  // The steps run 0, 1, 2 and then back to 0, so the loop also checks that going back turns the
  // later steps gray again.
  for (const int step : {0, 1, 2, 0}) {
    SCOPED_TRACE(step);
    module->SetStep(step);
    if (step == 2) SaveScreenshot(L"step2");
    EXPECT_EQ(module->GetStep(), step);
    EXPECT_EQ(Find<CTabLayoutUI>(frame, L"tabRS")->GetCurSel(), step);
    for (int n = 1; n <= 3; ++n) {
      // Step n, counted from 1, is green when n - 1 <= step: at step 1, points 1 and 2 are green
      // and point 3 is gray.
      const std::wstring colour = n - 1 <= step ? L"-green.png" : L"-gray.png";
      EXPECT_EQ(std::wstring(Find(frame, points[n - 1])->GetBkImage()), L"skin\\r\\Point" + colour) << n;
      EXPECT_EQ(std::wstring(Find(frame, icons[n - 1])->GetBkImage()),
                std::wstring(L"skin\\r\\") + iconNames[n - 1] + colour) << n;
      // Connectors exist only in front of points 2 and 3 (imgPt5_2, imgPt5_3), so point 1 has
      // none.
      if (n >= 2) {
        EXPECT_EQ(std::wstring(Find(frame, (L"imgPt5_" + std::to_wstring(n)).c_str())->GetBkImage()),
                  L"skin\\r\\Point5" + colour) << n;
      }
    }
  }
}

// Freed pages hear nothing more: a check that runs afterwards has no page to write to.
TEST_F(ReinstallTest, FreedPagesAreTakenFromTheController) {
  // Once freed, the module hands out no check page, and a second call must not fail.
  module->FreePages();
  EXPECT_EQ(module->GetCheckPage(), nullptr);
  module->FreePages();  // twice is harmless
  // A system check started afterwards has no page attached: the test waits for its two catalogue
  // requests, gives late results half a second and a pump, then checks that the frame still
  // exists.
  ASSERT_TRUE(app.m_install.StartSysCheck());
  ASSERT_TRUE(PumpUntil([&] { return CatalogueRequests() == 2; }, 20000));
  Sleep(500);
  PumpPending();
  EXPECT_TRUE(IsWindow(frame.GetHWND()));
}

TEST_F(ReinstallTest, ViewCallsFromAWorkerReachThePageInOrder) {
  // Every page call is made on another thread and has finished before the main thread pumps
  // anything.
  std::thread worker([this] {
    std::vector<DriveInfo> drives = {Drive(L'C', true), Drive(L'D', false), Drive(L'E', false)};
    page->Reset();
    page->ShowSoftware(L"Win10 64位 专业版");
    page->ShowHardware(L"UEFI 启动");
    page->ShowSystemDisks(L'C', drives);
    page->ShowNetwork(false);
    page->CheckDone();
    EXPECT_EQ(page->FrameWindow(), frame.GetHWND());
  });
  worker.join();
  // IsCheckDone is already true right after join while the label still shows old text, so the
  // page's own state changes at once and its controls change only when pumped.
  EXPECT_TRUE(page->IsCheckDone());
  EXPECT_NE(Text(L"labCheckSoft"), L"Win10 64位 专业版");  // nothing has reached the window yet
  PumpPending();
  EXPECT_EQ(Text(L"labCheckSoft"), L"Win10 64位 专业版");
  EXPECT_TRUE(Visible(L"labCheckSoft"));
  EXPECT_EQ(Text(L"labCheckHard"), L"UEFI 启动");
  EXPECT_TRUE(Visible(L"labCheckHard"));
  EXPECT_EQ(Text(L"labSysDisk"), L"当前系统盘符：C盘");
  auto* drives = Find<CComboUI>(frame, L"cbInsDisk");
  EXPECT_TRUE(drives->IsVisible());
  // Three drives give three combo items, D at index 1; the combo starts on the system drive's row,
  // C at index 0, while a list without a system drive starts with no selection.
  ASSERT_EQ(drives->GetCount(), 3);
  EXPECT_EQ(std::wstring(drives->GetItemAt(1)->GetText()), L"D盘");
  EXPECT_EQ(drives->GetCurSel(), 0);
  // Offline, the network label reads failure and the warning icon is shown.
  EXPECT_EQ(Text(L"labCheckNet"), L"网络连接失败");
  EXPECT_TRUE(Visible(L"imgCheckNet"));
  // CheckDone is what enables the next button.
  EXPECT_TRUE(Find(frame, L"btnCheckNext")->IsEnabled());
  SaveScreenshot(L"check-worker");

  // A new check hides it all again, online this time.
  std::thread again([this] {
    page->Reset();
    page->ShowNetwork(true);
  });
  again.join();
  EXPECT_FALSE(page->IsCheckDone());
  PumpPending();
  EXPECT_FALSE(Find(frame, L"btnCheckNext")->IsEnabled());
  EXPECT_FALSE(Visible(L"labCheckSoft"));
  EXPECT_FALSE(drives->IsVisible());
  EXPECT_EQ(drives->GetCount(), 0);
  EXPECT_EQ(Text(L"labCheckNet"), L"网络已连接");
  EXPECT_FALSE(Visible(L"imgCheckNet"));
}

TEST_F(ReinstallTest, SelectingAllBackupOptionsFollowsTheFourWithoutFurtherNotifications) {
  NotifyLog log;
  // The log is added to the paint manager, so it hears every notification of the window.
  frame.GetPaintManager().AddNotifier(&log);
  const wchar_t* const four[] = {L"optBkDesktop", L"optBkQQ", L"optBkFavorite", L"optBkDocument"};
  Click(frame, L"optBkAll");
  for (const wchar_t* o : four) EXPECT_TRUE(Selected(o)) << o;
  // Clearing one of the four clears optBkAll but leaves the rest; selecting it again brings
  // optBkAll back.
  Click(frame, L"optBkQQ");
  EXPECT_FALSE(Selected(L"optBkAll"));
  EXPECT_TRUE(Selected(L"optBkDesktop"));
  Click(frame, L"optBkQQ");
  EXPECT_TRUE(Selected(L"optBkAll"));
  Click(frame, L"optBkAll");
  for (const wchar_t* o : four) EXPECT_FALSE(Selected(o)) << o;
  // Only the four direct clicks raise selectchanged; options changed by code to follow them raise
  // none.
  std::vector<std::wstring> changes;
  for (const std::wstring& n : log.notes)
    if (n.compare(0, 13, L"selectchanged") == 0) changes.push_back(n);
  EXPECT_EQ(changes, std::vector<std::wstring>({L"selectchanged optBkAll", L"selectchanged optBkQQ",
                                                L"selectchanged optBkQQ", L"selectchanged optBkAll"}));
  frame.GetPaintManager().RemoveNotifier(&log);
}

TEST_F(ReinstallTest, NextWithoutTheWinPeRecordAsksForTheNetwork) {
  // With an empty PE file name, next opens a box asking to check the network, the step stays at 0
  // and no report is sent.
  app.m_peInfo.sFileName.clear();  // as after a check without a network
  Check(false, {Drive(L'C', true)});
  // The answerer presses btn1 in the box; the test pumps until it has answered and then joins it.
  BoxAnswerer box({L"btn1"});
  Click(frame, L"btnCheckNext");
  ASSERT_TRUE(PumpUntil([&] { return box.answered == 1; }));
  box.Join();
  EXPECT_EQ(box.Text(0, L"reText"), L"请检查网络是否正确连接！");
  EXPECT_EQ(module->GetStep(), 0);
  // The pause gives a wrongly sent report time to reach the stats server before the empty check.
  Sleep(300);
  EXPECT_TRUE(stats.Read().reports.empty());
}

TEST_F(ReinstallTest, NextReportsTheChoiceAndTheCheckThenShowsTheChoiceStep) {
  app.m_peInfo.sFileName = L"pe.iso";
  param->SetBootMode(L"MBR");
  param->SetOsInfo(L"Win7 32位 ", 32);
  param->SetInstalledMemory(4LL << 30);
  param->m_cInstallTarget = L'C';
  Check(true, {Drive(L'C', true), Drive(L'D', false)});
  // Choosing D in the combo moves the install target from C to D.
  Find<CComboUI>(frame, L"cbInsDisk")->SelectItem(1);
  Click(frame, L"optBkDesktop");
  Click(frame, L"optBkDocument");
  Click(frame, L"btnCheckNext");
  EXPECT_EQ(module->GetStep(), 1);
  EXPECT_EQ(Find<CTabLayoutUI>(frame, L"tabRS")->GetCurSel(), 1);
  // The mask is the two selected options ORed together.
  EXPECT_EQ(module->GetBackupMask(), CCheckPage::kBackupDesktop | CCheckPage::kBackupDocuments);
  EXPECT_EQ(param->m_cInstallTarget, L'D');
  // Two reports arrive: the choice with step 1201 and the backup value, then the check with step
  // 1001, the boot type and the memory.
  const statsserver::Recorded r = stats.WaitForReports(2);
  ASSERT_EQ(r.reports.size(), 2u);
  EXPECT_EQ(r.reports[0].Value("step"), "1201");
  EXPECT_EQ(r.reports[0].Value("backup"), "14");
  EXPECT_EQ(r.reports[1].Value("step"), "1001");
  EXPECT_EQ(r.reports[1].Value("type"), "MBR");
  // 4LL << 30 bytes are reported as 4 << 20, that is 4194304, the byte count divided by 1024.
  EXPECT_EQ(r.reports[1].Value("mem"), std::to_string(4 << 20));

  // Without a chosen drive the install letter stays.
  module->SetStep(0);
  param->m_cInstallTarget = L'C';
  Check(true, {Drive(L'D', false), Drive(L'E', false)});
  EXPECT_EQ(Find<CComboUI>(frame, L"cbInsDisk")->GetCurSel(), -1);
  Click(frame, L"btnCheckNext");
  EXPECT_EQ(module->GetStep(), 1);
  EXPECT_EQ(param->m_cInstallTarget, L'C');
  // The backup options stay selected from before, so the mask is unchanged.
  EXPECT_EQ(module->GetBackupMask(), CCheckPage::kBackupDesktop | CCheckPage::kBackupDocuments);
}

// A double-click on the check step's "下一步" shows the choice step, whose own "下一步" then lies
// under the mouse: the second click does not press it (that would start the download unasked).
TEST_F(ReinstallTest, ADoubleClickOnNextStopsAtTheChoiceStep) {
  app.m_peInfo.sFileName = L"pe.iso";
  // A done check with a PE file name lets next go on to the choice step.
  Check(true, {Drive(L'C', true), Drive(L'D', false)});
  NotifyLog log;
  frame.GetPaintManager().AddNotifier(&log);
  // The layout is updated so that GetPos gives the button's current rectangle.
  frame.GetPaintManager().UpdateLayout();
  const POINT at = CenterOf(Find(frame, L"btnCheckNext")->GetPos());
  // Should the choice step's button be pressed, the box it opens is answered.
  std::atomic<bool> looked{false};
  std::thread user([&looked] {
    if (HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗", 3000))
      ClickByName(box, L"btn1");
    looked = true;
  });
  const LPARAM pos = MAKELPARAM(at.x, at.y);
  // This is the sequence Windows sends for a double-click; only the button-down messages carry
  // MK_LBUTTON.
  for (const UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
    PostMessageW(frame.GetHWND(), message, message == WM_LBUTTONUP || message == WM_MOUSEMOVE ? 0 : MK_LBUTTON, pos);
  ASSERT_TRUE(PumpUntil([&] { return looked.load(); }));
  user.join();
  PumpPending();
  EXPECT_EQ(module->GetStep(), 1);
  frame.GetPaintManager().UpdateLayout();
  // The choice step's next button lies under the same point, so a press by the second half of the
  // double-click would have shown up.
  const RECT next = Find(frame, L"btnSelectOsNext")->GetPos();
  EXPECT_TRUE(PtInRect(&next, at));  // what the fault needs: the choice step's button at that place
  std::vector<std::wstring> clicks;
  for (const std::wstring& n : log.notes)
    if (n.compare(0, 6, L"click ") == 0) clicks.push_back(n);
  // The only click notification is the first one on the check step's button.
  EXPECT_EQ(clicks, std::vector<std::wstring>({L"click btnCheckNext"}));
  frame.GetPaintManager().RemoveNotifier(&log);
}

TEST_F(ReinstallTest, CheckAgainRunsANewCheck) {
  // Next is enabled on entry, so the check run while setting up has finished.
  ASSERT_TRUE(Find(frame, L"btnCheckNext")->IsEnabled());
  // Check again clears the done flag immediately; the new check then finishes within 30 s, having
  // made the second catalogue request.
  Click(frame, L"btnCheck");
  EXPECT_FALSE(page->IsCheckDone());
  ASSERT_TRUE(PumpUntil([&] { return page->IsCheckDone(); }, 30000));
  EXPECT_EQ(CatalogueRequests(), 2);
  PumpPending();
  EXPECT_TRUE(Find(frame, L"btnCheckNext")->IsEnabled());
}

TEST_F(ReinstallTest, TheBackupFolderIsChosenOrLeft) {
  bool closeRefused = false;
  // The browse function replaces the real folder dialog and checks its owner and title.
  page->SetBrowseFunction([&](HWND owner, const std::wstring& title) {
    EXPECT_EQ(owner, frame.GetHWND());
    EXPECT_EQ(title, L"选择路径");
    // The folder dialog runs a loop of its own: the window must not close under it.
    SendMessageW(frame.GetHWND(), WM_CLOSE, 2, 0);
    closeRefused = IsWindow(frame.GetHWND()) && frame.GetReinstallModule() != nullptr;
    return std::wstring(L"E:\\资料备份\\");
  });
  Click(frame, L"btnBkDir");
  EXPECT_TRUE(closeRefused);
  EXPECT_EQ(app.m_install.GetBackupFolder(), L"E:\\资料备份\\");
  EXPECT_EQ(Text(L"btnBkDir"), L"备份路径：E:\\资料备份\\");
  // An empty result means cancel: the earlier folder and label text stay.
  page->SetBrowseFunction([](HWND, const std::wstring&) { return std::wstring(); });
  Click(frame, L"btnBkDir");
  EXPECT_EQ(app.m_install.GetBackupFolder(), L"E:\\资料备份\\");
  EXPECT_EQ(Text(L"btnBkDir"), L"备份路径：E:\\资料备份\\");
}

TEST_F(ReinstallTest, ALongBackupPathIsCutToTheLabelWidth) {
  auto* label = Find<CButtonUI>(frame, L"btnBkDir");
  const std::wstring shortPath = L"D:\\Backup\\";
  // A path that fits is shown whole, and the label's fixed width equals the measured text width.
  page->SetBackupPathLabel(shortPath);
  EXPECT_EQ(Text(L"btnBkDir"), L"备份路径：" + shortPath);
  EXPECT_EQ(label->GetFixedWidth(), page->MeasureText(L"备份路径：" + shortPath, label).cx);

  std::wstring longPath = L"D:\\";
  // Twelve long folder names make the text far wider than the label.
  for (int i = 0; i < 12; ++i) longPath += L"很长的文件夹名字\\";
  page->SetBackupPathLabel(longPath);
  const std::wstring shown = Text(L"btnBkDir");
  ASSERT_GT(shown.size(), 3u);
  // The shown text ends in "..." and the part before it is a prefix of the full text.
  EXPECT_EQ(shown.substr(shown.size() - 3), L"...");
  const std::wstring kept = shown.substr(0, shown.size() - 3);
  EXPECT_EQ((L"备份路径：" + longPath).compare(0, kept.size(), kept), 0) << kept;
  const int width = page->MeasureText(shown, label).cx;
  EXPECT_LE(width, CCheckPage::kBackupLabelWidth);
  const std::wstring whole = L"备份路径：" + longPath;
  // One more character plus "..." would exceed kBackupLabelWidth, so the cut keeps as many
  // characters as fit.
  EXPECT_GT(page->MeasureText(whole.substr(0, kept.size() + 1) + L"...", label).cx, CCheckPage::kBackupLabelWidth);
  EXPECT_EQ(label->GetFixedWidth(), width);
  // All five options are selected before a check, so the screenshot shows that layout with the cut
  // path.
  for (const wchar_t* o : {L"optBkAll", L"optBkDesktop", L"optBkQQ", L"optBkFavorite", L"optBkDocument"})
    Find<COptionUI>(frame, o)->Selected(true, false);
  Check(true, {Drive(L'C', true), Drive(L'D', false)});
  SaveScreenshot(L"check-backup-all-cut-path");
}

TEST_F(ReinstallTest, ShortageSizes) {
  const struct {
    int64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {(1LL << 30) + 1, L"1.00 GB"}, {5LL << 30, L"5.00 GB"},   {1LL << 30, L"1024.00 MB"},
      {(1LL << 20) + 1, L"1.00 MB"}, {1LL << 20, L"1024.00 KB"}, {1025, L"1.00 KB"},
      {1024, L""},                   {0, L""},                   {-(5LL << 30), L""},
  };
  // Above 1 GiB the text is in GB with two decimals, exactly 1 GiB falls to 1024.00 MB, and MB and
  // KB work alike; 1024 bytes or less, zero and negative sizes give empty text.
  for (const auto& c : cases) EXPECT_EQ(CCheckPage::ShortageSizeText(c.bytes), c.text) << c.bytes;
}

TEST_F(ReinstallTest, AShortageIsToldInTheSystemsBox) {
  std::wstring text;
  std::thread user([&] {
    // The shortage box is a standard system dialog, found by its class and title.
    HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"#32770", L"磁盘容量不足");
    if (!box) return;
    SaveScreenshot(L"backup-shortage");
    wchar_t buffer[256] = {};
    GetDlgItemTextW(box, 0xFFFF, buffer, 256);
    text = buffer;
    // Meanwhile the main window stays.
    SendMessageW(frame.GetHWND(), WM_CLOSE, 2, 0);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  // The call returns only once the thread has dismissed the box with IDOK; 3 << 30 bytes appear in
  // the message as 3.00 GB.
  page->ShowBackupSpaceShortage(3LL << 30);
  user.join();
  EXPECT_EQ(text, L"分区容量不足，备份所有数据还需3.00 GB请检查分区容量后再进行备份！");
  EXPECT_TRUE(IsWindow(frame.GetHWND()));
}

}  // namespace
