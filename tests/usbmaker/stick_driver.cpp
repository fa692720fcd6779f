// Runs one stick job the way the USB maker's workers do, against the stick
// world named on the command line (through the fake machine) and the fake
// tools in "tool" and "simu" beside it. The tests copy it into a fresh
// program folder and read what it prints.
//
//   stick_driver <world> <job> <letter> [--target <window>] [--limit <ms>] [--pe <WinPE ISO>]
//   jobs: make, restore, convert, write, isotool, bootice, simulate, kill
//
// It prints the debug lines of the steps, then "result <value>". A world
// that names an event gets a watcher: setting the event cancels the job.
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <thread>

#include "core/disks.h"
#include "engine/boot_prep.h"
#include "tests/support/fake_machine.h"
#include "usbmaker/boot_files.h"
#include "usbmaker/stick_partition.h"
#include "usbmaker/stick_tools.h"
#include "usbmaker/test_boot.h"
#include "usbmaker/tool_windows.h"
#include "usbmaker/usb_cancel.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fputs("usage: stick_driver <world> <job> <letter> [options]\n", stderr);
    return 2;
  }
  const std::wstring world = argv[1];
  const std::wstring job = argv[2];
  const wchar_t letter = static_cast<wchar_t>(std::towupper(argv[3][0]));
  std::atomic<HWND> target{nullptr};
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::wstring option = argv[i];
    if (option == L"--target") target = reinterpret_cast<HWND>(static_cast<uintptr_t>(_wtoi64(argv[i + 1])));
    if (option == L"--limit") SetStickRunLimit(static_cast<DWORD>(_wtoi(argv[i + 1])));
    if (option == L"--pe") InitImagePaths(argv[i + 1]);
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
  if (job == L"kill") {
    KillHelperTools();
    result = 0;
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
  std::printf("result %ld\n", result);
  std::fflush(stdout);
  if (cancel) {
    SetEvent(cancel);
    watcher.join();
    CloseHandle(cancel);
  }
  return 0;
}
