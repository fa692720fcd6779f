// The main window in a test: the shipped skin, the probe on, the statistics of the test's own
// session at the local test server, the catalogue service reachable or not, a recording stand-in
// for the USB module and a recorder in place of the shell.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/global_param.h"
#include "core/shell.h"
#include "ui/app_session.h"
#include "tests/stats/stats_server.h"
#include "tests/support/box_answerer.h"
#include "tests/support/screen_capture.h"
#include "ui/check_page.h"
#include "ui/frame_wnd.h"
#include "ui/reinstall_module.h"
#include "ui/tutorial_module.h"

// What the main window asked of its USB module, in order.
struct UDiskCalls {
  std::vector<std::wstring> calls;
  int Count(const std::wstring& call) const {
    int n = 0;
    for (const std::wstring& c : calls) n += c == call;
    return n;
  }
};

// Records every call; a refresh records the USB drives the machine shows at that moment.
class RecordingUDiskModule : public IUDiskModule {
 public:
  explicit RecordingUDiskModule(std::shared_ptr<UDiskCalls> log) : log_(std::move(log)) {}
  ~RecordingUDiskModule() override { log_->calls.push_back(L"freed"); }
  void InitUDiskList() override { log_->calls.push_back(L"init"); }
  bool Notify(DuiLib::TNotifyUI& msg) override {
    if (wcscmp(msg.sType, DUI_MSGTYPE_SELECTCHANGED) == 0 || wcscmp(msg.sType, DUI_MSGTYPE_CLICK) == 0)
      log_->calls.push_back(std::wstring(L"notify ") + msg.sType + L" " + msg.pSender->GetName().GetData());
    return false;
  }
  void RefreshUsbList() override {
    DriveList sticks;
    EnumUsbDrives(sticks);
    std::wstring seen = L"refresh";
    for (const DriveInfo* d : sticks) seen += L" " + d->root;
    FreeDriveList(sticks);
    log_->calls.push_back(seen);
  }
  void OnUDiskMessage(UINT message, WPARAM wParam, LPARAM) override {
    if (message >= WM_UMAKE_FORMATTED && message <= WM_UMAKE_COPY_FILE)
      log_->calls.push_back(L"message " + std::to_wstring(message) + L" " + std::to_wstring(wParam));
  }
  void OnUDiskState(UINT message, WPARAM wParam) override {
    if (message >= WM_UMAKE_FORMATTED && message <= WM_UMAKE_COPY_FILE)
      log_->calls.push_back(L"state " + std::to_wstring(message) + L" " + std::to_wstring(wParam));
  }

 private:
  std::shared_ptr<UDiskCalls> log_;
};

class FrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testserver::Address().empty()) << "the test server is not up";
    DuiLib::CPaintManagerUI::EnableProbe(true);
    DuiLib::CPaintManagerUI::SetResourcePath(
        (std::wstring(DuiLib::CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\").c_str());
    param = CGlobalParam::GetInstance();
    wasRemovable = param->m_bFromUsbOrSystemDrive;
    // Before anything reports: the sender is made on first use with these settings.
    const std::string host = stats.Host();
    param->m_sStatsHost.assign(host.begin(), host.end());
    SetNetwork(true);
    const std::string page = testserver::Url("/tutorial/");
    param->m_sTutorialPage.assign(page.begin(), page.end());
    // The catalogue requests of this test are told apart by a channel of its own.
    channel = testserver::UniqueName("UI");
    param->m_sChannel.assign(channel.begin(), channel.end());
    SetShellOpenFunction([this](const std::wstring& file, const std::wstring& params, int show) {
      opened.push_back(file + L" " + params);
      shows.push_back(show);
      return true;
    });
  }
  void TearDown() override {
    param->m_bFromUsbOrSystemDrive = wasRemovable;
    PumpPending();
    SetShellOpenFunction(nullptr);
    DuiLib::CPaintManagerUI::EnableProbe(false);
  }

  // The catalogue service answers (the local test server) or nothing listens.
  void SetNetwork(bool up) {
    const std::string host = up ? testserver::Address() : statsserver::ClosedHost();
    param->m_sCatalogHost.assign(host.begin(), host.end());
  }

  // Creates the main window with the recording USB module; not the program's title, as a test of
  // the real program may look for that meanwhile. The system check that the window starts is
  // waited for unless told otherwise.
  void Open(CFrameWnd& frame, bool waitForTheCheck = true) {
    frame.SetUDiskModuleFactory([this](CAppSession&, HWND*, DuiLib::CPaintManagerUI&) {
      return std::unique_ptr<IUDiskModule>(new RecordingUDiskModule(udisk));
    });
    ASSERT_NE(frame.Create(nullptr, L"主窗口测试", kBoxStyle, kBoxExStyle), nullptr);
    frame.GetPaintManager().UpdateLayout();
    if (waitForTheCheck && frame.GetReinstallModule()) {
      CCheckPage* page = frame.GetReinstallModule()->GetCheckPage();
      ASSERT_TRUE(PumpUntil([page] { return page->IsCheckDone(); }, 30000));
    }
    PumpPending();
  }

  // The catalogue requests of this test's channel so far.
  int CatalogueRequests() const {
    const std::string lines = testserver::Get("/__test/catalogue/requests?channel=" + channel).body;
    return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
  }

  template <class T = DuiLib::CControlUI>
  static T* Find(CFrameWnd& frame, const wchar_t* name) {
    return static_cast<T*>(frame.GetPaintManager().FindControl(name));
  }

  // A click with real mouse messages at the centre of a control, handled.
  static void Click(CFrameWnd& frame, const wchar_t* name) {
    frame.GetPaintManager().UpdateLayout();
    DuiLib::CControlUI* control = Find(frame, name);
    ASSERT_NE(control, nullptr) << name;
    ClickAt(frame.GetHWND(), CenterOf(control->GetPos()));
    PumpPending();
  }

  // The modules of the statistics reports "switched module" (step 3), in order.
  std::vector<std::string> ModuleReports(size_t atLeast) const {
    std::vector<std::string> modules;
    const DWORD start = GetTickCount();
    do {
      modules.clear();
      for (const statsserver::Report& r : stats.Read().reports)
        if (r.Value("step") == "3") modules.push_back(r.Value("module"));
      if (modules.size() >= atLeast) break;
      Sleep(50);
    } while (GetTickCount() - start < 20000);
    return modules;
  }

  statsserver::Session stats;
  std::string channel;
  std::shared_ptr<CGlobalParam> param;
  bool wasRemovable = false;
  std::shared_ptr<UDiskCalls> udisk = std::make_shared<UDiskCalls>();
  std::vector<std::wstring> opened;
  std::vector<int> shows;  // the show command of each, in order
  CAppSession app;
};
