// The real program over a described machine. Under Wine the shipped Vardelo.exe sees no USB
// disk, so the tests link the program's own objects again with one object of theirs
// (described_machine.cpp, target vardelo_described): before the entry runs, it puts the stick
// world named in VARDELO_STICK_WORLD in place of the machine's drives, disks and volumes. The
// program lists the world's sticks, and the fake stick tools' changes show in it.
//
// StickProgramTest gives each test a program folder of its own on the scratch data drive D:
// (neither the system drive nor a stick, so the program shows its notice and runs there; never
// Z:, the host's root) with:
//   - Vardelo.exe (the described program), DuiLib.dll, xldl.dll and the skin;
//   - the fake stick tools (tools/fake_stick) in tool\ and simu\, and format, convert and chkdsk
//     first on the program's PATH; they log every run (rig.Calls()) and change the world;
//   - a stick world (rig.world()) of the system disk 0 on C: and one stick, disk 2 of 7600 MiB
//     labelled "KINGSTON" on E:; the stick_letters fixture links E:, F: and G: to scratch
//     folders (StickFolder), the only letters a stick may be described on;
//   - config.ini: the `local` catalogue of the test server (its WinPE component and small
//     images, served by the server's /files) on a channel of the test's own, and statistics to
//     the test's own recorder (stats).
//
// Using it from another test file:
//   tests/ui/CMakeLists.txt: a gtest with SERVER, FIXTURE stick_letters, LOCK stick_letters
//   vardelo_instance_mutex (the stick folders, and the program's machine-wide instance mutex),
//   depending on vardelo_described, the stick fakes and uidriver, like stick_program_tests.
//
//   class MyTest : public StickProgramTest {};
//   TEST_F(MyTest, ...) {
//     rig.world().disks.push_back(StickRig::Stick(3, L'F', 3800));  // change the world first,
//     catalogue("pe=rate%3D200000");                                  // slow WinPE downloads...
//     Program& program = Start();         // saves the world, runs the program over it
//     WindowState main;
//     HWND frame = OpenUsbPage(program, main);  // past the notice and the check, USB page shown
//     UsbRows(main)                        // the stick rows as the page shows them
//     program.Click(L"Vardelo", L"btnMakeUDisk");  // drive it with uidriver...
//     HWND box = program.Wait(L"XMLWnd", L"Vardelo弹窗");  // ...and the probe (ReadWindowState)
//     Unplug(program, 2);                  // the stick gone, WM_DEVICECHANGE posted
//     rig.Calls(); rig.Now(); stats.WaitForReports(n);  // what the tools, the world, the recorder saw
//   }
// Keep each run short: every case starts a program and passes its notice (a few seconds). The
// WinPE component the `local` catalogue serves is bytes of the test server, not an archive of the
// fake tools (rig.PeIso() is one).
// The changes of the tools are in the world's file (rig.Now()); rig.SaveWorld() writes the world
// as described in the test over them.
#pragma once

#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "tests/stats/stats_server.h"
#include "tests/support/test_server.h"
#include "tests/support/ui_state.h"
#include "tests/ui/program_run.h"
#include "tests/ui/usb_rows.h"
#include "tests/usbmaker/stick_rig.h"

// Every drive the call's arguments name: letters ("E:", but not a switch such as "/v:efi"), BIOS
// disks ("(hd2)"), physical drives.
inline std::vector<std::wstring> DrivesNamed(const FakeToolCall& call) {
  std::vector<std::wstring> named;
  const std::wstring& a = call.args;
  for (size_t i = 1; i < a.size(); ++i)
    if (a[i] == L':' && std::iswalpha(a[i - 1]) && (i < 2 || (!std::iswalnum(a[i - 2]) && a[i - 2] != L'/')))
      named.push_back(std::wstring(1, static_cast<wchar_t>(std::towupper(a[i - 1]))) + L":");
  for (size_t at = a.find(L"(hd"); at != std::wstring::npos; at = a.find(L"(hd", at + 1))
    named.push_back(L"(hd" + std::to_wstring(_wtoi(a.c_str() + at + 3)) + L")");
  for (size_t at = a.find(L"PhysicalDrive"); at != std::wstring::npos; at = a.find(L"PhysicalDrive", at + 1))
    named.push_back(L"PhysicalDrive" + std::to_wstring(_wtoi(a.c_str() + at + 13)));
  // Gdisk names the disk by its own number, the first argument; a listing alone (no switch), which
  // the jobs run of every disk before they wipe one, acts on none.
  if (_wcsicmp(call.name.c_str(), L"Gdisk.exe") == 0 && a.find(L'/') != std::wstring::npos)
    named.push_back(L"gdisk " + std::to_wstring(_wtoi(a.c_str())));
  return named;
}

class StickProgramTest : public ::testing::Test {
 protected:
  StickProgramTest() : rig(kScratchDataDrive), channel(testserver::UniqueName("USB")) {}

  void SetUp() override {
    ASSERT_FALSE(testserver::Address().empty()) << "the test server is not up";
    InstallProgram(rig.program(), true, TestProgramFolder() + L"\\vardelo_described.exe");
    WriteProgramConfig(rig.program(), stats.Host(), "", "[config]\r\nchannel=" + channel + "\r\n");
    catalogue();
  }

  // The test server's `local` catalogue for this test's channel; `options` are added to the
  // query (e.g. "pe=rate%3D200000": the WinPE component served slowly).
  void catalogue(const std::string& options = "") {
    const std::string query = "/__test/catalogue?channel=" + channel + "&kind=local" + (options.empty() ? "" : "&") +
                              options;
    ASSERT_EQ(testserver::Post(query).status, 200) << query;
  }

  // Saves the world and runs the described program over it.
  Program& Start() {
    rig.SaveWorld();
    program.reset(new Program(rig.program() + L"\\Vardelo.exe", rig.program(), rig.Environment()));
    EXPECT_TRUE(program->Started());
    return *program;
  }

  // Past the notice and the check, then on the USB page: the main window (null when it did not
  // get there) and its state.
  HWND OpenUsbPage(Program& p, WindowState& main) {
    HWND frame = p.WaitForCheckedMainWindow(main);
    if (!frame || p.Click(L"Vardelo", L"optUDiskTool").exitCode != 0) return nullptr;
    if (!p.WaitForState(frame, [](const WindowState& s) { return s.Find(L"tabUI")->value == L"1"; }, main))
      return nullptr;
    return frame;
  }

  // Tells the program that a device came or went, as Windows does.
  static DriverRun DeviceChanged(const Program& p, bool arrived) {
    return p.Post(L"Vardelo", WM_DEVICECHANGE, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, 0);
  }
  // The stick of disk `number` taken out of the world, then the device change.
  DriverRun Unplug(const Program& p, uint32_t number) {
    auto& disks = rig.world().disks;
    for (auto it = disks.begin(); it != disks.end(); ++it)
      if (it->number == number) {
        disks.erase(it);
        break;
      }
    rig.SaveWorld();
    return DeviceChanged(p, false);
  }

  StickRig rig;
  statsserver::Session stats;
  const std::string channel;
  std::unique_ptr<Program> program;  // ends before the rig's folder goes
};
