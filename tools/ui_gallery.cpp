// ui_gallery: opens the image lists' and the download step's windows in their states and saves
// a picture of each (PNG) into a folder, for looking at them. Run by scripts/gallery-screenshots.sh.
//   ui_gallery.exe <folder>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "duilib/UIlib.h"
#include "engine/records.h"
#include "tools/png_file.h"
#include "core/global_param.h"
#include "engine/install_session.h"
#include "ui/check_page.h"
#include "ui/db_task.h"
#include "ui/download_page.h"
#include "ui/msg_box.h"
#include "ui/os_list.h"
#include "ui/reselect_box.h"
#include "ui/select_os_page.h"

using namespace DuiLib;

namespace {

std::wstring g_folder;

void Pump(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

// Saves what the screen shows of a window (with what lies over it, such as a box and its mask).
void Snap(HWND window, const wchar_t* name) {
  Pump(300);
  RECT rc;
  GetWindowRect(window, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(dc, bmp);
  BitBlt(dc, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
  SelectObject(dc, old);
  {
    Gdiplus::Bitmap bitmap(bmp, nullptr);
    const std::wstring path = g_folder + L"\\" + name + L".png";
    if (!SaveBitmapAsPng(bitmap, path)) fwprintf(stderr, L"cannot save %ls\n", path.c_str());
    else wprintf(L"%ls\n", path.c_str());
  }
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

// A window with a skin given as text and the program's own controls.
class HostWnd : public WindowImplBase {
 public:
  explicit HostWnd(std::wstring skin) : m_skin(std::move(skin)) {}
  const wchar_t* GetWindowClassName() const override { return L"UiGallery"; }
  CDuiString GetSkinFile() override { return CDuiString(m_skin.c_str()); }
  CControlUI* CreateControl(const wchar_t* cls) override {
    if (_wcsicmp(cls, L"OsList") == 0) return new COsListUI;
    if (wcscmp(cls, L"DbTask") == 0) return new CDbTaskUI(L"C:\\Ko_Relm\\gho-relm\\");
    return nullptr;
  }
  std::wstring m_skin;
};

// The main window's skin with its real pages (the embedded browser left out).
class FrameHost : public WindowImplBase {
 public:
  const wchar_t* GetWindowClassName() const override { return L"UiGalleryFrame"; }
  CDuiString GetSkinFile() override { return CDuiString(L"skin\\Frame.xml"); }
  CControlUI* CreateControl(const wchar_t* cls) override {
    if (_wcsicmp(cls, L"OsList") == 0) return new COsListUI;
    if (wcscmp(cls, L"DbTask") == 0) return new CDbTaskUI(L"C:\\Ko_Relm\\gho-relm\\");
    if (_wcsicmp(cls, L"WebBrowserEx") == 0) return new CControlUI;
    return nullptr;
  }
};

// Runs `ask` (which opens a box over the window) and saves a picture once the box shows, then
// closes the box.
HWND g_snapWindow;
const wchar_t* g_snapName;

void CALLBACK SnapShownBox(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  Snap(g_snapWindow, g_snapName);
  if (HWND box = FindWindowW(L"XMLWnd", kBoxCaption)) PostMessageW(box, WM_CLOSE, 0, 0);
  // The system's message box of the check step.
  if (HWND box = FindWindowW(L"#32770", L"提示")) PostMessageW(box, WM_COMMAND, IDOK, 0);
}

void SnapBox(HWND window, const wchar_t* name, const std::function<void()>& ask) {
  g_snapWindow = window;
  g_snapName = name;
  SetTimer(nullptr, 0, 600, SnapShownBox);
  ask();
}

DownloadTaskRecord* Record(DownloadTaskList& list, const wchar_t* name, const wchar_t* time, int64_t size, int state) {
  auto* r = new DownloadTaskRecord(name, time, L"x.gho", size, L"http://h/x.gho", 64);
  r->state = state;
  list.push_back(r);
  return r;
}

void MainWindowPictures() {
  DownloadTaskList images;
  Record(images, L"Win10 64位 专业版", L"2024-05-01", 5368709120LL, DownloadTaskRecord::kRecommended);
  Record(images, L"Win10 32位 家庭版", L"2024-04-11", 3758096384LL, DownloadTaskRecord::kNothing);
  Record(images, L"Win7 64位 旗舰版", L"2023-12-20", 4294967296LL, DownloadTaskRecord::kPresent);
  Record(images, L"Win11 64位 专业版", L"2024-06-02", 6442450944LL, DownloadTaskRecord::kNothing);
  PeComponentInfo pe;
  CInstallSession session(&images, &pe);
  FrameHost frame;
  frame.Create(nullptr, L"Vardelo", WS_POPUP | WS_VISIBLE, 0, 20, 20, 900, 600);
  HWND hwnd = frame.GetHWND();
  CPaintManagerUI& pm = frame.GetPaintManager();
  auto* tab = static_cast<CTabLayoutUI*>(pm.FindControl(L"tabRS"));
  CSelectOsPage choice(nullptr, &hwnd, &pm, &session);
  choice.FindControls();
  tab->SelectItem(1);
  choice.FillOsList(images);
  pm.UpdateLayout();
  auto* list = static_cast<COsListUI*>(pm.FindControl(L"oslist"));
  // the mouse over the third row: hot, while the first is selected
  const RECT third = list->GetItemAt(2)->GetPos();
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(300, (third.top + third.bottom) / 2));
  Snap(hwnd, L"choice-page");
  SnapBox(hwnd, L"choice-bios-box", [&] { choice.AskBiosUnlock(); });
  SnapBox(hwnd, L"choice-low-space-box", [&] { choice.ShowLowDiskSpace(); });
  {
    DownloadTaskList many;
    for (int i = 0; i < 1000; ++i)
      Record(many, (L"Win10 64位 专业版 第" + std::to_wstring(i) + L"版").c_str(), L"2022-01-01",
             (int64_t(4) << 30) + i, i % 7 == 3 ? DownloadTaskRecord::kPresent : DownloadTaskRecord::kNothing);
    choice.FillOsList(many);
    list->SelectItem(500);
    Snap(hwnd, L"choice-many-scrolled");
    DownloadTaskList none;
    choice.FillOsList(none);
    Snap(hwnd, L"choice-empty");
  }

  CDownloadPage download(nullptr, &hwnd, &pm, &session);
  download.FindControls();
  tab->SelectItem(2);
  Snap(hwnd, L"download-before-start");  // the empty task the page shows until a download begins
  download.SetDownloadName(L"Win10 64位 专业版");
  download.SetTotalSize(5368709120LL + 3 * 1048576);
  download.SetProgressRange(100);
  download.SetProgressValue(37);
  download.SetPercent(37.52f);
  download.SetSpeed(3355443);
  Snap(hwnd, L"download-running");
  download.SetDownButtonState(true);
  download.SetSpeed(0);
  Snap(hwnd, L"download-paused");
  download.SetDownButtonState(false);
  // The backup, as the controller and its worker tell the page.
  download.ShowBackupProgress(L"D:\\Vardelo备份\\");
  download.SetBackupLabel(L"正在统计...");  // while the worker lists the folders
  Snap(hwnd, L"download-backup-listing");
  download.SetBackupProgress(64, 100);
  Snap(hwnd, L"download-with-backup");
  // Its end with files or folders it could not back up.
  download.SetBackupProgress(100, 100);
  download.SetBackupLabel(L"有2个文件未能备份，见“未备份的文件 (2).txt”");  // the longest form
  Snap(hwnd, L"download-backup-incomplete");
  download.SetProgressValue(100);
  download.SetPercent(100.0f);
  download.SetBackupProgress(100, 100);
  download.SetBackupLabel(L"备份成功！");
  download.EnableInstall(true);
  download.ArmInstallCountdown();
  Pump(200);
  download.OnCountdown();
  download.OnCountdown();
  Snap(hwnd, L"download-complete-countdown");
  KillTimer(hwnd, CDownloadPage::kCountdownTimer);
  download.EnableInstall(false);
  download.SetInstallButtonText(L"等待安装...");
  Snap(hwnd, L"download-waiting-install");
  SnapBox(hwnd, L"download-failed-box", [&] {
    download.ShowDownloadFailed(L"镜像下载失败，请检查网络后重试！");
    Pump(1500);
  });
  SnapBox(hwnd, L"install-failed-box", [&] { download.ShowInstallFailed(); });
  SnapBox(hwnd, L"install-image-gone-box", [&] {
    download.ShowDownloadFailed(L"重装失败，镜像文件已不存在或不完整，请重新选择系统下载！");
    Pump(1500);
  });
  SnapBox(hwnd, L"install-boot-not-restored-box", [&] {
    download.ShowBootNotRestored(L"C:\\VardeloBoot\\bootmgfw-original.efi");  // posted, as ShowRebootFailed
    Pump(1500);
  });
  SnapBox(hwnd, L"install-boot-not-restored-nothing-kept-box", [&] {
    download.ShowBootNotRestored(L"");
    Pump(1500);
  });
  SnapBox(hwnd, L"install-remove-usb-box", [&] { download.AskRemoveUsb(); });
  SnapBox(hwnd, L"install-no-room-box", [&] { download.ShowNoRoomForImage(); });
  SnapBox(hwnd, L"install-backup-incomplete-box",
          [&] { download.AskInstallDespiteBackup(2, L"D:\\Vardelo备份\\未备份的文件 (2).txt"); });
  SnapBox(hwnd, L"install-reboot-failed-box", [&] {
    download.ShowRebootFailed();  // posted: shows once the window's thread runs its queue
    Pump(1500);
  });

  // A backup the controller refuses after "btnSelectOsNext": its message over the download step,
  // then the check step, where the folder is chosen again.
  {
    CCheckPage check(nullptr, &hwnd, &pm, &session);
    SnapBox(hwnd, L"backup-refused-box", [&] {
      check.ShowBackupFolderRefused(L"备份目录在将要重装系统的磁盘上，重装时会被清除，请选择其他磁盘上的备份目录！");
    });
    tab->SelectItem(0);
    Snap(hwnd, L"backup-refused-check-step");
  }
  DestroyWindow(hwnd);
  Pump(100);
}

const wchar_t* const kRowsSkin =
    L"<Window size=\"480,260\"><Font id=\"0\" name=\"微软雅黑\" size=\"12\" default=\"true\" />"
    L"<Font id=\"1\" name=\"微软雅黑\" size=\"13\" /><VerticalLayout bkcolor=\"#FFFFFFFF\">"
    L"<List name=\"tasks\" itemhotbkcolor=\"#FFF2FBF6\" /></VerticalLayout></Window>";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: ui_gallery <folder>\n");
    return 2;
  }
  g_folder = argv[1];
  CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  CPaintManagerUI::SetResourcePath((std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\").c_str());
  CRenderEngine::StartGdiplus();
  MainWindowPictures();

  // The download boxes' task rows: waiting, part-way with a cancel button, finished.
  {
    HostWnd host(kRowsSkin);
    host.Create(nullptr, L"任务列表", WS_POPUP | WS_VISIBLE, 0, 40, 40, 480, 260);
    auto* list = static_cast<CListUI*>(host.GetPaintManager().FindControl(L"tasks"));
    auto* waiting = new CDlListItem(L"维护PE_2020.iso", 312475648, nullptr, false);
    auto* running = new CDlListItem(L"Win10 64位 专业版", int64_t(5) << 30, nullptr, true);
    auto* done = new CDlListItem(L"Win7 64位 旗舰版", 3221225472LL, nullptr, false);
    list->Add(waiting);
    list->Add(running);
    list->Add(done);
    running->GetProgress()->SetValue(37);
    running->SetSpeed(3355443);
    running->SetProgressText(37.6f);
    done->GetProgress()->SetValue(100);
    done->SetSpeed(0);
    done->SetProgressText(100.0f);
    Snap(host.GetHWND(), L"dl-rows");
    DestroyWindow(host.GetHWND());
  }

  // The re-select box: the chosen image downloading, one complete, the others "- -" (one of them
  // with a download saved by an earlier run would need the engine: shown by the program's run).
  {
    DownloadTaskList images;
    const wchar_t* names[] = {L"Win10 64位 专业版", L"Win7 64位 旗舰版", L"Win11 64位 专业版", L"Win10 32位 家庭版"};
    int i = 0;
    for (const wchar_t* name : names) {
      auto* r = new DownloadTaskRecord(name, L"2024-05-01", L"x.gho", (int64_t(3) << 30) + (int64_t(i) << 28),
                                       L"http://h/x.gho", 64);
      r->state = i == 1 ? DownloadTaskRecord::kPresent : DownloadTaskRecord::kNothing;
      images.push_back(r);
      ++i;
    }
    CReSelectOSBox box(nullptr, &images);
    box.Create(nullptr, kBoxCaption, WS_POPUP | WS_VISIBLE, 0, 60, 60, 500, 420);
    auto* list = static_cast<COsListUI*>(box.GetPaintManager().FindControl(L"oslist"));
    auto* row = static_cast<COsListItem2*>(list->GetItemAt(0)->GetInterface(L"OsListItem"));
    row->SetStatus(DownloadTaskRecord::kDownloading);
    row->SetProgress(42);
    list->SelectItem(0);
    Snap(box.GetHWND(), L"reselect-box");
    DestroyWindow(box.GetHWND());
  }

  // The hot-key box, each tab.
  {
    CHotKeyBox box;
    box.Create(nullptr, kBoxCaption, WS_POPUP | WS_VISIBLE, 0, 60, 60, 460, 400);
    const wchar_t* tabs[] = {L"optZZ", L"optBJB", L"optTS"};
    for (const wchar_t* tab : tabs) {
      static_cast<COptionUI*>(box.GetPaintManager().FindControl(tab))->Selected(true);
      Snap(box.GetHWND(), (std::wstring(L"hotkey-") + tab).c_str());
    }
    DestroyWindow(box.GetHWND());
  }
  Pump(100);
  return 0;
}
