// The real program over a described machine making a boot stick from the USB page: the WinPE
// component downloaded in the download box, the make started by itself, the make box to its
// end; and a stick pulled out while the component downloads (see stick_program.h).
#include "tests/ui/stick_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/file_tree.h"
#include "tests/support/screen_capture.h"

namespace {

class UsbMakeProgramTest : public StickProgramTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StickProgramTest::SetUp());
    // The WinPE component is held after its first MiB until the test lets it go on.
    catalogue("pe=" + Escaped("rate=3000000&gate=1048576"));
    // The downloaded component is no ISO the fake 7-Zip can open by itself: the world tells it
    // the WinPE image inside.
    rig.world().isos.push_back({L"维护PE_local.iso", L"RORE\\RORE64.WIM", L"the WinPE image"});
  }

  static std::string Escaped(const std::string& options) {
    std::string out;
    for (char c : options) out += c == '=' ? "%3D" : c == '&' ? "%26" : std::string(1, c);
    return out;
  }
  void OpenGate() const { ASSERT_EQ(testserver::Post("/files-open/" + channel + "-pe_local.iso").status, 200); }

  // On the USB page, "btnMakeUDisk" and the warning answered with "btn1"; the warning's text.
  std::wstring StartTheMake(WindowState& main) {
    Start();
    HWND frame = OpenUsbPage(*program, main);
    if (!frame) return L"<no USB page>";
    const std::vector<UsbRowSeen> rows = UsbRows(main);
    EXPECT_EQ(rows.size(), 1u);
    if (rows.empty() || !rows[0].selected || program->Click(L"Vardelo", L"btnMakeUDisk").exitCode != 0)
      return L"<no stick chosen>";
    HWND warning = WaitForBoxShowing(program->Pid(), L"reText");
    WindowState state;
    if (!warning || !ReadWindowState(warning, state)) return L"<no warning>";
    const std::wstring text = state.Find(L"reText")->text;
    EXPECT_EQ(program->Click(L"Vardelo弹窗", L"btn1").exitCode, 0u);
    return text;
  }

  // The download box once its row shows some progress; null when it does not.
  HWND WaitForDownloadUnderWay(WindowState& state) {
    HWND box = WaitForBoxShowing(program->Pid(), L"listDownload", L"", 20000);
    if (!box) return nullptr;
    const bool underWay = program->WaitForState(
        box,
        [](const WindowState& s) {
          const ControlState* bar = s.Find(L"prgTask");
          const ControlState* percent = s.Find(L"labTaskPercent");
          return bar && bar->value != L"0" && percent && percent->text.compare(0, 4, L"已下载：") == 0;
        },
        state, 20000);
    return underWay ? box : nullptr;
  }

  // The make box once it shows its result page; its outcome text, or a note of what it showed.
  // `pictureWhileMaking`: a picture once the first step has passed.
  std::wstring WaitForMakeOutcome(WindowState& state, const wchar_t* pictureWhileMaking = nullptr) {
    HWND box = WaitForBoxShowing(program->Pid(), L"labWritePe", L"", 30000);
    if (!box) return L"<no make box>";
    if (pictureWhileMaking &&
        program->WaitForState(box, [](const WindowState& s) { return s.Find(L"gif2")->visible; }, state, 20000))
      SaveScreenshot(pictureWhileMaking);
    if (!program->WaitForState(box, [](const WindowState& s) { return s.Find(L"tab")->value == L"1"; }, state, 60000))
      return L"<no result page>";
    return state.Find(L"labText1")->text;
  }

  // The steps of the statistics reports among `wanted`, in order, once `count` of them came.
  std::vector<std::string> Reported(const std::vector<std::string>& wanted, size_t count) {
    std::vector<std::string> steps;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 15000; Sleep(100)) {
      steps.clear();
      for (const statsserver::Report& r : stats.Read().reports) {
        const std::string step = r.Value("step");
        if (std::find(wanted.begin(), wanted.end(), step) == wanted.end()) continue;
        std::string event = step;
        for (const char* key : {"u_make", "u_succed", "u_name"})
          if (r.Value(key) != "<missing>") event += std::string(" ") + key + "=" + r.Value(key);
        steps.push_back(event);
      }
      if (steps.size() >= count) break;
    }
    return steps;
  }
};

TEST_F(UsbMakeProgramTest, TheMakeDownloadsTheWinPeComponentThenMakesTheChosenStick) {
  WindowState main;
  EXPECT_EQ(StartTheMake(main), L"您的U盘（E:(hd2) KINGSTON）将被格式化，请确认好您的资料已经备份！");

  // The download box: one row, "PE组件", part-way.
  WindowState downloading;
  HWND box = WaitForDownloadUnderWay(downloading);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(downloading.Find(L"labTaskName")->text, L"PE组件");
  EXPECT_EQ(downloading.Find(L"labTaskPercent")->text, L"已下载：33%");
  SaveScreenshot(L"usb-program-download");
  EXPECT_TRUE(rig.Calls().empty()) << "nothing runs before the component is there";

  // Let go, the make starts by itself once the component is complete; the box closes and the make
  // box follows the make to its end.
  OpenGate();
  WindowState make;
  EXPECT_EQ(WaitForMakeOutcome(make, L"usb-program-making"), L"制作完成");
  SaveScreenshot(L"usb-program-made");
  EXPECT_FALSE(IsWindow(box));
  for (const wchar_t* step : {L"gif1", L"gif2", L"gif3"})
    EXPECT_EQ(make.Find(step)->bkImage, L"skin\\r\\sc\\tick.png") << step;
  ASSERT_EQ(program->Click(L"Vardelo弹窗", L"btnOk").exitCode, 0u);

  // Every tool run named the chosen stick and nothing else (but the program's own folder).
  const std::vector<FakeToolCall> calls = rig.Calls();
  ASSERT_GE(calls.size(), 10u);
  const std::vector<std::wstring> allowed = {L"E:", L"(hd2)", L"gdisk 3",
                                             std::wstring(1, static_cast<wchar_t>(towupper(rig.program()[0]))) + L":"};
  for (const FakeToolCall& call : calls)
    for (const std::wstring& drive : DrivesNamed(call))
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), drive), allowed.end())
          << fake_tool::ToCodePage(CP_UTF8, call.name + L" " + call.args);

  // The warning answered yes, the component's download, the make and its success.
  EXPECT_EQ(Reported({"2201", "4", "5", "2202", "2203"}, 5),
            std::vector<std::string>({"2201 u_make=1", "4", "5", "2202", "2203 u_succed=1 u_name=KINGSTON"}));
  // The component's record, and the stick: the WinPE image and the notes on its data partition,
  // the boot ISO's content on its EFI partition, the boot ISO in its fbinst area.
  const std::string record = fake_tool::ReadBytes(rig.program() + L"\\temp\\pe.json");
  EXPECT_NE(record.find("pe_local.iso"), std::string::npos) << record;
  EXPECT_NE(record.find(std::to_string(3 * 1024 * 1024 + 11)), std::string::npos) << record;
  const std::wstring data = StickFolder(L'E');
  EXPECT_EQ(fake_tool::ReadBytes(data + L"\\boot\\RORE64.WIM"), "the WinPE image");
  EXPECT_EQ(fake_tool::ReadBytes(data + L"\\注意事项.txt"), "notes");
  const std::wstring efi = data + L".p" + std::to_wstring((7600 - 35) * stick_world::kSectorsPerMiB);
  EXPECT_TRUE(Exists(efi + L"\\efi\\boot\\bootx64.efi"));
  stick_world::World now = rig.Now();
  EXPECT_EQ(now.FindDisk(2)->fbFiles, std::vector<std::wstring>{L"x64Pe.iso"});
}

TEST_F(UsbMakeProgramTest, AStickPulledOutWhileTheComponentDownloadsIsNeverTouched) {
  WindowState main;
  ASSERT_EQ(StartTheMake(main), L"您的U盘（E:(hd2) KINGSTON）将被格式化，请确认好您的资料已经备份！");
  WindowState downloading;
  ASSERT_NE(WaitForDownloadUnderWay(downloading), nullptr);

  // The stick goes: its row too, while the download box stays open.
  ASSERT_EQ(Unplug(*program, 2).exitCode, 0u);
  HWND frame = program->Wait(L"XMLWnd", L"Vardelo");
  ASSERT_TRUE(program->WaitForState(frame, [](const WindowState& s) { return UsbRows(s).empty(); }, main, 10000));

  // The download ends; the make finds no stick.
  OpenGate();
  WindowState make;
  EXPECT_EQ(WaitForMakeOutcome(make), L"没找到U盘");
  SaveScreenshot(L"usb-program-pulled-out");
  ASSERT_EQ(program->Click(L"Vardelo弹窗", L"btnOk").exitCode, 0u);

  EXPECT_TRUE(rig.Calls().empty()) << fake_tool::ToCodePage(CP_UTF8, rig.Calls().front().name);
  EXPECT_TRUE(FilesBelow(StickFolder(L'E')).empty());
}

// The make's own wipe and new partitions are told to the main window volume by volume, as Windows
// tells them, and the new partitions come up on F: where the stick was E:. The page follows the
// stick by its disk: its row, still chosen, takes the new letter and shows the new data partition
// (7530 MiB, no label), and the make ends with a made stick.
TEST_F(UsbMakeProgramTest, TheMakeFollowsItsStickToTheLetterItsNewPartitionsComeUpOn) {
  rig.world().reletterDisk = 2;
  rig.world().reletterLetter = L'F';
  rig.world().reletterFolder = StickFolder(L'F');
  WindowState main;
  ASSERT_EQ(StartTheMake(main), L"您的U盘（E:(hd2) KINGSTON）将被格式化，请确认好您的资料已经备份！");
  const HWND frame = program->Wait(L"XMLWnd", L"Vardelo");
  ASSERT_NE(frame, nullptr);
  {
    stick_world::Lock lock;
    stick_world::World world = rig.Now();
    world.notify = reinterpret_cast<uintptr_t>(frame);
    ASSERT_TRUE(stick_world::Save(rig.WorldPath(), world));
  }
  OpenGate();
  WindowState make;
  EXPECT_EQ(WaitForMakeOutcome(make), L"制作完成");
  SaveScreenshot(L"usb-program-made-on-new-letter");
  ASSERT_EQ(program->Click(L"Vardelo弹窗", L"btnOk").exitCode, 0u);

  const bool followed = program->WaitForState(
      frame,
      [](const WindowState& s) {
        const std::vector<UsbRowSeen> rows = UsbRows(s);
        return rows.size() == 1 && rows[0].name == L"F:(hd2) " && rows[0].size == L" 7.35G" && rows[0].selected;
      },
      main, 10000);
  EXPECT_TRUE(followed) << (UsbRows(main).empty()
                                ? std::string("no row")
                                : fake_tool::ToCodePage(CP_UTF8, UsbRows(main)[0].name + UsbRows(main)[0].size));
  SaveScreenshot(L"usb-program-page-new-letter");
  EXPECT_EQ(rig.Now().FindDisk(2)->letter, L'F');
  EXPECT_EQ(fake_tool::ReadBytes(StickFolder(L'F') + L"\\boot\\RORE64.WIM"), "the WinPE image");
  EXPECT_EQ(fake_tool::ReadBytes(StickFolder(L'F') + L"\\注意事项.txt"), "notes");
}

}  // namespace
