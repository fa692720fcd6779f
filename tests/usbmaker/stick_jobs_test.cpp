// Making, restoring and converting whole sticks, test boot and tool
// shutdown, each run in the driver against the stick world.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "core/text.h"
#include "core/window_messages.h"
#include "tests/support/fake_copy.h"
#include "tests/support/temp_folder.h"
#include "tests/usbmaker/stick_rig.h"
#include "usbmaker/boot_files.h"
#include "usbmaker/usb_cancel.h"

namespace {

// A window of the test that receives the step messages.
class StepWindow {
 public:
  StepWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VardeloStepWindow";
    RegisterClassW(&wc);
    window_ = CreateWindowW(L"VardeloStepWindow", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  ~StepWindow() { DestroyWindow(window_); }
  std::wstring Option() const { return L"--target " + std::to_wstring(reinterpret_cast<uintptr_t>(window_)); }
  // The step messages received so far, as "formatted 1" and so on.
  std::vector<std::string> Steps() {
    std::vector<std::string> steps;
    MSG msg;
    while (PeekMessageW(&msg, window_, WM_UMAKE_FORMATTED, WM_UMAKE_PE_WRITTEN, PM_REMOVE)) {
      const char* name = msg.message == WM_UMAKE_FORMATTED     ? "formatted"
                         : msg.message == WM_UMAKE_PARTITIONED ? "partitioned"
                                                               : "written";
      steps.push_back(std::string(name) + " " + std::to_string(msg.wParam));
    }
    return steps;
  }

 private:
  HWND window_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Utf8(const std::wstring& w) { return fake_tool::ToCodePage(CP_UTF8, w); }
std::string Ansi(const std::wstring& w) { return fake_tool::ToCodePage(936, w); }

// The boot-store edits for the data partition on E:, as the make runs them.
std::string EditBcdCommand() {
  const std::string bs = "bcdedit.dll /store kqd\\boot\\BCD";
  const std::string be = "bcdedit.dll /store kqd\\efi\\microsoft\\boot\\BCD";
  const std::string ps = bs + " /set {E2F00EF7-AF5F-48D4-99A2-7B1C6F57E63D}";
  const std::string pe = be + " /set {2b27e930-f7ab-11df-aeb8-c641fe7f0057}";
  const std::string p = "[e:]\\boot\\RORE64.WIM";
  const std::string a = "&\t\t\t\t\t";
  return "/c " + bs + " /timeout 1& \t\t\t\t\t" + bs + " /set {bootmgr} locale zh-cn" + a + ps +
         " device     ramdisk=" + p + ",{ramdiskoptions}" + a + ps + " osdevice   ramdisk=" + p +
         ",{ramdiskoptions}" + a + ps + " systemroot              \\WINDOWS" + a + ps +
         " detecthal               Yes" + a + ps + " winpe                   Yes" + a + be +
         " /timeout 0 & \t\t\t\t\t" + pe + " device     ramdisk=" + p + ",{ramdiskoptions}" + a + pe +
         " osdevice   ramdisk=" + p + ",{ramdiskoptions}" + a + pe + " systemroot              \\WINDOWS" + a +
         pe + " nx                      OptIn" + a + pe + " pae                     ForceEnable" + a + pe +
         " detecthal               Yes" + a + pe + " winpe                   Yes";
}

bool IsDestructive(const FakeToolCall& c) {
  const std::wstring name = c.name;
  if (_wcsicmp(name.c_str(), L"Gdisk.exe") == 0)
    return c.args.find(L"/del") != std::wstring::npos || c.args.find(L"/cre") != std::wstring::npos;
  if (_wcsicmp(name.c_str(), L"bootice.exe") == 0) return c.args.find(L"/firstpart") != std::wstring::npos;
  if (_wcsicmp(name.c_str(), L"7z.exe") == 0) return c.args.find(L"-oe:") != std::wstring::npos;
  if (_wcsicmp(name.c_str(), L"iso.dll") == 0) return c.args.find(L"-writeusb") != std::wstring::npos;
  return _wcsicmp(name.c_str(), L"fbinst.exe") == 0 || _wcsicmp(name.c_str(), L"chkdsk.exe") == 0 ||
         _wcsicmp(name.c_str(), L"format.exe") == 0 || _wcsicmp(name.c_str(), L"convert.exe") == 0;
}

// The commands the steps printed, in order (their debug lines).
std::vector<std::string> Commands(const std::string& output) {
  std::vector<std::string> commands;
  for (std::string line : SplitLines(output)) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, 3, "/c ") == 0 || line.compare(0, 2, "x ") == 0 || line.compare(0, 2, "e ") == 0)
      commands.push_back(line);
  }
  return commands;
}

std::wstring EfiFolder(int32_t diskMiB) {
  return StickFolder(L'E') + L".p" + std::to_wstring((diskMiB - 35) * stick_world::kSectorsPerMiB);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(StickMakeTest, AWholeMakeRunsTheToolsInOrderAndLeavesABootStick) {
  StickRig rig;
  StepWindow window;
  const StickJobRun run = rig.Run(L"make", L'E', window.Option());
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.result, 1) << run.output;
  EXPECT_EQ(window.Steps(), (std::vector<std::string>{"formatted 1", "partitioned 1", "written 1"}));

  // The commands word for word, and the folders they ran in.
  const std::wstring pe = rig.program() + L"\\PE";
  const std::vector<std::string> expected = {
      // Gdisk's disk 3 is the stick, and no other disk could be.
      "/c Gdisk.exe 3 >disk.log",
      "/c Gdisk.exe 1 >disk.log",
      "/c Gdisk.exe 2 >disk.log",
      "/c Gdisk.exe 3 /lba >diskOff.log",
      "/c Gdisk.exe 3 >disk.log",
      "/c Gdisk.exe 3 /del /all >diskA.log",
      "/c Gdisk.exe 3  /cre /pri /end /sz:35 /q /for /v:efi >>diskA.log",
      "/c Gdisk.exe 3  /cre /pri /end /sz:7530  /q /for  /ntfs /Y >>diskA.log",
      "/c fbinst.exe (hd2) format",
      // The EFI partition was made first, so Windows shows it: bootice
      // brings the data partition up.
      "/c Gdisk.exe 3 >disk.log",
      "/c Gdisk.exe 3 >disk.log",
      "/c bootice.exe /device=2:0 /partitions /firstpart=1",
      "/c Gdisk.exe 3 >disk.log",
      "/c bootice.exe /device=2:0 /partitions /firstpart=2",
      "/c Gdisk.exe 3 >disk.log",
      "/c Gdisk.exe 3 >disk.log",
      "x Udata.bak -y -aos -okqd",
      EditBcdCommand(),
      "/c copy Uiso.bak Uiso-building.iso /y && iso.dll -silent -in Uiso-building.iso -f kqd\\*",
      // The built image holds both stores, and they start the WIM.
      "x Uiso-building.iso -oUiso-check boot\\BCD -y",
      "/c bcdedit.dll /store Uiso-check\\boot\\BCD /enum {E2F00EF7-AF5F-48D4-99A2-7B1C6F57E63D} >Uiso-check\\bcd.txt",
      "x Uiso-building.iso -oUiso-check efi\\microsoft\\boot\\BCD -y",
      "/c bcdedit.dll /store Uiso-check\\efi\\microsoft\\boot\\BCD /enum {2b27e930-f7ab-11df-aeb8-c641fe7f0057} "
      ">Uiso-check\\bcd.txt",
      "/c fbinst.exe (hd2) format",
      "/c fbinst.exe (hd2) format --archive \"" + Ansi(pe) + "\\data.Ty\"",
      "/c fbinst.exe (hd2) add x64Pe.iso Uiso.iso",
      "/c chkdsk e: /f /y",
      "/c 7z.exe l -slt \"" + Ansi(rig.PeIso()) + "\" \"RORE\\RORE64.WIM\" >7zlist.txt",
      "e \"" + Ansi(rig.PeIso()) + "\" -o\"" + Ansi(pe) + "\\RORE64.WIM.part\" \"RORE\\RORE64.WIM\" -y",
      "/c Gdisk.exe 3 >disk.log",
      "/c Gdisk.exe 3 >disk.log",
      "/c bootice.exe /device=2:0 /partitions /firstpart=1",
      "/c Gdisk.exe 3 >disk.log",
      "/c bootice.exe /device=2:0 /partitions /firstpart=2",
      "/c Gdisk.exe 3 >disk.log",
      "/c Gdisk.exe 3 >disk.log",
      "/c rd /s /q e:",
      "x \"" + Ansi(rig.program()) + "\\tool\\Uiso.iso\" -y -aos -oe:\\",
      "/c Gdisk.exe 3 >disk.log",
      "/c Gdisk.exe 3 >disk.log",
      "/c bootice.exe /device=2:0 /partitions /firstpart=1",
      "/c Gdisk.exe 3 >disk.log",
      "/c bootice.exe /device=2:0 /partitions /firstpart=2",
      "/c Gdisk.exe 3 >disk.log",
      "/c Gdisk.exe 3 >disk.log",
      "/c label e: Vardelo",
  };
  EXPECT_EQ(Commands(run.output), expected);
  for (const FakeToolCall& c : rig.Calls()) {
    SCOPED_TRACE(Utf8(c.name + L" " + c.args));
    const bool inTool = _wcsicmp(c.folder.c_str(), (rig.program() + L"\\tool").c_str()) == 0 ||
                        _wcsicmp(c.folder.c_str(), (rig.program() + L"\\tool\\").c_str()) == 0;
    // chkdsk and the two 7-Zip runs on the PE folder and the stick name no folder.
    EXPECT_EQ(inTool, c.name != L"chkdsk.exe" && c.args.compare(0, 2, L"e ") != 0 && c.args.find(L"-oe:") ==
                                                                                          std::wstring::npos);
  }

  // The stick: 7530 MiB of data after 35 free, the EFI partition at the end,
  // the data partition shown; the fbinst area with the boot ISO and archive.
  const stick_world::World now = rig.Now();
  const stick_world::Disk* stick = &now.disks[1];
  ASSERT_EQ(stick->parts.size(), 2u);
  for (const stick_world::Partition& p : stick->parts) {
    if (p.entry == 1) {
      EXPECT_EQ(p.start, 35 * stick_world::kSectorsPerMiB);
      EXPECT_EQ(p.sizeMiB, 7530);
      EXPECT_EQ(p.fs, L"NTFS");
    } else {
      EXPECT_EQ(p.sizeMiB, 35);
      EXPECT_EQ(p.label, L"efi");
    }
  }
  EXPECT_EQ(stick->fbArchive, L"data.Ty");
  EXPECT_EQ(stick->fbFiles, std::vector<std::wstring>{L"x64Pe.iso"});
  const std::wstring data = StickFolder(L'E');
  EXPECT_EQ(fake_tool::ReadBytes(data + L"\\boot\\RORE64.WIM"), "the WinPE image");
  EXPECT_TRUE(GetFileAttributesW((data + L"\\boot").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(fake_tool::ReadBytes(data + L"\\注意事项.txt"), "notes");
  const std::wstring efi = EfiFolder(7600);
  EXPECT_TRUE(Exists(efi + L"\\bootmgr"));
  EXPECT_TRUE(Exists(efi + L"\\efi\\boot\\bootx64.efi"));
  EXPECT_TRUE(Exists(efi + L"\\efi\\microsoft\\boot\\BCD"));
  fake_archive::Entries iso;
  ASSERT_TRUE(fake_archive::Read(data + L".fb\\x64Pe.iso", &iso));
  ASSERT_NE(fake_archive::Find(iso, L"boot\\BCD"), nullptr);
  ASSERT_NE(fake_archive::Find(iso, L"efi\\microsoft\\boot\\BCD"), nullptr);
  EXPECT_TRUE(fake_archive::Find(iso, L"bootmgr"));
  EXPECT_EQ(fake_tool::ReadBytes(data + L".fb\\data.Ty"), "data archive");
  // The edits, in both stores of the boot ISO.
  const std::string bios = *fake_archive::Find(iso, L"boot\\BCD");
  const std::string uefi = *fake_archive::Find(iso, L"efi\\microsoft\\boot\\BCD");
  for (const char* element : {"device ramdisk=[e:]\\boot\\RORE64.WIM,{ramdiskoptions}",
                              "osdevice ramdisk=[e:]\\boot\\RORE64.WIM,{ramdiskoptions}",
                              "systemroot \\WINDOWS", "detecthal Yes", "winpe Yes"}) {
    EXPECT_TRUE(Has(bios, element)) << bios;
    EXPECT_TRUE(Has(uefi, element)) << uefi;
  }
  EXPECT_TRUE(Has(bios, "locale zh-cn")) << bios;
  EXPECT_TRUE(Has(bios, "timeout 1")) << bios;
  EXPECT_TRUE(Has(uefi, "timeout 0")) << uefi;
  EXPECT_TRUE(Has(uefi, "nx OptIn")) << uefi;
  EXPECT_TRUE(Has(uefi, "pae ForceEnable")) << uefi;
}

TEST(StickMakeTest, EdgesOfTheMake) {
  struct Case {
    const char* what;
    std::function<void(StickRig&)> set;
    long result;
    std::vector<std::string> steps;
    bool created;  // partitions were made
  };
  const Case cases[] = {
      {"write-protected", [](StickRig& r) { r.disk(2).readOnly = true; }, -13, {}, false},
      {"99 MiB", [](StickRig& r) { r.world().disks[1] = StickRig::Stick(2, L'E', 99); }, -1, {"partitioned 0"}, false},
      {"100 MiB", [](StickRig& r) { r.world().disks[1] = StickRig::Stick(2, L'E', 100); }, 1,
       {"formatted 1", "partitioned 1", "written 1"}, true},
      {"cannot be locked", [](StickRig& r) { r.disk(2).locked = true; }, -1, {"formatted 0", "partitioned 0"}, false},
      {"first partition at 32, the ISO tool writes nothing",
       [](StickRig& r) {
         r.disk(2).parts[0].start = 32;
         r.world().isoTool = L"no-dialog";
       },
       0, {}, false},
      {"7-Zip missing", [](StickRig& r) { DeleteFileW(r.Tool(L"7z.exe").c_str()); }, -2,
       {"formatted 1", "partitioned 1", "written 0"}, true},
      {"a boot-file archive 7-Zip cannot open",
       [](StickRig& r) { fake_tool::WriteBytes(r.Tool(L"Udata.bak"), "no archive", false); }, -2,
       {"formatted 1", "partitioned 1", "written 0"}, true},
      {"the system drive on the stick", [](StickRig& r) { r.world().systemDirectory = L"E:\\Windows\\system32"; }, 0,
       {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StickRig rig;
    StepWindow window;
    c.set(rig);
    const StickJobRun run = rig.Run(L"make", L'E', window.Option() + L" --limit 20000");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, c.result) << run.output;
    EXPECT_EQ(window.Steps(), c.steps);
    const std::vector<FakeToolCall> calls = rig.Calls();
    const bool created = std::any_of(calls.begin(), calls.end(), [](const FakeToolCall& k) {
      return k.name == L"Gdisk.exe" && k.args.find(L"/cre") != std::wstring::npos;
    });
    EXPECT_EQ(created, c.created);
    if (c.result == -13 || std::string(c.what) == "the system drive on the stick") { EXPECT_TRUE(calls.empty()); }
    if (std::string(c.what).compare(0, 5, "first") == 0) {
      EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                              [](const FakeToolCall& k) { return k.args.find(L"-writeusb") != std::wstring::npos; }),
                1);
    }
    if (std::string(c.what) == "7-Zip missing") {
      EXPECT_TRUE(Has(run.output, Ansi(L"7z.exe 工具丢失"))) << run.output;
      EXPECT_FALSE(Has(run.output, "write to ud--"));
    }
  }
}

// A make whose boot files were not made fails before anything goes into the fbinst area, and no
// Uiso.iso takes its name: without the ISO tool (removed, or taken away by an antivirus program)
// the boot ISO is a plain copy of "Uiso.bak" without the boot stores; without bcdedit, or with
// bcdedit refusing the RAM-disk edits, its stores do not start the WIM.
TEST(StickMakeTest, AMakeWithoutItsBootFilesFails) {
  struct Case {
    const char* what;
    std::function<void(StickRig&)> set;
  };
  const Case cases[] = {
      {"iso.dll missing", [](StickRig& r) { DeleteFileW(r.Tool(L"iso.dll").c_str()); }},
      {"bcdedit.dll missing", [](StickRig& r) { DeleteFileW(r.Tool(L"bcdedit.dll").c_str()); }},
      {"bcdedit refuses the RAM-disk edits",
       [](StickRig& r) {
         fake_archive::Write(r.Tool(L"Udata.bak"),
                             {{L"boot\\BCD", "fail ramdisk=\nobject {bootmgr} bootmgr\nobject "
                                              "{E2F00EF7-AF5F-48D4-99A2-7B1C6F57E63D} osloader\n"},
                              {L"efi\\microsoft\\boot\\BCD", "fail ramdisk=\nobject {bootmgr} bootmgr\nobject "
                                                              "{2b27e930-f7ab-11df-aeb8-c641fe7f0057} osloader\n"}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StickRig rig;
    StepWindow window;
    c.set(rig);
    const StickJobRun run = rig.Run(L"make", L'E', window.Option());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, -2) << run.output;
    EXPECT_EQ(window.Steps(), (std::vector<std::string>{"formatted 1", "partitioned 1", "written 0"}));
    EXPECT_FALSE(Exists(rig.Tool(L"Uiso.iso")));
    EXPECT_FALSE(Exists(rig.Tool(L"Uiso-building.iso")));
    EXPECT_FALSE(Has(run.output, "write to ud--")) << run.output;
    EXPECT_TRUE(rig.Now().FindDisk(2)->fbFiles.empty());
  }
}

// A WIM in the PE folder is kept only at the size the WinPE ISO lists
// ("the WinPE image", 15 bytes); any other is taken out again.
TEST(StickMakeTest, AWimAlreadyInThePeFolderIsKeptOnlyWhole) {
  struct Case {
    const char* before;
    bool extracted;
  } cases[] = {{"kept WinPE imag", false}, {"the WinP", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    StickRig rig;
    fake_tool::WriteBytes(rig.program() + L"\\PE\\RORE64.WIM", c.before, false);
    const StickJobRun run = rig.Run(L"make", L'E');
    EXPECT_EQ(run.result, 1) << run.output;
    const std::vector<FakeToolCall> calls = rig.Calls();
    EXPECT_EQ(std::any_of(calls.begin(), calls.end(), [](const FakeToolCall& k) { return k.args.compare(0, 2, L"e ") == 0; }),
              c.extracted);
    const std::string wim = c.extracted ? "the WinPE image" : c.before;
    EXPECT_EQ(fake_tool::ReadBytes(rig.program() + L"\\PE\\RORE64.WIM"), wim);
    EXPECT_EQ(fake_tool::ReadBytes(StickFolder(L'E') + L"\\boot\\RORE64.WIM"), wim);
  }
}

// The BIOS boot store in "kqd" as an unpack cut short leaves it.
void LeaveBootStoreCutShort(const StickRig& rig) {
  for (const wchar_t* folder : {L"kqd", L"kqd\\boot"}) CreateDirectoryW(rig.Tool(folder).c_str(), nullptr);
  fake_tool::WriteBytes(rig.Tool(L"kqd\\boot\\BCD"), "object {bootm", false);
}

// Boot files an earlier make left cut short are unpacked again, not kept.
TEST(StickMakeTest, BootFilesLeftByAnEarlierMakeAreUnpackedAgain) {
  StickRig rig;
  LeaveBootStoreCutShort(rig);
  const StickJobRun run = rig.Run(L"make", L'E');
  EXPECT_EQ(run.result, 1) << run.output;
  fake_archive::Entries iso;
  ASSERT_TRUE(fake_archive::Read(StickFolder(L'E') + L".fb\\x64Pe.iso", &iso));
  ASSERT_NE(fake_archive::Find(iso, L"boot\\BCD"), nullptr);
  const std::string bios = *fake_archive::Find(iso, L"boot\\BCD");
  EXPECT_TRUE(Has(bios, "description WinPE")) << bios;
  EXPECT_TRUE(Has(bios, "device ramdisk=[e:]\\boot\\RORE64.WIM,{ramdiskoptions}")) << bios;
}

// A make cancelled while the boot ISO is built leaves no Uiso.iso: the ISO tool of the next make
// builds one afresh and writes it whole (its boot files included).
TEST(StickMakeTest, ABootIsoCutByACancelIsNotUsedByTheNextMake) {
  StickRig rig;
  rig.world().isoTool = L"cancel-build";
  rig.world().event = L"vardelo-test-cut-iso-" + std::to_wstring(GetCurrentProcessId());
  StickJobRun run = rig.Run(L"make", L'E');
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.result, -2) << run.output;
  EXPECT_FALSE(Exists(rig.Tool(L"Uiso.iso")));

  StickRig::ClearStick(L'E');
  rig.world().isoTool = L"normal";
  rig.world().event.clear();
  rig.disk(2).parts[0].start = 32;
  run = rig.Run(L"isotool", L'E');
  EXPECT_EQ(run.result, 1) << run.output;
  const std::wstring stick = StickFolder(L'E');
  EXPECT_TRUE(Exists(stick + L"\\bootmgr"));
  EXPECT_TRUE(Has(fake_tool::ReadBytes(stick + L"\\boot\\BCD"), "description WinPE"));
}

// Boot files a cancelled make left in "kqd" (a store cut short, a file of no boot set) do not go
// into the boot ISO that the ISO tool builds and writes.
TEST(StickMakeTest, BootFilesLeftInKqdDoNotGoIntoTheIsoToolsImage) {
  StickRig rig;
  LeaveBootStoreCutShort(rig);
  fake_tool::WriteBytes(rig.Tool(L"kqd\\stale.txt"), "stale", false);
  rig.disk(2).parts[0].start = 32;
  const StickJobRun run = rig.Run(L"isotool", L'E');
  EXPECT_EQ(run.result, 1) << run.output;
  const std::wstring stick = StickFolder(L'E');
  EXPECT_TRUE(Has(fake_tool::ReadBytes(stick + L"\\boot\\BCD"), "description WinPE"));
  EXPECT_TRUE(Exists(stick + L"\\boot\\boot.sdi"));
  EXPECT_FALSE(Exists(stick + L"\\stale.txt"));
}

// 7-Zip writes part of the WIM, then the user cancels: the make fails with
// nothing under the WIM's name and nothing on the stick, and the next make
// on a fresh stick takes the WIM out again, whole.
TEST(StickMakeTest, AnExtractionCutByACancelIsNeverTrusted) {
  StickRig rig;
  rig.world().cutExtract = true;
  rig.world().event = L"vardelo-test-cut-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring wim = rig.program() + L"\\PE\\RORE64.WIM";
  const std::wstring onStick = StickFolder(L'E') + L"\\boot\\RORE64.WIM";
  StickJobRun run = rig.Run(L"make", L'E');
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.result, -2) << run.output;
  EXPECT_FALSE(Exists(wim));
  EXPECT_FALSE(Exists(wim + L".part"));
  EXPECT_FALSE(Exists(onStick));
  const size_t before = rig.Calls().size();

  StickRig::ClearStick(L'E');
  rig.world().cutExtract = false;
  run = rig.Run(L"make", L'E');
  EXPECT_EQ(run.result, 1) << run.output;
  const std::vector<FakeToolCall> calls = rig.Calls();
  EXPECT_TRUE(std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(std::min(before, calls.size())), calls.end(),
                          [](const FakeToolCall& k) { return k.args.compare(0, 2, L"e ") == 0; }));
  EXPECT_EQ(fake_tool::ReadBytes(wim), "the WinPE image");
  EXPECT_EQ(fake_tool::ReadBytes(onStick), "the WinPE image");
}

// The copy onto the stick stops at the cancel, and none of it stays; the
// same copy without a cancel is whole.
TEST(StickCopyTest, ACancelStopsTheCopyOntoTheStick) {
  TempFolder folder;
  const std::wstring source = folder / L"RORE64.WIM", target = folder / L"boot.wim";
  const std::string bytes(1 << 20, 'w');
  fake_tool::WriteBytes(source, bytes, false);
  UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  FakeCopy copy;
  copy.holdAt = 64 * 1024;  // waits after the first chunk until cancelled
  copy.release = never.get();
  copy.afterStep = [](int64_t done, int64_t) {
    if (done > 0) g_usbCancel.Set();
  };
  g_usbCancel.Clear();
  SetStickCopyFunction(copy);
  EXPECT_FALSE(CopyToStick(source, target));
  EXPECT_FALSE(Exists(target));

  g_usbCancel.Clear();
  SetStickCopyFunction(FakeCopy());
  EXPECT_TRUE(CopyToStick(source, target));
  EXPECT_EQ(fake_tool::ReadBytes(target), bytes);
  SetStickCopyFunction(CopyFileFunction());
}

// Gdisk's number for the stick is not Windows' + 1: the listing read before
// the wipe is of another disk, and nothing is wiped.
TEST(StickMakeTest, AListingOfAnotherDiskStopsTheWipe) {
  struct Case {
    const char* what;
    stick_world::Disk other;
  };
  stick_world::Disk fixed = StickRig::SystemDisk();
  fixed.number = 3;
  fixed.gdisk = 3;
  fixed.sizeMiB = 20000;
  fixed.letter = 0;
  fixed.parts[0].sizeMiB = 19999;
  // Another stick of the same size: only its letter tells it apart.
  stick_world::Disk twin = StickRig::Stick(3, L'F', 7600);
  twin.gdisk = 3;
  const Case cases[] = {{"a disk of another size", fixed}, {"a stick of the same size on F:", twin}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StickRig rig;
    rig.disk(2).gdisk = 5;
    rig.world().disks.push_back(c.other);
    const StickJobRun run = rig.Run(L"make", L'E');
    EXPECT_EQ(run.result, -1) << run.output;
    for (const FakeToolCall& call : rig.Calls()) EXPECT_FALSE(IsDestructive(call)) << Utf8(call.args);
    EXPECT_EQ(rig.Now().FindDisk(3)->parts.size(), c.other.parts.size());
  }
}

// Another stick of the same size (physical disk 3) whose partition "OTHERDATA" has no letter, and
// Gdisk's listings of the disks: either Gdisk gives the chosen stick another number than Windows' + 1
// and the other stick that one, or Gdisk numbers the chosen stick as Windows + 1 but the other stick
// could be it as well. Neither the make nor the initialise touches either disk, and both fail.
TEST(StickJobsTest, NoJobTouchesAnyDiskWhileGdisksDiskMayBeAnotherStick) {
  struct Case {
    const char* what;
    int stickGdisk, otherGdisk;
  };
  const Case cases[] = {{"Gdisk's 3 is the other stick", 2, 3}, {"the other stick on Gdisk's 4", 3, 4}};
  for (const Case& c : cases) {
    for (const wchar_t* job : {L"make", L"restore"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + Utf8(job));
      StickRig rig;
      rig.disk(2).gdisk = c.stickGdisk;
      stick_world::Disk other = StickRig::Stick(3, L'G', 7600);
      other.gdisk = c.otherGdisk;
      other.letter = 0;
      other.serial = L"OTHER";
      other.parts[0].label = L"OTHERDATA";
      rig.world().disks.push_back(other);
      const std::wstring kept = StickFolder(L'E') + L"\\photo.jpg";
      fake_tool::WriteBytes(kept, "photo", false);
      const StickJobRun run = rig.Run(job, L'E');
      ASSERT_TRUE(run.ended);
      EXPECT_EQ(run.result, std::wstring(job) == L"make" ? -1 : 0) << run.output;
      // The box that reports the failure can say why.
      EXPECT_TRUE(Has(run.output, "refusal 1")) << run.output;
      for (const FakeToolCall& call : rig.Calls()) EXPECT_FALSE(IsDestructive(call)) << Utf8(call.args);
      EXPECT_FALSE(Has(run.output, "/c rd")) << run.output;
      EXPECT_EQ(fake_tool::ReadBytes(kept), "photo");
      stick_world::World now = rig.Now();
      for (uint32_t disk : {2u, 3u}) {
        const stick_world::Disk* d = now.FindDisk(disk);
        ASSERT_TRUE(d);
        std::vector<std::string> parts;
        for (const stick_world::Partition& p : d->parts) parts.push_back(Utf8(p.label + L" " + p.fs));
        EXPECT_EQ(parts, std::vector<std::string>{disk == 2 ? "KINGSTON FAT32" : "OTHERDATA FAT32"});
        EXPECT_EQ(d->fbFormats, 0);
      }
    }
  }
}

// The stick, of a model without a serial, is pulled right after the wipe, while it has no
// partition and so no volume, and another stick of its model holding the user's photo is put in on
// its number and letter: its disk tells the same who it is, but it does not hold what the job left
// there (nothing). Neither the make nor the initialise writes to it, and neither succeeds.
TEST(StickJobsTest, AStickOfTheSameModelPutInAfterTheWipeIsNeverWritten) {
  for (const wchar_t* job : {L"make", L"restore"}) {
    SCOPED_TRACE(Utf8(job));
    StickRig rig;
    rig.disk(2).serial.clear();
    rig.world().putinAt = stick_world::World::kAfterWipe;
    rig.world().putinDisk = 2;
    rig.world().putinLabel = L"KINGSTON";
    rig.world().putinFile = L"photo.jpg";
    rig.world().putinText = L"photo";
    const StickJobRun run = rig.Run(job, L'E');
    ASSERT_TRUE(run.ended);
    EXPECT_NE(run.result, 1) << run.output;
    const std::vector<FakeToolCall> calls = rig.Calls();
    const auto wipe = FindWipe(calls);
    ASSERT_NE(wipe, calls.end()) << run.output;
    std::vector<std::string> written;
    for (auto k = wipe + 1; k != calls.end(); ++k)
      if (IsDestructive(*k)) written.push_back(Utf8(k->name + L" " + k->args));
    EXPECT_TRUE(written.empty()) << written.size() << " writes, the first: " << written.front();
    EXPECT_FALSE(Has(run.output, "/c label")) << run.output;
    stick_world::World now = rig.Now();
    const stick_world::Disk* other = now.FindDisk(2);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->parts.size(), 1u);
    EXPECT_EQ(other->parts[0].label, L"KINGSTON");
    EXPECT_EQ(other->parts[0].fs, L"FAT32");
    EXPECT_EQ(other->fbFormats, 0);
    EXPECT_EQ(fake_tool::ReadBytes(StickFolder(L'E') + L"\\photo.jpg"), "photo");
  }
}

// The initialise empties the stick's drive with rd (minutes on a full stick) before it wipes. What
// changes meanwhile is seen right before each of the two: another stick put in on the stick's
// letter stops the rd; a USB disk numbered below the stick pulled out during the rd closes up
// Gdisk's numbers, so that Gdisk's number for the stick, checked before the rd, now names the
// next disk (BACKUP, the user's): the wipe is not run on it.
TEST(StickRestoreTest, WhatChangesBeforeTheRdOrDuringItStopsTheInitialise) {
  struct Case {
    const char* what;
    std::function<void(StickRig&)> set;
    bool emptied;  // the rd ran
  };
  const Case cases[] = {
      {"another stick on E: before the rd",
       [](StickRig& r) {
         r.world().swapAt = 4;  // the last listing before the rd
         r.world().swapDisk = 2;
         r.world().swapSerial = L"OTHER";
       },
       false},
      {"disk 1 pulled during the rd",
       [](StickRig& r) {
         r.world().disks.insert(r.world().disks.begin() + 1, StickRig::Stick(1, L'F', 3800));
         r.world().disks[1].serial = L"CC1";
         r.world().pullAt = 5;  // the first run after the rd
         r.world().pullDisk = 1;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StickRig rig;
    stick_world::Disk backup = StickRig::Stick(3, L'G', 7600);
    backup.serial = L"BB3";
    backup.parts[0].label = L"BACKUP";
    rig.world().disks.push_back(backup);
    fake_tool::WriteBytes(StickFolder(L'G') + L"\\backup.doc", "the user's backup", false);
    fake_tool::WriteBytes(StickFolder(L'E') + L"\\photo.jpg", "photo", false);
    c.set(rig);
    const StickJobRun run = rig.Run(L"restore", L'E');
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, 0) << run.output;
    EXPECT_EQ(Has(run.output, "/c rd"), c.emptied) << run.output;
    // Gdisk's disk is not the stick any more: the box that reports the failure can say why.
    EXPECT_EQ(Has(run.output, "refusal 1"), c.emptied) << run.output;
    for (const FakeToolCall& call : rig.Calls()) EXPECT_FALSE(IsDestructive(call)) << Utf8(call.args);
    EXPECT_FALSE(Has(run.output, "/c label")) << run.output;
    if (!c.emptied) { EXPECT_EQ(fake_tool::ReadBytes(StickFolder(L'E') + L"\\photo.jpg"), "photo"); }
    stick_world::World now = rig.Now();
    const stick_world::Disk* kept = now.FindDisk(3);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->parts.size(), 1u);
    EXPECT_EQ(kept->parts[0].label, L"BACKUP");
    EXPECT_EQ(kept->fbFormats, 0);
    EXPECT_EQ(fake_tool::ReadBytes(StickFolder(L'G') + L"\\backup.doc"), "the user's backup");
  }
}

// Another stick put in while the make runs (same letter, same number): the
// check before the next step that writes stops it.
class StickSwapTest : public testing::TestWithParam<int> {};

TEST_P(StickSwapTest, NothingWritesAfterAnotherStickIsPutIn) {
  StickRig rig;
  rig.world().swapAt = GetParam();
  rig.world().swapDisk = 2;
  rig.world().swapSerial = L"OTHER";
  const StickJobRun run = rig.Run(L"make", L'E');
  EXPECT_NE(run.result, 1);
  const std::vector<FakeToolCall> calls = rig.Calls();
  ASSERT_GE(calls.size(), static_cast<size_t>(GetParam()));
  for (size_t i = GetParam(); i < calls.size(); ++i) EXPECT_FALSE(IsDestructive(calls[i])) << Utf8(calls[i].args);
  // After the refusal only listings run.
  const size_t refused = run.output.find("not the chosen stick");
  ASSERT_NE(refused, std::string::npos) << run.output;
  for (const std::string& command : Commands(run.output.substr(refused)))
    EXPECT_EQ(command.compare(0, 15, "/c Gdisk.exe 3 "), 0) << command;
  EXPECT_FALSE(Has(run.output.substr(refused), "/c rd"));
  EXPECT_FALSE(Has(run.output.substr(refused), "/c label"));
}

// The run before each step that writes to the stick (see the whole make).
INSTANTIATE_TEST_SUITE_P(BeforeEachWrite, StickSwapTest,
                         testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 20, 21, 22, 23, 26, 28, 30, 33, 36, 38, 41));

// Cancelling ends the tool that runs and nothing runs after it.
class StickCancelTest : public testing::TestWithParam<int> {};

TEST_P(StickCancelTest, ACancelEndsTheRunningToolAndTheMake) {
  StickRig rig;
  rig.world().cancelAt = GetParam();
  rig.world().event = L"vardelo-test-cancel-" + std::to_wstring(GetCurrentProcessId());
  const StickJobRun run = rig.Run(L"make", L'E');
  ASSERT_TRUE(run.ended);
  EXPECT_NE(run.result, 1);
  EXPECT_LT(run.elapsedMs, 40000u);  // the cancelled tool would run a minute
  const std::vector<FakeToolCall> calls = rig.Calls();
  ASSERT_EQ(calls.size(), static_cast<size_t>(GetParam())) << run.output;
  EXPECT_TRUE(ProcessGone(calls.back().processId, 5000));
}

INSTANTIATE_TEST_SUITE_P(AtToolRuns, StickCancelTest,
                         testing::Values(1, 2, 3, 4, 6, 9, 14, 15, 18, 19, 20, 21, 29, 36));

TEST(StickMakeTest, AHangingToolIsEndedAtItsLimitAndTheStepFails) {
  StickRig rig;
  StepWindow window;
  rig.world().hangAt = 6;  // the wipe
  const StickJobRun run = rig.Run(L"make", L'E', window.Option() + L" --limit 3000");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(window.Steps(), (std::vector<std::string>{"formatted 0", "partitioned 0"}));
  const std::vector<FakeToolCall> calls = rig.Calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_TRUE(ProcessGone(calls[5].processId, 5000));
}

TEST(StickRestoreTest, ARestoreWipesToOneNtfsPartitionAndLabelsIt) {
  StickRig rig;
  const StickJobRun run = rig.Run(L"restore", L'E');
  EXPECT_EQ(run.result, 1) << run.output;
  EXPECT_EQ(Commands(run.output), (std::vector<std::string>{
                                      "/c Gdisk.exe 3 >disk.log",
                                      "/c Gdisk.exe 1 >disk.log",
                                      "/c Gdisk.exe 2 >disk.log",
                                      "/c rd /s /q E:",
                                      // Gdisk's disk 3 is still the stick after the rd.
                                      "/c Gdisk.exe 3 >disk.log",
                                      "/c Gdisk.exe 3 /del /all >diskA.log",
                                      "/c Gdisk.exe 3  /cre /pri /ntfs /q /for >>diskA.log",
                                      "/c fbinst.exe (hd2) format",
                                      "/c label E: Vardelo",
                                  }));
  EXPECT_TRUE(Has(run.output, Ansi(L"清理了ud区")));
  const stick_world::Disk& stick = rig.Now().disks[1];
  ASSERT_EQ(stick.parts.size(), 1u);
  EXPECT_EQ(stick.parts[0].fs, L"NTFS");
  EXPECT_EQ(stick.parts[0].sizeMiB, 7599);
  EXPECT_EQ(stick.fbFormats, 1);
}

TEST(StickRestoreTest, ACancelAtEachRunEndsTheRestore) {
  for (int k = 1; k <= 7; ++k) {
    SCOPED_TRACE(k);
    StickRig rig;
    rig.world().cancelAt = k;
    rig.world().event = L"vardelo-test-cancel-" + std::to_wstring(GetCurrentProcessId());
    const StickJobRun run = rig.Run(L"restore", L'E');
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(rig.Calls().size(), static_cast<size_t>(k));
    EXPECT_FALSE(Has(run.output, "/c label"));
  }
}

TEST(StickConvertTest, ConvertingFormatsOnlyAStickThatIsNotNtfs) {
  struct Case {
    const char* what;
    std::function<void(StickRig&)> set;
    long result;
    const char* command;  // null: no tool runs
  } cases[] = {
      {"FAT32", [](StickRig&) {}, 1, "/c format E: /fs:ntfs /q /x /y"},
      {"already NTFS", [](StickRig& r) { r.disk(2).parts[0].fs = L"NTFS"; }, 1, nullptr},
      {"the system drive", [](StickRig& r) { r.world().systemDirectory = L"E:\\Windows\\system32"; }, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StickRig rig;
    c.set(rig);
    const StickJobRun run = rig.Run(L"convert", L'E');
    EXPECT_EQ(run.result, c.result) << run.output;
    const std::vector<std::string> commands = Commands(run.output);
    if (c.command) {
      EXPECT_EQ(commands, std::vector<std::string>{c.command});
      ASSERT_EQ(rig.Calls().size(), 1u);
      EXPECT_EQ(rig.Calls()[0].name, L"format.exe");
      EXPECT_EQ(rig.Now().disks[1].parts[0].fs, L"NTFS");
    } else {
      EXPECT_TRUE(commands.empty());
      EXPECT_TRUE(rig.Calls().empty());
    }
  }
}

TEST(StickTestBootTest, QemuBootsTheStickWithoutBeingWaitedFor) {
  StickRig rig;
  rig.world().hangAt = 1;  // the emulator runs until it is closed
  const StickJobRun run = rig.Run(L"simulate", L'E', L"", 60000);
  ASSERT_TRUE(run.ended) << "the job waited for the emulator";
  EXPECT_EQ(run.result, 0);
  std::vector<FakeToolCall> calls;
  for (int i = 0; i < 600 && calls.empty(); ++i, Sleep(50)) calls = rig.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, L"qemu.exe");
  EXPECT_EQ(calls[0].args, L"-L . -m 512 -boot c -hda //./PhysicalDrive2 -std-vga -snapshot");
  EXPECT_EQ(_wcsicmp(calls[0].folder.c_str(), (rig.program() + L"\\simu").c_str()), 0);
  HANDLE emulator = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, calls[0].processId);
  ASSERT_NE(emulator, nullptr) << "the emulator ended with the job";
  EXPECT_EQ(WaitForSingleObject(emulator, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(emulator, 0);
  WaitForSingleObject(emulator, 10000);
  CloseHandle(emulator);

  // Not the chosen stick (the system drive lies on it): nothing starts.
  StickRig other;
  other.world().systemDirectory = L"E:\\Windows\\system32";
  EXPECT_EQ(other.Run(L"simulate", L'E').result, 0);
  Sleep(500);
  EXPECT_TRUE(other.Calls().empty());
}

// Starts a program that runs until it is ended; the world's variable given.
HANDLE StartHanging(const std::wstring& path, const StickRig& rig) {
  SetEnvironmentVariableW(L"VARDELO_STICK_WORLD", rig.WorldPath().c_str());
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::wstring line = L"\"" + path + L"\" x";
  const BOOL started = CreateProcessW(path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &si, &pi);
  SetEnvironmentVariableW(L"VARDELO_STICK_WORLD", nullptr);
  if (!started) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// A make abandoned while its step runs Gdisk: the tool the job started is ended (with the cmd
// that started it); a 7-Zip of the same tool folder that the job did not start (the boot
// preparation's) runs on.
TEST(StickToolShutdownTest, AnAbandonedMakeEndsOnlyTheToolsItStarted) {
  StickRig rig;
  rig.world().hangAt = 1;  // the job's Gdisk never ends
  FakeTools prepTools(rig.program() + L"\\tool");
  ASSERT_TRUE(prepTools.Install(L"7z.exe"));
  prepTools.SetScenario("[7z.exe]\nhang\n");
  HANDLE prep = StartHanging(rig.Tool(L"7z.exe"), rig);
  ASSERT_TRUE(prep);

  const StickJobRun run = rig.Run(L"abandon", L'E', L"", 60000);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.result, 0) << run.output;
  int gdisks = 0;
  for (const FakeToolCall& call : rig.Calls()) {
    if (_wcsicmp(call.name.c_str(), L"Gdisk.exe") != 0) continue;
    ++gdisks;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, call.processId);
    if (!process) continue;
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << "the job's Gdisk still runs";
    CloseHandle(process);
  }
  EXPECT_EQ(gdisks, 1);
  EXPECT_EQ(WaitForSingleObject(prep, 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "the 7-Zip it did not start was ended";
  TerminateProcess(prep, 0);
  CloseHandle(prep);
}

}  // namespace
