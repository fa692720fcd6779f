// Runs one stick job the way the USB maker's workers do, against the stick
// world named on the command line (through the fake machine) and the fake
// tools in "tool" and "simu" beside it. The tests copy it into a fresh
// program folder and read what it prints.
//
//   stick_driver <world> <job> <letter> [--target <window>] [--limit <ms>] [--pe <WinPE ISO>]
//                [--notices 1]
//   jobs: make, restore, convert, write, isotool, bootice, simulate,
//         worker (the whole make through the controller and the make worker,
//         the stick of <letter> chosen on a stand-in page, the WinPE ISO
//         "PE\x64pe.iso" beside the driver),
//         abandon (as worker, with a make step that runs Gdisk through cmd
//         and the make abandoned as a box does once the step has begun),
//         initialise (the format box's initialise through the controller and
//         the format worker, on the stick of <letter> chosen on the page)
//   --notices: the window that stands for the main window is the world's
//         notify window, and refreshes the stick list at each volume notice
//         and device-node change as the main window does
//
// It prints the debug lines of the steps, then "refusal <reason>" (StickRefusal) and
// "result <value>". A world
// that names an event gets a watcher: setting the event cancels the job.
// The controller's jobs also print each message their window got, in the
// order it handled them, as "message <name> <wParam>", and the list's rows
// after each refresh as "rows <text>|<text>...".
#include <windows.h>

#include <dbt.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <thread>

#include "core/disks.h"
#include "core/files.h"
#include "core/global_param.h"
#include "core/handle.h"
#include "core/text.h"
#include "core/window_messages.h"
#include "engine/boot_prep.h"
#include "engine/install_session.h"
#include "stats/sender.h"
#include "tests/support/fake_machine.h"
#include "tests/support/message_window.h"
#include "tests/usbmaker/fake_udisk_page.h"
#include "usbmaker/boot_files.h"
#include "usbmaker/stick_partition.h"
#include "usbmaker/stick_tools.h"
#include "usbmaker/test_boot.h"
#include "usbmaker/tool_windows.h"
#include "usbmaker/udisk_session.h"
#include "usbmaker/umake_thread.h"
#include "usbmaker/usb_cancel.h"

namespace {

const char* MessageName(UINT message) {
  switch (message) {
    case WM_UMAKE_FORMATTED: return "formatted";
    case WM_UMAKE_PARTITIONED: return "partitioned";
    case WM_UMAKE_PE_WRITTEN: return "written";
    case WM_UMAKE_RESULT: return "result";
    case WM_UMAKE_COPY_BEGIN: return "copy-begin";
    case WM_UMAKE_COPY_PROGRESS: return "copy-progress";
    case WM_UMAKE_COPY_FILE: return "copy-file";
    case WM_FORMAT_RESULT: return "format-result";
    default: return nullptr;
  }
}

enum class ControllerJob { kMake, kAbandon, kInitialise };

void PrintLine(const std::string& line) {
  // One write, so that the worker's debug lines cannot come between its parts.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void PrintRows(const FakeUDiskPage& page) {
  std::wstring rows;
  for (const FakeUDiskPage::Row& row : page.rows) rows += (rows.empty() ? L"" : L"|") + row.text;
  PrintLine("rows " + WideToAnsi(rows) + "\n");
}

// The world's notices go to `window` from now on.
void NotifyWindow(const std::wstring& world, HWND window) {
  stick_world::Lock lock;
  stick_world::World w;
  stick_world::Load(world, &w);
  w.notify = reinterpret_cast<uintptr_t>(window);
  stick_world::Save(world, w);
}

// The page's part with the stick of `letter` chosen: "btnMakeUDisk" with the WinPE component
// present and the make box's part, the worker started with its progress and result sent to a window
// of this thread; or the format box's initialise, its result sent to that window. The job's result
// (1 or 0), or a negative number when the job never got under way.
long RunThroughController(const std::wstring& world, wchar_t letter, ControllerJob job, bool notices) {
  g_bPointSend = false;
  g_bPointPrint = false;
  InstallEnvironment env;
  env.params = std::make_shared<CGlobalParam>(GetExeDirString());
  env.sender = std::make_shared<CFixedPoint>(L"");
  env.sender->Start();
  PeComponentInfo pe;
  pe.sFileName = L"x64pe.iso";
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW((env.params->m_sPeFolder + pe.sFileName).c_str(), GetFileExInfoStandard, &data))
    pe.nFileSize = data.nFileSizeLow;
  DownloadTaskList images;
  CInstallSession install(&images, &pe, env);
  UDiskEnvironment usbEnv;
  UniqueHandle stepBegun(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (job == ControllerJob::kAbandon) {
    const HANDLE begun = stepBegun.get();
    usbEnv.makeUsb = [begun](const UsbStickChoice& stick, std::atomic<HWND>*) {
      SetEvent(begun);
      return RunStickCommand(StickRun::kWipe, L"cmd", StickToolFolder().c_str(), L"/c Gdisk.exe %d /del /all",
                             {stick.diskNumber})
                 ? 1
                 : 0;
    };
  }
  CUDiskSession usb(&images, &pe, &install, env, usbEnv);
  FakeUDiskPage page;

  // The main window and the job's box in one: it prints what it gets, and refreshes the list at
  // each volume notice.
  MessageWindow box(job == ControllerJob::kInitialise ? WM_FORMAT_RESULT : WM_UMAKE_RESULT);
  long formatResult = -107;
  box.WatchAll([&](UINT message, WPARAM wParam) {
    if (const char* name = MessageName(message))
      PrintLine(std::string("message ") + name + " " + std::to_string(wParam) + "\n");
    if (message == WM_FORMAT_RESULT) formatResult = static_cast<long>(wParam);
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE || wParam == DBT_DEVNODES_CHANGED)) {
      usb.RefreshUsbList();
      PrintRows(page);
    }
  });
  const HWND window = box.get();
  page.session = &usb;
  page.mainWindow = window;
  usb.SetPage(&page);
  usb.RefreshUsbList();
  for (const FakeUDiskPage::Row& row : page.rows)
    if (!row.text.empty() && towupper(row.text[0]) == letter) page.SelectRowByKey(row.key);
  if (!usb.GetSelected() || towupper(usb.GetSelected()->root[0]) != letter) return -102;
  if (notices) NotifyWindow(world, window);

  if (job == ControllerJob::kInitialise) {
    // The question box is modal: the main window gets no selection meanwhile.
    page.mainEnabled = false;
    if (!usb.StartFormat(true, false, usb.KeyOf(usb.GetSelected()), window)) return -104;
    const bool resultCame = box.Pump(100000);
    usb.SetPage(nullptr);
    return resultCame ? formatResult : -105;
  }
  if (!usb.StartMake() || page.Count(L"ShowMakeBox") != 1) return -103;
  page.mainEnabled = false;
  usb.openMakeBox = window;
  if (!usb.StartMakeThread()) return -104;
  if (job == ControllerJob::kAbandon) {
    if (WaitForSingleObject(stepBegun.get(), 30000) != WAIT_OBJECT_0) return -106;
    Sleep(1000);  // the tool starts
    usb.AbandonMake();
    usb.SetPage(nullptr);
    return 0;
  }

  const bool resultCame = box.Pump(100000);
  // What was posted before the result came.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  usb.SetPage(nullptr);
  return resultCame ? (usb.makeResult ? 1 : 0) : -105;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fputs("usage: stick_driver <world> <job> <letter> [options]\n", stderr);
    return 2;
  }
  const std::wstring world = argv[1];
  const std::wstring job = argv[2];
  const wchar_t letter = static_cast<wchar_t>(std::towupper(argv[3][0]));
  std::atomic<HWND> target{nullptr};
  bool notices = false;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::wstring option = argv[i];
    if (option == L"--target") target = reinterpret_cast<HWND>(static_cast<uintptr_t>(_wtoi64(argv[i + 1])));
    if (option == L"--limit") SetStickRunLimit(static_cast<DWORD>(_wtoi(argv[i + 1])));
    if (option == L"--pe") InitImagePaths(argv[i + 1]);
    if (option == L"--notices") notices = _wtoi(argv[i + 1]) != 0;
  }
  SetEnvironmentVariableW(L"VARDELO_STICK_WORLD", world.c_str());
  FakeMachine machine;
  machine.FollowWorld(world);

  stick_world::World described;
  stick_world::Load(world, &described);
  HANDLE cancel = described.event.empty() ? nullptr : CreateEventW(nullptr, TRUE, FALSE, described.event.c_str());
  std::thread watcher;
  if (cancel)
    watcher = std::thread([cancel] {
      if (WaitForSingleObject(cancel, INFINITE) == WAIT_OBJECT_0) g_usbCancel.Set();
    });

  long result = -100;
  if (job == L"worker" || job == L"abandon" || job == L"initialise") {
    const ControllerJob which = job == L"worker"    ? ControllerJob::kMake
                                : job == L"abandon" ? ControllerJob::kAbandon
                                                    : ControllerJob::kInitialise;
    result = RunThroughController(world, letter, which, notices);
  } else {
    UsbStickChoice stick;
    if (!ChooseUsbStick(letter, stick)) {
      std::puts("no stick");
      result = -101;
    } else if (job == L"make") {
      result = MakeUsb(stick, &target);
    } else if (job == L"restore") {
      result = RestoreUsb(stick);
    } else if (job == L"convert") {
      result = ConvertToNtfs(stick);
    } else if (job == L"write") {
      result = WriteUsb(stick);
    } else if (job == L"isotool") {
      result = WriteImageWithIsoTool(stick);
    } else if (job == L"bootice") {
      result = EditUsbBcdWithBootice(stick, letter);
    } else if (job == L"simulate") {
      SimulateBoot(stick);
      result = 0;
    }
  }
  // Why the job refused to write, for the box that reports its failure (0: no reason given).
  std::printf("refusal %d\n", static_cast<int>(LastStickRefusal()));
  std::printf("result %ld\n", result);
  std::fflush(stdout);
  if (cancel) {
    SetEvent(cancel);
    watcher.join();
    CloseHandle(cancel);
  }
  return 0;
}
