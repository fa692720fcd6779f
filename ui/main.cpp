// Program entry of Vardelo: the whole life of the process.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "core/global_param.h"
#include "core/handle.h"
#include "core/http_client.h"
#include "core/text.h"
#include "ui/app_session.h"
#include "engine/thunder.h"
#include "stats/sender.h"
#include "ui/copy_box.h"
#include "ui/frame_wnd.h"
#include "ui/tishi_wnd.h"

namespace {

constexpr const wchar_t* kInstanceMutex = L"Ko_Relm_VS";
constexpr const wchar_t* kMainTitle = L"Vardelo";

// Shows the start-up notice; true when the user went on with its button.
bool ShowNotice() {
  auto* notice = new CTishiWnd;
  notice->Create(nullptr, kMainTitle, kBoxStyle, kBoxExStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                 CW_USEDEFAULT);
  ShowModalWithMask(notice);
  const bool goOn = notice->m_bResult;
  delete notice;
  return goOn;
}

// Runs the main window. When its loop has returned, the end is reported (with the module that was
// current), so that it is on its way while the workers stop; then the workers, which write to the
// window's pages, are asked to stop and waited for, and only then do the window object with its
// pages and controls and at last the application object go. The window itself is destroyed by
// then: a worker that sends it a message meanwhile gets its answer at once. After the start-up
// copy (result 2) nothing is reported and the answer is the copied program to start; otherwise it
// is empty.
std::wstring RunMainWindow() {
  CAppSession app;
  CFrameWnd frame(&app);
  frame.Create(nullptr, kMainTitle, kBoxStyle, kBoxExStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
               CW_USEDEFAULT);
  std::wstring copied;
  if (ShowModalWithMask(&frame) == 2)
    copied = app.m_copyTask.GetOpenPath();
  else
    ReportPoint(new FixedClose(frame.GetCurrentModule() + 1));
  app.StopWorkers();
  return copied;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // libcurl is set up once, before any thread exists, and torn down last.
  CHttpLibrary http;
  CoInitialize(nullptr);
  std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
  std::cout << WideToAnsi(kMainTitle) << "\n" << WideToAnsi(param->m_sProgramFolder) << "\n";

  // One instance at a time. The mutex is held until this process has finished its teardown, so a
  // new instance never meets the files of one that is still ending; only the program's copy on
  // another disk, which shares none of them, gets it before that.
  HANDLE created = CreateMutexW(nullptr, FALSE, kInstanceMutex);
  const DWORD error = GetLastError();
  UniqueHandle instanceMutex(created);
  if (error == ERROR_ALREADY_EXISTS) {
    // The running instance's window, known by its class as well as its title.
    if (HWND first = FindWindowW(L"XMLWnd", kMainTitle)) {
      ShowWindow(first, SW_SHOWNORMAL);
      SetForegroundWindow(first);
    }
    CoUninitialize();
    param.reset();
    CGlobalParam::ReleaseInstance();
    return 0;
  }

  DuiLib::CPaintManagerUI::SetInstance(instance);
  DuiLib::CPaintManagerUI::SetCurrentPath(DuiLib::CPaintManagerUI::GetInstancePath());

  // Loads the download engine (a missing xldl.dll ends the program here) and the downloads left
  // unfinished last time.
  CThunder::GetInstance()->LoadDownList();

  bool goOn = true;
  if (!param->m_bFromUsbOrSystemDrive) {
    ReportPoint(new FixedOpen());
    goOn = ShowNotice();
    if (!goOn) ReportPoint(new FixedClose(1));
  }
  if (goOn) {
    const std::wstring copied = RunMainWindow();
    if (!copied.empty()) {
      // The copy takes the instance mutex as it starts.
      instanceMutex.reset();
      StartCopiedProgram(nullptr, copied);
    }
  }

  // The sender gets up to 10 s for what is queued, FixedClose among it.
  CFixedPoint::StopAtProgramEnd();
  CoUninitialize();
  if (param->m_console && !param->m_bFromUsbOrSystemDrive) std::system("pause");
  param.reset();
  // The singletons go in this order: the engine (its tasks stopped, their partial files kept, the
  // engine unloaded), the statistics sender, the parameters.
  CThunder::ReleaseInstance();
  CFixedPoint::ReleaseInstance();
  CGlobalParam::ReleaseInstance();
  instanceMutex.reset();
  return 0;
}
