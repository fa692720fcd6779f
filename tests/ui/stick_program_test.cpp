// The real program over a described machine: the USB page and its stick jobs with the fake
// stick tools (see stick_program.h).
#include "tests/ui/stick_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "tests/support/screen_capture.h"

namespace {

class StickProgramRunTest : public StickProgramTest {
 protected:
  // The statistics events reported so far, as "step key=value", once `count` with one of `keys`
  // are there.
  std::vector<std::string> Events(size_t count, const std::vector<std::string>& keys) {
    std::vector<std::string> events;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 15000; Sleep(100)) {
      events.clear();
      for (const statsserver::Report& r : stats.Read().reports)
        for (const std::string& key : keys)
          if (r.Value(key) != "<missing>") events.push_back(r.Value("step") + " " + key + "=" + r.Value(key));
      if (events.size() >= count) break;
    }
    return events;
  }

  // A stick job from its button: the question (its text kept), "btn1", then the result page
  // (its text kept) closed with "btnOk".
  void RunJob(const wchar_t* button, std::wstring& question, std::wstring& outcome) {
    ASSERT_EQ(program->Click(L"Vardelo", button).exitCode, 0u);
    HWND box = WaitForBoxShowing(program->Pid(), L"reText");
    ASSERT_NE(box, nullptr);
    WindowState state;
    ASSERT_TRUE(ReadWindowState(box, state));
    question = state.Find(L"reText")->text;
    ASSERT_EQ(program->Click(L"Vardelo弹窗", L"btn1").exitCode, 0u);
    ASSERT_TRUE(program->WaitForState(box, [](const WindowState& s) { return s.Find(L"tab")->value == L"2"; }, state,
                                      60000));
    outcome = state.Find(L"labText1")->text;
    ASSERT_EQ(program->Click(L"Vardelo弹窗", L"btnOk").exitCode, 0u);
    ASSERT_TRUE(PumpUntil([box] { return !IsWindow(box); }, 10000));
  }
};

TEST_F(StickProgramRunTest, TheUsbPageListsTheSticksAndRunsTheJobsOnTheChosenOneAlone) {
  // A second stick the jobs must not touch.
  rig.world().disks.push_back(StickRig::Stick(4, L'G', 3800));
  rig.world().disks.back().serial = L"BB4";
  Start();
  WindowState main;
  ASSERT_NE(OpenUsbPage(*program, main), nullptr);
  const std::vector<UsbRowSeen> rows = UsbRows(main);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, L"E:(hd2) KINGSTON");
  EXPECT_EQ(rows[0].size, L" 7.42G");
  EXPECT_TRUE(rows[0].selected);
  EXPECT_EQ(rows[1].name, L"G:(hd4) KINGSTON");
  EXPECT_FALSE(rows[1].selected);
  SaveScreenshot(L"usb-program-page");

  // The boot hot keys, from the page.
  ASSERT_EQ(program->Click(L"Vardelo", L"btnKeySearch").exitCode, 0u);
  HWND hotKeys = WaitForBoxShowing(program->Pid(), L"optBJB");
  ASSERT_NE(hotKeys, nullptr);
  SaveScreenshot(L"usb-program-hotkeys");
  ASSERT_EQ(program->Click(L"Vardelo弹窗", L"closebtn").exitCode, 0u);
  ASSERT_TRUE(PumpUntil([hotKeys] { return !IsWindow(hotKeys); }, 10000));

  // Converted to NTFS (the stick is FAT32), then initialised.
  std::wstring question, outcome;
  ASSERT_NO_FATAL_FAILURE(RunJob(L"btnFormat", question, outcome));
  EXPECT_EQ(question, L"您确定要将U盘（E:(hd2) KINGSTON）转化为NTFS格式吗?");
  EXPECT_EQ(outcome, L"NTFS格式转化成功");
  std::vector<FakeToolCall> calls = rig.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, L"format.exe");
  EXPECT_EQ(rig.Now().FindDisk(2)->parts[0].fs, L"NTFS");

  ASSERT_NO_FATAL_FAILURE(RunJob(L"btnInit", question, outcome));
  EXPECT_EQ(question, L"本次操作将会永久删除 E:(hd2) KINGSTON 盘上的所有数据，且不能恢复，您是否继续执行该操作?");
  EXPECT_EQ(outcome, L"初始化成功");
  stick_world::World after = rig.Now();
  EXPECT_EQ(after.FindDisk(2)->fbFormats, 1);
  EXPECT_EQ(after.FindDisk(4)->fbFormats, 0);
  EXPECT_EQ(after.FindDisk(4)->parts[0].fs, L"FAT32");

  // Test boot of the chosen stick: the emulator in simu\ on its physical drive, not waited for.
  ASSERT_EQ(program->Click(L"Vardelo", L"btnSimulat").exitCode, 0u);
  for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(100)) {
    calls = rig.Calls();
    if (!calls.empty() && calls.back().name == L"qemu.exe") break;
  }
  ASSERT_FALSE(calls.empty());
  const FakeToolCall& qemu = calls.back();
  EXPECT_EQ(qemu.name, L"qemu.exe");
  EXPECT_EQ(qemu.args, L"-L . -m 512 -boot c -hda //./PhysicalDrive2 -std-vga -snapshot");
  EXPECT_EQ(_wcsicmp(qemu.folder.c_str(), (rig.program() + L"\\simu").c_str()), 0);

  // Another stick on E: since the list was made, and no device change told: the job refuses it
  // and runs no tool.
  stick_world::World swapped = rig.Now();
  swapped.FindDisk(2)->serial = L"CC9";
  stick_world::Save(rig.WorldPath(), swapped);
  const size_t before = rig.Calls().size();
  ASSERT_NO_FATAL_FAILURE(RunJob(L"btnInit", question, outcome));
  EXPECT_EQ(outcome, L"初始化失败");
  EXPECT_EQ(rig.Calls().size(), before);

  // Every tool run named the chosen stick and nothing else.
  const std::vector<std::wstring> allowed = {L"E:", L"(hd2)", L"PhysicalDrive2", L"gdisk 3"};
  ASSERT_GE(calls.size(), 4u);
  for (const FakeToolCall& call : calls)
    for (const std::wstring& drive : DrivesNamed(call))
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), drive), allowed.end())
          << fake_tool::ToCodePage(CP_UTF8, call.name + L" " + call.args);

  // The statistics: each question answered yes and each job's outcome.
  EXPECT_EQ(Events(6, {"u_ntfs", "u_ntfs_succed", "u_initialization", "u_initialization_succed"}),
            std::vector<std::string>({"2101 u_ntfs=1", "2102 u_ntfs_succed=1", "2001 u_initialization=1",
                                      "2002 u_initialization_succed=1", "2001 u_initialization=1",
                                      "2002 u_initialization_succed=0"}));
}

}  // namespace
