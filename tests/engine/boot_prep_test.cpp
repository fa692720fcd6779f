// Whole boot preparations on described machines, with real files on drive
// letters linked to scratch folders, Wine's own cmd.exe, copies of the fake
// tool as IsoCmd.exe, 7z.exe and bootsect.exe, and the bcdedit stand-in.
#include "engine/boot_prep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/aes.h"
#include "core/file_io.h"
#include "core/handle.h"
#include "core/process.h"
#include "core/text.h"
#include "engine/pe_files.h"
#include "tests/support/fake_bcdedit.h"
#include "tests/support/fake_machine.h"
#include "tests/support/fake_tool.h"
#include "tests/support/linked_letters.h"

namespace {

const wchar_t kProgram[] = L"P:\\Ko_Relm";
const wchar_t kTool[] = L"P:\\Ko_Relm\\tool";
const wchar_t kPeIso[] = L"P:\\Ko_Relm\\PE\\x64pe.iso";
const wchar_t kWim[] = L"P:\\Ko_Relm\\PE\\RORE64.WIM";
// Where 7z.exe writes the WIM before it takes its name.
const wchar_t kWimWork[] = L"P:\\Ko_Relm\\PE\\RORE64.WIM.part";
const wchar_t kWimExtracted[] = L"P:\\Ko_Relm\\PE\\RORE64.WIM.part\\RORE64.WIM";
const wchar_t kGhost[] = L"P:\\Ko_Relm\\tool\\ghost.gho";
const wchar_t kEspManager[] = L"U:\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
// The machine's one record of the boot changes, and the original EFI boot
// manager kept beside it, on the system drive.
const wchar_t kKeptManager[] = L"R:\\VardeloBoot\\bootmgfw-original.efi";
const wchar_t kUndoRecord[] = L"R:\\VardeloBoot\\boot-undo.txt";
// Where an earlier version kept its record: the program's tool folder.
const wchar_t kToolFolderRecord[] = L"P:\\Ko_Relm\\tool\\boot-undo.txt";
const char kKey[] = "quebarilto908172";
const wchar_t kStatsUrl[] = L"http://stats.example.com/api-enhanced-reset/reset";
const wchar_t kPeId[] = L"{ba50c1f0-3752-11de-90d5-cdf8d52a3200}";
const wchar_t kSupportId[] = L"{ba50c1f0-3752-11de-90d5-cdf8d52a3211}";
constexpr DWORD kRhs = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// What IsoCmd -v prints: six lines, the virtual drive at index 14 of the last.
std::string IsoDescription(const std::string& lastLine, int lines = 6) {
  std::string text;
  for (int i = 1; i < lines; ++i) text += "IsoCmd line " + std::to_string(i) + "\\r\\n";
  return text + lastLine + "\\r\\n";
}
const char kVirtualDriveV[] = "Virtual drive V: [x64 cd]";

std::wstring Utf8(const std::string& s) { return fake_tool::FromUtf8(s); }
std::string ToUtf8(const std::wstring& s) { return fake_tool::ToCodePage(CP_UTF8, s); }

// A template filled in order, each %s or %c by the next value (the way the
// command lines are meant to read).
std::wstring Fill(const std::wstring& format, const std::vector<std::wstring>& values) {
  std::wstring out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == L'%' && i + 1 < format.size() && (format[i + 1] == L's' || format[i + 1] == L'c')) {
      out += values.at(next++);
      ++i;
    } else {
      out += format[i];
    }
  }
  EXPECT_EQ(next, values.size());
  return out;
}

std::string ReadFileBytes(const std::wstring& path) { return fake_tool::ReadBytes(path); }
void WriteFile(const std::wstring& path, const std::string& bytes) { fake_tool::WriteBytes(path, bytes, false); }
void WriteSized(const std::wstring& path, int64_t bytes, char fill) {
  WriteFile(path, std::string(static_cast<size_t>(bytes), fill));
}
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// Names at a drive's root (the fixture's marker left out), with attributes.
std::wstring RootListing(wchar_t letter) {
  std::wstring text;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((std::wstring(1, letter) + L":\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return text;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L".." || name == L".vardelo-linked") continue;
    const DWORD a = entry.dwFileAttributes;
    text += std::wstring(L"  ") + ((a & FILE_ATTRIBUTE_DIRECTORY) ? L"d" : L"-") +
            ((a & FILE_ATTRIBUTE_READONLY) ? L"r" : L"-") + ((a & FILE_ATTRIBUTE_HIDDEN) ? L"h" : L"-") +
            ((a & FILE_ATTRIBUTE_SYSTEM) ? L"s" : L"-") + L" " + std::wstring(1, letter) + L":\\" + name + L"\n";
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return text;
}

struct ToolRun {
  std::wstring file, parameters, folder;
};

// A test whose boot changes span runs of the program runs a step in another
// run: this test program started again for that test alone, told the step
// by this variable. That run finds the disks as this one left them.
const wchar_t kStepVariable[] = L"VARDELO_BOOT_PREP_STEP";

std::wstring StepOfThisRun() {
  wchar_t value[64] = {};
  const DWORD n = GetEnvironmentVariableW(kStepVariable, value, 64);
  return n && n < 64 ? std::wstring(value) : std::wstring();
}

// Runs `step` of the current test in another run; it must pass.
testing::AssertionResult RunStepInAnotherRun(const std::wstring& step) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::wstring filter = fake_tool::FromUtf8(std::string(test->test_suite_name()) + "." + test->name());
  SetEnvironmentVariableW(kStepVariable, step.c_str());
  std::wstring out;
  RunCaptured(L"\"" + std::wstring(self) + L"\" --gtest_filter=" + filter, L"", &out);
  SetEnvironmentVariableW(kStepVariable, nullptr);
  // Judged by the verdict: Wine may end a process whose tests passed with a signal.
  if (out.find(L"[  PASSED  ] 1 test") != std::wstring::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the run of step " << fake_tool::ToCodePage(CP_UTF8, step) << " failed:\n"
                                     << fake_tool::ToCodePage(CP_UTF8, out);
}

class BootPrepTest : public testing::Test {
 protected:
  void SetUp() override {
    if (StepOfThisRun().empty()) Arrange();
    BootPrepSettings settings;
    settings.programFolder = kProgram;
    settings.reportKey = kKey;
    settings.statsUrl = kStatsUrl;
    settings.runner = [this](const std::wstring& file, const std::wstring& parameters, const std::wstring& folder,
                             DWORD* exitCode) {
      runs_.push_back({file, parameters, folder});
      if (duringMount_ && parameters.find(L"isoCmd -mount") != std::wstring::npos) duringMount_();
      if (timeOut7z_ && file.find(L"7z.exe") != std::wstring::npos) {
        WriteFile(kWimExtracted, "half a");  // cut at the time limit
        return static_cast<int>(WAIT_TIMEOUT);
      }
      const int result = RunProcess(file.c_str(), parameters.c_str(), folder.empty() ? nullptr : folder.c_str(),
                                    true, kRunProcessDefaultLimitMs, {}, exitCode);
      if (afterRun_) afterRun_(parameters);
      return result;
    };
    SetBootPrepSettings(settings);
    ASSERT_TRUE(InitImagePaths(kPeIso));
  }

  // The disks as a machine with the program on P: has them.
  void Arrange() {
    ASSERT_TRUE(ResetLinkedLetters()) << "the linked_letters fixture did not link its letters";
    for (const wchar_t* folder : {kProgram, kTool, L"P:\\Ko_Relm\\PE", L"P:\\prepared", L"U:\\EFI",
                                  L"U:\\EFI\\Microsoft", L"U:\\EFI\\Microsoft\\Boot", L"T:\\Images"})
      CreateDirectoryW(folder, nullptr);
    for (const wchar_t* tool : {L"IsoCmd.exe", L"7z.exe", L"bootsect.exe"}) ASSERT_TRUE(tools_.Install(tool));
    ASSERT_TRUE(bcd_.Install());
    bcd_.SetStore(WindowsStore());
    WriteFile(std::wstring(kTool) + L"\\bootmgfw.efi", "new boot manager");
    WriteFile(kPeIso, "winpe iso");
    WriteFile(L"P:\\Ko_Relm\\PE\\Divez.SDI", "ram disk");
    WriteFile(L"P:\\Ko_Relm\\PE\\koldr.mbr", "loader boot sector");
    WriteFile(L"P:\\Ko_Relm\\PE\\koldr", "loader");
    WriteFile(L"P:\\Ko_Relm\\PE\\jszc", "support boot sector");
    WriteFile(L"P:\\prepared\\RORE64.WIM", "the winpe wim");
    WriteFile(L"U:\\EFI\\Microsoft\\Boot\\bootmgfw.efi", "old boot manager");
    WriteFile(L"T:\\Images\\Win7.iso", "image iso");
    // The image ISO's content, as the virtual drive shows it.
    WriteSized(L"V:\\a.gho", 4 * kMiB, 'a');
    WriteSized(L"V:\\b.wim", 3 * kMiB, 'b');
    SetScenario(kVirtualDriveV);
  }

  void TearDown() override {
    duringMount_ = nullptr;
    SetBootPrepSettings(BootPrepSettings());
  }

  static std::string WindowsStore() {
    return "object {bootmgr} bootmgr\n  description Windows Boot Manager\n  default {current}\n"
           "  displayorder {current}\n  timeout 30\n"
           "object {current} osloader\n  description Windows 7\n  device partition=R:\n"
           "  path \\Windows\\system32\\winload.exe\n";
  }

  // 7z.exe lists the WIM at `listedSize` bytes and extracts as `extraction`
  // says (by default the whole WIM, 13 bytes).
  void SetScenario(const std::string& sixthLine, int lines = 6, int listedSize = 13,
                   const std::string& extraction = "copy=P:\\prepared\\RORE64.WIM|" + ToUtf8(kWimExtracted)) {
    tools_.SetScenario("[IsoCmd.exe ?-v]\nstdout=" + IsoDescription(sixthLine, lines) +
                       "\n[7z.exe ?l -slt]\nstdout=Listing archive: x64pe.iso\\r\\n\\r\\n--\\r\\nPath = x64pe.iso\\r\\n"
                       "Type = Iso\\r\\n\\r\\n----------\\r\\nPath = RORE\\\\RORE64.WIM\\r\\nFolder = -\\r\\nSize = " +
                       std::to_string(listedSize) + "\\r\\n\\r\\n\n[7z.exe]\n" + extraction + "\n");
  }

  // XP's boot.ini as Windows leaves it: read-only, hidden, system.
  static void WriteXpBootIni() {
    WriteFile(L"R:\\boot.ini",
              "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
              "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" "
              "/fastdetect\r\n");
    SetFileAttributesW(L"R:\\boot.ini", kRhs);
  }

  std::vector<std::wstring> RunParameters() const {
    std::vector<std::wstring> p;
    for (const ToolRun& r : runs_) p.push_back(r.parameters);
    return p;
  }

  // The command lines of a preparation of the ISO image on Vista and later.
  static std::vector<ToolRun> VistaRuns(const std::wstring& loader, bool with7z, wchar_t system = L'R') {
    const std::wstring bcd = L"bcdedit.dll";
    const std::wstring pe = kPeId, sup = kSupportId, sys(1, system);
    std::vector<ToolRun> runs;
    runs.push_back({L"cmd.exe",
                    L"/c isoCmd -number 1&\t\tisoCmd -i&\t\tisoCmd -eject 0:&\t\tisoCmd -mount 0: "
                    L"\"t:\\images\\win7.iso\"&\t\tisoCmd -v >diskInfo.ini",
                    kTool});
    runs.push_back(
        {L"cmd.exe", L"/c bcdedit.dll /enum all /v>bcdstore.txt", kTool});
    runs.push_back({L"cmd.exe",
                    Fill(L"/c %s  /delete %s&\t\t\t%s /create %s /d %s /application bootsector&\t\t\t%s /set  %s "
                         L"device partition=%c:&\t\t\t%s /set  %s path \\jszc&\t\t\t%s /displayorder %s /addlast",
                         {bcd, sup, bcd, sup, L"Vardelo技术支持群", bcd, sup, sys, bcd, sup, bcd, sup}),
                    kTool});
    runs.push_back({L"cmd.exe", L"/c 7z.exe l -slt \"P:\\Ko_Relm\\PE\\x64pe.iso\" \"RORE\\RORE64.WIM\" >7zlist.txt",
                    kTool});
    if (with7z)
      runs.push_back({L"P:\\Ko_Relm\\tool\\7z.exe",
                      L"e \"P:\\Ko_Relm\\PE\\x64pe.iso\" -o\"P:\\Ko_Relm\\PE\\RORE64.WIM.part\" \"RORE\\RORE64.WIM\" -y",
                      L""});
    const std::wstring piece = Fill(L"%s  /set  %s path \\windows\\system32\\boot\\" + loader, {bcd, pe});
    const std::wstring wim = L"\\Ko_Relm\\PE\\RORE64.WIM";
    runs.push_back(
        {L"cmd.exe",
         Fill(L"/c %s /delete  {ramdiskoptions} /f&%s /create  {ramdiskoptions}&%s /set   {ramdiskoptions} "
              L"ramdisksdidevice partition=%c:&%s /set  {ramdiskoptions} ramdisksdipath  \\%s&%s  /delete %s&%s  "
              L"/create %s /d %s /application osloader&%s  /set  %s device ramdisk=[%c:]\"%s\",{ramdiskoptions}&%s&"
              L"%s  /set  %s osdevice ramdisk=[%c:]\"%s\",{ramdiskoptions}&%s  /set  %s systemroot \\windows&%s  "
              L"/set  %s detecthal Yes&%s  /set  %s winpe Yes&%s  /displayorder %s /addlast&%s  /set {bootmgr} "
              L"timeout 10",
              {bcd, bcd, bcd, sys, bcd, L"Divez.SDI", bcd, pe, bcd, pe, L"Relm-10PE-1.0", bcd, pe, L"P", wim, piece,
               bcd, pe, L"P", wim, bcd, pe, bcd, pe, bcd, pe, bcd, pe, bcd}) +
             Fill(L"&%s /default %s", {bcd, pe}),
         kTool});
    runs.push_back({L"cmd.exe", L"/c bcdedit.dll /enum " + pe + L">guid", kTool});
    return runs;
  }

  void ExpectRuns(const std::vector<ToolRun>& expected) const {
    ASSERT_EQ(runs_.size(), expected.size()) << ToUtf8(RunsText());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ToUtf8(runs_[i].file), ToUtf8(expected[i].file));
      EXPECT_EQ(ToUtf8(runs_[i].parameters), ToUtf8(expected[i].parameters));
      EXPECT_EQ(ToUtf8(runs_[i].folder), ToUtf8(expected[i].folder));
    }
  }

  std::wstring RunsText() const {
    std::wstring text;
    for (const ToolRun& r : runs_) text += r.file + L" [" + r.parameters + L"] in [" + r.folder + L"]\n";
    return text;
  }

  FakeTools tools_{kTool};
  FakeBcdedit bcd_{kTool};
  std::vector<ToolRun> runs_;
  bool timeOut7z_ = false;
  // Runs when the image ISO is mounted (the machine may change meanwhile).
  std::function<void()> duringMount_;
  // Called after each tool run with its parameters.
  std::function<void(const std::wstring&)> afterRun_;
};

// ---- whole preparations -------------------------------------------------------------

struct Machine {
  const char* name;
  DWORD major, minor;
  bool gpt;
  uint32_t systemDisk;  // the disk holding R:
  bool otherEfiDisks;   // a second internal disk and a USB stick, both with EFI partitions
  bool print;           // shows the store, boot.ini and the roots
};

void Describe(FakeMachine& m, const Machine& c) {
  m.SetWindowsVersion(c.major, c.minor);
  m.SetSystemDirectory(L"R:\\WINDOWS\\system32");
  m.MountOnlyOn(L"U");
  m.OtherDrive(L'V', DRIVE_CDROM);
  if (c.gpt) {
    m.AddDisk(c.systemDisk).Gpt().Efi().Part(L'R', 100 * kGiB).Part(L'T', 100 * kGiB);
  } else {
    m.AddDisk(c.systemDisk).Mbr().Part(L'R', 100 * kGiB).Boot().Part(L'T', 100 * kGiB);
  }
  if (c.otherEfiDisks) {
    m.AddDisk(0).Gpt().Efi().Part(L'P', 200 * kGiB);
    m.AddDisk(1).Usb().Gpt().Efi().Part(0, 8 * kGiB);
  } else {
    m.AddDisk(c.systemDisk + 1).Part(L'P', 200 * kGiB);
  }
}

TEST_F(BootPrepTest, WholePreparations) {
  const Machine machines[] = {
      {"XP, MBR", 5, 1, false, 0, false, true},
      {"Windows 7, MBR", 6, 1, false, 0, false, false},
      {"Windows 10, GPT", 10, 0, true, 0, false, true},
      {"GPT, the system disk after an internal disk and a USB stick with EFI partitions", 10, 0, true, 2, true,
       false},
      {"Server 2003 takes the bcdedit way", 5, 2, false, 0, false, false},
  };
  for (const Machine& c : machines) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    Describe(m, c);
    const bool xp = c.major == 5 && c.minor == 1;
    if (xp) WriteXpBootIni();

    ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso")) << ToUtf8(RunsText());

    // The image: the largest one in the ISO, whole, under the tool folder.
    EXPECT_EQ(ReadFileBytes(kGhost), std::string(4 * kMiB, 'a'));
    EXPECT_EQ(ReadFileBytes(L"T:\\ghostPe.In"), "[ini]\r\nghost=P:\\Ko_Relm\\tool\\ghost.gho\r\n");
    EXPECT_EQ(Attributes(L"T:\\ghostPe.In") & kRhs, kRhs);
    EXPECT_FALSE(Exists(std::wstring(kProgram) + L"\\ghostPe.In"));
    EXPECT_FALSE(Exists(std::wstring(kTool) + L"\\diskInfo.ini"));
    EXPECT_EQ(ReadFileBytes(L"R:\\jszc"), "support boot sector");

    if (xp) {
      ExpectRuns({{L"cmd.exe",
                   L"/c isoCmd -number 1&\t\tisoCmd -i&\t\tisoCmd -eject 0:&\t\tisoCmd -mount 0: "
                   L"\"t:\\images\\win7.iso\"&\t\tisoCmd -v >diskInfo.ini",
                   kTool},
                  {L"cmd.exe", L"/c bootsect.exe /nt52 R: /mbr", kTool}});
      EXPECT_TRUE(bcd_.CommandLines().empty());
      const std::string bootIni = ReadFileBytes(L"R:\\boot.ini");
      EXPECT_NE(bootIni.find("timeout=10"), std::string::npos) << bootIni;
      EXPECT_NE(bootIni.find("default=R:\\koldr.mbr"), std::string::npos) << bootIni;
      EXPECT_NE(bootIni.find("R:\\koldr.mbr=Relm-10PE-1.0"), std::string::npos) << bootIni;
      EXPECT_NE(bootIni.find(WideToAnsi(L"R:\\jszc=Vardelo技术支持群")), std::string::npos) << bootIni;
      EXPECT_EQ(Attributes(L"R:\\boot.ini") & kRhs, kRhs);
      for (const wchar_t* f : {L"R:\\koldr.mbr", L"R:\\koldr"}) EXPECT_EQ(Attributes(f) & kRhs, kRhs);
      EXPECT_EQ(ReadFileBytes(L"R:\\Ko10pe.iso"), "winpe iso");
      EXPECT_FALSE(Exists(L"R:\\Divez.SDI"));
      EXPECT_FALSE(Exists(kWim));  // XP boots the ISO, no WIM is extracted
    } else {
      ExpectRuns(VistaRuns(c.gpt ? L"winload.efi" : L"winload.exe", true));
      EXPECT_EQ(ReadFileBytes(kWim), "the winpe wim");
      EXPECT_EQ(ReadFileBytes(L"R:\\Divez.SDI"), "ram disk");
      EXPECT_EQ(Attributes(L"R:\\Divez.SDI") & kRhs, kRhs);
      EXPECT_FALSE(Exists(L"R:\\koldr.mbr"));
      const std::wstring store = bcd_.Store();
      const std::wstring pe = kPeId, sup = kSupportId;
      EXPECT_NE(store.find(L"default " + pe), std::wstring::npos) << ToUtf8(store);
      EXPECT_NE(store.find(L"displayorder {current} " + sup + L" " + pe), std::wstring::npos) << ToUtf8(store);
      EXPECT_NE(store.find(L"timeout 10"), std::wstring::npos);
      EXPECT_NE(store.find(L"device ramdisk=[P:]\\Ko_Relm\\PE\\RORE64.WIM,{ramdiskoptions}"), std::wstring::npos);
      EXPECT_NE(store.find(L"ramdisksdidevice partition=R:"), std::wstring::npos);
      EXPECT_NE(store.find(L"device partition=R:\n  path \\jszc"), std::wstring::npos) << ToUtf8(store);
    }

    // The EFI boot manager: on GPT only, and only on the system disk's EFI
    // partition, seen through the mounted letter, which is gone again.
    if (c.gpt) {
      EXPECT_EQ(m.DefinedTargets(),
                std::vector<std::wstring>{L"\\device\\Harddisk" + std::to_wstring(c.systemDisk) + L"\\Partition1"});
      EXPECT_EQ(ReadFileBytes(L"U:\\EFI\\Microsoft\\Boot\\bootmgfw.efi"), "new boot manager");
    } else {
      EXPECT_TRUE(m.DefinedTargets().empty());
      EXPECT_EQ(ReadFileBytes(L"U:\\EFI\\Microsoft\\Boot\\bootmgfw.efi"), "old boot manager");
    }
    EXPECT_TRUE(m.Definitions().empty());

    if (c.print) {
      std::wstring shown = L"\n===== " + Utf8(c.name) + L" =====\n";
      if (xp) {
        shown += L"--- R:\\boot.ini ---\n" + AnsiToWide(ReadFileBytes(L"R:\\boot.ini"));
      } else {
        shown += L"--- bcdedit /enum all ---" + bcd_.Listing();
      }
      shown += L"--- T:\\ghostPe.In ---\n" + AnsiToWide(ReadFileBytes(L"T:\\ghostPe.In"));
      shown += L"--- roots ---\n" + RootListing(L'R') + RootListing(L'T') + RootListing(L'U');
      shown += L"  U:\\EFI\\Microsoft\\Boot\\bootmgfw.efi: " +
               AnsiToWide(ReadFileBytes(L"U:\\EFI\\Microsoft\\Boot\\bootmgfw.efi")) + L"\n";
      const std::string text = ToUtf8(shown);
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    }
    runs_.clear();
  }
}

TEST_F(BootPrepTest, AGhostImageIsUsedAsItIsAndAnExtractedWimIsNotExtractedAgain) {
  FakeMachine m;
  Describe(m, {"Windows 7", 6, 1, false, 0, false, false});
  WriteFile(kWim, "an older wim!");  // the size 7z.exe lists
  CreateDirectoryW(L"W:\\Images", nullptr);
  WriteFile(L"W:\\Images\\WIN7.GHO", "image");
  ASSERT_TRUE(PrepareInstallBoot(L'T', L"W:\\Images\\WIN7.GHO"));
  std::vector<ToolRun> expected = VistaRuns(L"winload.exe", false);
  expected.erase(expected.begin());  // no ISO to mount
  ExpectRuns(expected);
  EXPECT_EQ(ReadFileBytes(kWim), "an older wim!");
  EXPECT_EQ(ReadFileBytes(L"T:\\ghostPe.In"), "[ini]\r\nghost=w:\\images\\win7.gho\r\n");
}

// The WinPE side restores the target drive from the image ghostPe.In names:
// that image never lies on the target.
TEST_F(BootPrepTest, TheImageToInstallNeverLiesOnTheTarget) {
  struct Case {
    const char* name;
    const wchar_t* image;
    const wchar_t* extractTo;   // where the image inside an ISO goes
    const wchar_t* named;       // what ghostPe.In names; null: refused before any boot change
  };
  const Case cases[] = {
      {"the ISO's image goes beside the moved ISO", L"T:\\Win7.iso", L"T:\\gho-relm\\ghost.gho",
       L"T:\\gho-relm\\ghost.gho"},
      {"the tool folder lies on the target", L"T:\\Win7.iso", L"", nullptr},
      {"a ghost image on the target", L"P:\\Ko_Relm\\gho-relm\\win7.gho", L"", nullptr},
      {"a ghost image under a second letter of the target", L"W:\\Ko_Relm\\gho-relm\\win7.gho", L"", nullptr},
      {"the ISO's image taken out under a second letter of the target", L"T:\\Win7.iso", L"W:\\gho-relm\\ghost.gho",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    RemoveDirectoryW(L"T:\\gho-relm");
    WriteFile(L"T:\\Win7.iso", "image iso");
    CreateDirectoryW(L"P:\\Ko_Relm\\gho-relm", nullptr);
    WriteFile(L"P:\\Ko_Relm\\gho-relm\\win7.gho", "image");
    // W: stands for the target's drive, as a subst letter of it would.
    CreateDirectoryW(L"W:\\Ko_Relm", nullptr);
    CreateDirectoryW(L"W:\\Ko_Relm\\gho-relm", nullptr);
    WriteFile(L"W:\\Ko_Relm\\gho-relm\\win7.gho", "image");
    FakeMachine m;
    Describe(m, {"Windows 7", 6, 1, false, 0, false, false});
    m.Subst(L'W', L'P');
    const bool ok = PrepareInstallBoot(L'P', c.image, c.extractTo);
    EXPECT_EQ(ok, c.named != nullptr) << ToUtf8(RunsText());
    if (c.named) {
      EXPECT_EQ(AnsiToWide(ReadFileBytes(L"P:\\ghostPe.In")), L"[ini]\r\nghost=" + std::wstring(c.named) + L"\r\n");
      EXPECT_EQ(ReadFileBytes(c.named), std::string(4 * kMiB, 'a'));
      EXPECT_FALSE(Exists(kGhost));
    } else {
      EXPECT_FALSE(Exists(L"P:\\ghostPe.In"));
      EXPECT_FALSE(Exists(L"W:\\ghostPe.In"));
      EXPECT_EQ(bcd_.Store().find(kSupportId), std::wstring::npos) << ToUtf8(bcd_.Store());
      EXPECT_FALSE(Exists(L"R:\\Divez.SDI"));
    }
    runs_.clear();
  }
}

// The WinPE side restores a partition of a local disk: a target letter that
// names anything else by the time of the install is refused before anything
// is changed, also when it changes while the image is taken out.
TEST_F(BootPrepTest, ATargetThatIsNoFixedLocalPartitionIsRefusedBeforeAnyChange) {
  struct Case {
    const char* name;
    wchar_t target;
    std::function<void(FakeMachine&)> arrange;
  };
  const Case cases[] = {
      {"a CD drive", L'X', [](FakeMachine& m) { m.OtherDrive(L'X', DRIVE_CDROM); }},
      {"a network drive", L'N', [](FakeMachine& m) { m.OtherDrive(L'N', DRIVE_REMOTE); }},
      {"a RAM disk", L'N', [](FakeMachine& m) { m.OtherDrive(L'N', DRIVE_RAMDISK); }},
      {"a removable drive", L'W', [](FakeMachine& m) { m.AddDisk(4).Removable().Part(L'W', 32 * kGiB); }},
      {"a partition of a USB disk", L'K', [](FakeMachine& m) { m.AddDisk(4).Usb().Part(L'K', 500 * kGiB); }},
      {"a disk without media", L'W', [](FakeMachine& m) { m.AddDisk(4).NoMedia().Part(L'W', 32 * kGiB); }},
      {"nothing behind the letter", L'Y', [](FakeMachine&) {}},
      {"a network drive by the time the image is taken out", L'W',
       [this](FakeMachine& m) {
         m.AddDisk(4).Part(L'W', 100 * kGiB);
         duringMount_ = [&m] { m.OtherDrive(L'W', DRIVE_REMOTE); };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
    c.arrange(m);
    EXPECT_FALSE(PrepareInstallBoot(c.target, L"T:\\Images\\Win7.iso"));
    // Neither bcdedit nor any boot file, nor ghostPe.In, nor a record.
    EXPECT_TRUE(bcd_.CommandLines().empty()) << ToUtf8(RunsText());
    for (const ToolRun& r : runs_) EXPECT_EQ(r.parameters.find(L"bcdedit"), std::wstring::npos) << ToUtf8(r.parameters);
    EXPECT_EQ(ToUtf8(RootListing(L'R')), "");
    EXPECT_EQ(ReadFileBytes(kEspManager), "old boot manager");
    EXPECT_TRUE(m.DefinedTargets().empty());
    EXPECT_FALSE(Exists(kUndoRecord));
    for (wchar_t letter : {L'P', L'T', L'W'}) EXPECT_FALSE(Exists(std::wstring(1, letter) + L":\\ghostPe.In"));
    duringMount_ = nullptr;
    runs_.clear();
  }
}

// ---- a failing step leaves the later ones unrun ----------------------------------------

TEST_F(BootPrepTest, AFailedStepEndsThePreparationBeforeTheNext) {
  struct Case {
    const char* name;
    std::function<void(FakeMachine&)> arrange;
    size_t runs;           // tool runs made
    bool supportEntry;     // the support entry was made
    bool peEntryWritten;   // the WinPE entry command ran
  };
  const Case cases[] = {
      {"the system disk's partition style is unknown",
       [](FakeMachine& m) { m.AddDisk(0).Raw().Part(L'R', 100 * kGiB).Part(L'T', 10 * kGiB); }, 0, false, false},
      {"IsoCmd is missing", [](FakeMachine&) { DeleteFileW(L"P:\\Ko_Relm\\tool\\IsoCmd.exe"); }, 0, false, false},
      {"the image was deleted after its download",
       [](FakeMachine&) { DeleteFileW(L"T:\\Images\\Win7.iso"); }, 0, false, false},
      {"the image path cannot reach a command line",
       [](FakeMachine&) { WriteFile(L"T:\\Images\\100%.iso", "image iso"); }, 0, false, false},  // see below
      {"the WinPE ISO is missing", [](FakeMachine&) { DeleteFileW(kPeIso); }, 3, true, false},
      {"bcdedit refuses the entry's RAM-disk devices, so the WIM path is never set",
       [this](FakeMachine&) { bcd_.SetStore(WindowsStore() + "fail ramdisk=[P:]\n"); },
       7, true, true},
      {"ghostPe.In cannot be put at the target root",
       [](FakeMachine&) { CreateDirectoryW(L"T:\\ghostPe.In", nullptr); }, 7, true, true},
      {"7z.exe fails after writing the whole WIM",
       [this](FakeMachine&) {
         SetScenario(kVirtualDriveV, 6, 13, "copy=P:\\prepared\\RORE64.WIM|" + ToUtf8(kWimExtracted) + "\nexit=2");
       },
       5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    if (std::string(c.name).find("unknown") == std::string::npos)
      m.AddDisk(0).Mbr().Part(L'R', 100 * kGiB).Part(L'T', 10 * kGiB);
    m.AddDisk(1).Part(L'P', 100 * kGiB);
    m.SetSystemDirectory(L"R:\\WINDOWS\\system32");
    m.OtherDrive(L'V', DRIVE_CDROM);
    c.arrange(m);
    const wchar_t* image = std::string(c.name).find("command line") != std::string::npos
                               ? L"T:\\Images\\100%.iso"
                               : L"T:\\Images\\Win7.iso";
    EXPECT_FALSE(PrepareInstallBoot(L'T', image));
    EXPECT_EQ(runs_.size(), c.runs) << ToUtf8(RunsText());
    EXPECT_EQ(Exists(L"R:\\jszc"), c.supportEntry);
    EXPECT_EQ(bcd_.Store().find(kSupportId) != std::wstring::npos, c.supportEntry);
    bool peEntry = false;
    for (const ToolRun& r : runs_) peEntry = peEntry || r.parameters.find(L"osloader") != std::wstring::npos;
    EXPECT_EQ(peEntry, c.peEntryWritten);
    EXPECT_FALSE(Exists(L"T:\\ghostPe.In") && !(Attributes(L"T:\\ghostPe.In") & FILE_ATTRIBUTE_DIRECTORY));
    runs_.clear();
  }
}

// XP boots the WinPE ISO copied to the system drive: an earlier copy that
// cannot be replaced (held open here) is never taken for this one.
// A boot file an earlier run left on the system drive is never taken for the
// copy this run could not make (held open here: Wine lets CopyFileW replace a
// read-only file, Windows does not).
TEST_F(BootPrepTest, ABootFileCopyThatCannotBeMadeFailsTheStep) {
  struct Case {
    const char* name;
    bool xp;
    const wchar_t* file;
    const char* copied;
  };
  const Case cases[] = {
      {"XP's WinPE ISO", true, L"R:\\Ko10pe.iso", "winpe iso"},
      {"the RAM disk", false, L"R:\\Divez.SDI", "ram disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    if (c.xp) {
      Describe(m, {"XP", 5, 1, false, 0, false, false});
    } else {
      Describe(m, {"Windows 7", 6, 1, false, 0, false, false});
      SetScenario(kVirtualDriveV);
    }
    WriteFile(c.file, "an older copy");
    {
      UniqueHandle held(CreateFileW(c.file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(held);
      EXPECT_FALSE(CopyPeFiles(L'R', c.xp));
    }
    ASSERT_TRUE(CopyPeFiles(L'R', c.xp));
    EXPECT_EQ(ReadFileBytes(c.file), c.copied);
    runs_.clear();
  }
}

TEST_F(BootPrepTest, OnXpAFailedStepLeavesBootIniLockedAndItsDefaultAlone) {
  FakeMachine m;
  Describe(m, {"XP", 5, 1, false, 0, false, false});
  WriteXpBootIni();
  DeleteFileW(kPeIso);
  EXPECT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
  EXPECT_EQ(Attributes(L"R:\\boot.ini") & kRhs, kRhs);
  const std::string bootIni = ReadFileBytes(L"R:\\boot.ini");
  EXPECT_NE(bootIni.find("default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS"), std::string::npos) << bootIni;
  EXPECT_EQ(bootIni.find("koldr"), std::string::npos) << bootIni;
  EXPECT_FALSE(Exists(L"T:\\ghostPe.In"));
}

// The WIM takes its name only whole, from a 7z.exe run that ended with
// success; one left by an earlier run is kept only at the listed size.
TEST_F(BootPrepTest, TheWimIsTakenOnlyWholeFromA7zRunThatSucceeded) {
  const std::string whole = "copy=P:\\prepared\\RORE64.WIM|" + ToUtf8(kWimExtracted);
  const std::string half = "write=" + ToUtf8(kWimExtracted) + "\ntext=the winp";
  struct Case {
    const char* name;
    const char* before;  // the WIM an earlier run left; null: none
    int listedSize;      // -1: 7z.exe lists no WIM
    std::string extraction;
    bool timeOut;        // the extraction is cut at its time limit
    bool ok;
    bool extracted;      // 7z.exe was run to extract
  };
  const Case cases[] = {
      {"none before", nullptr, 13, whole, false, true, true},
      {"a whole one before is kept", "an older wim!", 13, whole, false, true, false},
      {"a cut one before is not trusted", "the winp", 13, whole, false, true, true},
      {"7z.exe writes part and fails", nullptr, 13, half + "\nexit=2", false, false, true},
      {"7z.exe writes part and reports success", "the winp", 13, half, false, false, true},
      {"7z.exe writes it whole and fails", nullptr, 13, whole + "\nexit=2", false, false, true},
      {"7z.exe is cut at its time limit", nullptr, 13, whole, true, false, true},
      {"the ISO lists no WIM", "an older wim!", -1, whole, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    Describe(m, {"Windows 7", 6, 1, false, 0, false, false});
    if (c.before) WriteFile(kWim, c.before);
    if (c.listedSize < 0) {
      tools_.SetScenario("[7z.exe ?l -slt]\nstdout=Listing archive: x64pe.iso\\r\\n\\r\\n----------\\r\\n\n");
    } else {
      SetScenario(kVirtualDriveV, 6, c.listedSize, c.extraction);
    }
    timeOut7z_ = c.timeOut;
    EXPECT_EQ(CopyPeFiles(L'R', false), c.ok) << ToUtf8(RunsText());
    timeOut7z_ = false;
    if (c.ok) {
      EXPECT_EQ(ReadFileBytes(kWim), c.extracted ? "the winpe wim" : c.before);
    } else {
      EXPECT_FALSE(Exists(kWim));
    }
    EXPECT_FALSE(Exists(kWimWork));
    EXPECT_FALSE(Exists(std::wstring(kTool) + L"\\7zlist.txt"));
    ASSERT_FALSE(runs_.empty());
    EXPECT_EQ(runs_.size(), c.extracted ? 2u : 1u);
    runs_.clear();
  }
}

TEST_F(BootPrepTest, AWinPeIsoPathThatCannotReachACommandLineRunsNo7z) {
  FakeMachine m;
  Describe(m, {"Windows 7", 6, 1, false, 0, false, false});
  CreateDirectoryW(L"P:\\Ko%Relm", nullptr);
  CreateDirectoryW(L"P:\\Ko%Relm\\PE", nullptr);
  WriteFile(L"P:\\Ko%Relm\\PE\\x64pe.iso", "winpe iso");
  ASSERT_TRUE(InitImagePaths(L"P:\\Ko%Relm\\PE\\x64pe.iso"));
  EXPECT_FALSE(CopyPeFiles(L'R', false));
  EXPECT_TRUE(runs_.empty());
}

// ---- the image to install ---------------------------------------------------------------

TEST_F(BootPrepTest, ImageResolution) {
  struct Case {
    const char* name;
    const wchar_t* path;
    std::string sixthLine;
    int lines;
    std::function<void()> arrange;
    const wchar_t* result;  // null: fails
    std::string ghost;      // the bytes of ghost.gho afterwards (for an ISO)
  };
  const Case cases[] = {
      {"a ghost image, lowercased", L"T:\\Images\\WIN7.GHO", kVirtualDriveV, 6,
       [] { WriteFile(L"T:\\Images\\WIN7.GHO", "image"); }, L"t:\\images\\win7.gho", ""},
      {"a ghost image that is gone", L"T:\\Images\\WIN7.GHO", kVirtualDriveV, 6, [] {}, nullptr, ""},
      {"an ISO that is gone", L"T:\\Images\\Win7.iso", kVirtualDriveV, 6,
       [] { DeleteFileW(L"T:\\Images\\Win7.iso"); }, nullptr, ""},
      {"\".gho\" inside the path only", L"T:\\a.gho\\win7.wim", kVirtualDriveV, 6, [] {}, nullptr, ""},
      {"a WIM", L"T:\\Images\\win7.wim", kVirtualDriveV, 6, [] {}, nullptr, ""},
      {"\".iso\" inside the path only", L"T:\\x.iso\\win7.img", kVirtualDriveV, 6, [] {}, nullptr, ""},
      {"the largest image of the ISO", L"T:\\Images\\Win7.ISO", kVirtualDriveV, 6, [] {}, kGhost,
       std::string(4 * kMiB, 'a')},
      {"a larger image in a subfolder, and one there alone",
       L"T:\\Images\\Win7.iso", kVirtualDriveV, 6,
       [] {
         DeleteFileW(L"V:\\a.gho");
         DeleteFileW(L"V:\\b.wim");
         CreateDirectoryW(L"V:\\sources", nullptr);
         WriteSized(L"V:\\sources\\install.wim", 2 * kMiB, 'w');
         WriteSized(L"V:\\boot.sdi", kMiB / 2, 's');
       },
       kGhost, std::string(2 * kMiB, 'w')},
      {"an old read-only ghost.gho is replaced", L"T:\\Images\\Win7.iso", kVirtualDriveV, 6,
       [] {
         WriteFile(kGhost, "the previous image");
         SetFileAttributesW(kGhost, FILE_ATTRIBUTE_READONLY);
       },
       kGhost, std::string(4 * kMiB, 'a')},
      {"only images below 1 MiB", L"T:\\Images\\Win7.iso", kVirtualDriveV, 6,
       [] {
         DeleteFileW(L"V:\\a.gho");
         DeleteFileW(L"V:\\b.wim");
         WriteSized(L"V:\\small.gho", kMiB - 1, 's');
       },
       nullptr, ""},
      {"five lines of description", L"T:\\Images\\Win7.iso", kVirtualDriveV, 5, [] {}, nullptr, ""},
      {"a sixth line too short", L"T:\\Images\\Win7.iso", "Virtual drive", 6, [] {}, nullptr, ""},
      {"no letter at index 14", L"T:\\Images\\Win7.iso", "Virtual drive 7: [x64 cd]", 6, [] {}, nullptr, ""},
      {"a fixed drive named instead of the virtual one", L"T:\\Images\\Win7.iso", "Virtual drive W: [disk]", 6,
       [] { WriteSized(L"W:\\backup.gho", 5 * kMiB, 'x'); }, nullptr, ""},
      {"IsoCmd missing", L"T:\\Images\\Win7.iso", kVirtualDriveV, 6,
       [] { DeleteFileW(L"P:\\Ko_Relm\\tool\\IsoCmd.exe"); }, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    m.AddDisk(0).Part(L'R', 100 * kGiB).Part(L'T', 100 * kGiB).Part(L'W', 100 * kGiB);
    m.OtherDrive(L'V', DRIVE_CDROM);
    SetScenario(c.sixthLine, c.lines);
    c.arrange();
    wchar_t out[kImagePathChars] = {};
    EXPECT_EQ(ResolveImageFile(c.path, out), c.result != nullptr);
    if (c.result) {
      EXPECT_EQ(ToUtf8(out), ToUtf8(c.result));
    } else {
      EXPECT_FALSE(Exists(kGhost));
    }
    if (!c.ghost.empty()) {
      EXPECT_TRUE(ReadFileBytes(kGhost) == c.ghost);
    }
    EXPECT_FALSE(Exists(std::wstring(kTool) + L"\\diskInfo.ini"));
    runs_.clear();
  }
}

// ---- what the WinPE side reads ------------------------------------------------------------

TEST_F(BootPrepTest, GhostPeInReplacesAnOldLockedOneAndNamesTheNewImage) {
  FakeMachine m;
  m.AddDisk(0).Part(L'T', 100 * kGiB).Part(L'W', 100 * kGiB);
  WriteFile(L"T:\\ghostPe.In", "[ini]\r\nghost=T:\\old.gho\r\n");
  SetFileAttributesW(L"T:\\ghostPe.In", kRhs);
  ASSERT_TRUE(WriteGhostPeIn(L'T', L"T:\\镜像\\win10.gho"));
  EXPECT_EQ(ReadFileBytes(L"T:\\ghostPe.In"), WideToAnsi(L"[ini]\r\nghost=T:\\镜像\\win10.gho\r\n"));
  EXPECT_EQ(Attributes(L"T:\\ghostPe.In") & kRhs, kRhs);

  // One that cannot be replaced is not taken for the new one.
  SetFileAttributesW(L"T:\\ghostPe.In", FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(L"T:\\ghostPe.In");
  CreateDirectoryW(L"T:\\ghostPe.In", nullptr);
  WriteFile(L"T:\\ghostPe.In\\x", "x");
  EXPECT_FALSE(WriteGhostPeIn(L'T', L"T:\\win10.gho"));

  // An earlier target's file that cannot be removed, or not even read (held
  // open here, as a scan does), would leave two targets: no new one is
  // written.
  WriteFile(L"W:\\ghostPe.In", "[ini]\r\nghost=T:\\old.gho\r\n");
  for (DWORD sharing : {static_cast<DWORD>(FILE_SHARE_READ), static_cast<DWORD>(0)}) {
    SCOPED_TRACE(sharing);
    UniqueHandle held(CreateFileW(L"W:\\ghostPe.In", GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_FALSE(WriteGhostPeIn(L'P', L"T:\\win10.gho"));
    EXPECT_FALSE(Exists(L"P:\\ghostPe.In"));
  }
}

TEST_F(BootPrepTest, ConfigIniCarriesTheKeyTheAddressTheReportAndTheBackupFolder) {
  ASSERT_EQ(GetConfigIniPath(), L"P:\\Config.ini");
  ASSERT_TRUE(WriteConfigBP(L"W:\\beifenshuju\\资料"));
  ASSERT_TRUE(WriteResetConfig("id=1999&data=abc+/=="));
  const auto read = [](const wchar_t* key) {
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(L"do", key, L"", value, 1024, L"P:\\Config.ini");
    return WideToAnsi(value);
  };
  EXPECT_EQ(read(L"K"), kKey);
  EXPECT_EQ(DecryptAesText(read(L"FU"), kKey), WideToAnsi(kStatsUrl));
  EXPECT_EQ(read(L"FD"), "id=1999&data=abc+/==");
  EXPECT_EQ(DecryptAesText(read(L"BP"), kKey), WideToAnsi(L"W:\\beifenshuju\\资料"));

  // Hidden after the preparation; the next one without a backup keeps BP.
  FakeMachine m;
  m.AddDisk(0).Part(L'P', 100 * kGiB);
  ASSERT_TRUE(RemoveOtherConfigIni());
  EXPECT_EQ(Attributes(L"P:\\Config.ini") & FILE_ATTRIBUTE_HIDDEN, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(WriteResetConfig("id=1999&data=second"));
  EXPECT_EQ(read(L"FD"), "id=1999&data=second");
  EXPECT_EQ(DecryptAesText(read(L"BP"), kKey), WideToAnsi(L"W:\\beifenshuju\\资料"));
  // A folder the ANSI code page cannot hold is refused, not written empty.
  EXPECT_FALSE(WriteConfigBP(L"W:\\백업"));
  EXPECT_EQ(DecryptAesText(read(L"BP"), kKey), WideToAnsi(L"W:\\beifenshuju\\资料"));
}

TEST_F(BootPrepTest, OnlyOurConfigIniOnOtherFixedDrivesIsDeleted) {
  // The program started as "p:\...": its own file must stay.
  BootPrepSettings settings = CurrentBootPrepSettings();
  settings.programFolder = L"p:\\Ko_Relm";
  SetBootPrepSettings(settings);
  FakeMachine m;
  m.AddDisk(0).Part(L'P', 100 * kGiB).Part(L'R', 100 * kGiB).Part(L'W', 100 * kGiB);
  m.AddDisk(1).Removable().Part(L'T', 8 * kGiB);
  m.Subst(L'V', L'P');
  const std::string ours = "[do]\r\nK=quebarilto908172\r\nFD=x\r\n";
  struct Case {
    const wchar_t* file;
    std::string content;
    bool kept;
  };
  const Case cases[] = {
      {L"P:\\Config.ini", ours, true},                                // our own, on our drive
      {L"W:\\Config.ini", ours, false},                               // ours, left on another fixed drive
      {L"R:\\Config.ini", "[config]\r\nname=another program\r\n", true},  // someone else's
      {L"T:\\Config.ini", ours, true},                                // removable: untouched
      {L"V:\\Config.ini", ours, true},  // a second letter of the program's drive (subst): our own file
  };
  for (const Case& c : cases) {
    WriteFile(c.file, c.content);
    SetFileAttributesW(c.file, FILE_ATTRIBUTE_READONLY);
  }
  ASSERT_TRUE(RemoveOtherConfigIni());
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.file));
    EXPECT_EQ(Exists(c.file), c.kept);
  }
  EXPECT_EQ(Attributes(L"P:\\Config.ini") & (kRhs | FILE_ATTRIBUTE_DIRECTORY), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

// ---- taking a preparation back ------------------------------------------------------------

// The text of one object of a store, its elements in order.
std::wstring StoreObject(const std::wstring& store, const std::wstring& id) {
  const size_t start = store.find(L"object " + id + L" ");
  if (start == std::wstring::npos) return {};
  const size_t end = store.find(L"object ", start + 1);
  return store.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

// The elements of one object, sorted.
std::vector<std::wstring> StoreElements(const std::wstring& store, const std::wstring& id) {
  std::vector<std::wstring> elements;
  const std::wstring text = StoreObject(store, id);
  size_t start = text.find(L'\n');
  while (start != std::wstring::npos && start + 1 < text.size()) {
    const size_t end = text.find(L'\n', start + 1);
    elements.push_back(text.substr(start + 1, end == std::wstring::npos ? std::wstring::npos : end - start - 1));
    start = end;
  }
  std::sort(elements.begin(), elements.end());
  return elements;
}


// {bootmgr} as `store` has it, with the support entry, which stays, in its
// display order.
std::vector<std::wstring> OriginalBootManager(const std::string& store) {
  std::vector<std::wstring> manager = StoreElements(Utf8(store), L"{bootmgr}");
  for (std::wstring& e : manager)
    if (e.find(L"displayorder") != std::wstring::npos) e += L" " + std::wstring(kSupportId);
  std::sort(manager.begin(), manager.end());
  return manager;
}

TEST_F(BootPrepTest, TheUndoOfAFailedPreparationPutsBackWhatItChanged) {
  const std::string ramdisk =
      "object {ramdiskoptions} device\n  description Ramdisk Options\n  ramdisksdidevice partition=R:\n"
      "  ramdisksdipath \\Recovery\\boot.sdi\n";
  struct Case {
    const char* name;
    bool xp;
    std::string store;     // the system store before (Vista and later)
    bool espManager;       // the EFI partition holds a boot manager before
    bool preparedBefore;   // a preparation whose restart was refused is still in place
  };
  const Case cases[] = {
      {"XP", true, "", false, false},
      {"Windows 10 on GPT", false, WindowsStore(), true, false},
      {"Windows 10 with its own RAM-disk options and no timeout", false,
       "object {bootmgr} bootmgr\n  default {current}\n  displayorder {current}\n"
       "object {current} osloader\n  description Windows 10\n" + ramdisk,
       true, false},
      {"no boot manager on the EFI partition before", false, WindowsStore(), false, false},
      {"a second preparation over one still in place", false, WindowsStore(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    Describe(m, {"", c.xp ? 5u : 10u, c.xp ? 1u : 0u, !c.xp, 0, false, false});
    if (c.xp) WriteXpBootIni();
    if (!c.xp) bcd_.SetStore(c.store);
    if (!c.espManager) DeleteFileW(kEspManager);
    if (c.preparedBefore) { ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso")); }

    // The WinPE entry cannot be listed (Vista and later) or ghostPe.In not
    // put at the target (XP): the preparation fails after the entry was made.
    if (c.xp) {
      CreateDirectoryW(L"T:\\ghostPe.In", nullptr);
    } else {
      bcd_.SetStore("fail /enum " + ToUtf8(kPeId) + "\n" + ToUtf8(bcd_.Store()));
    }
    ASSERT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
    if (c.xp) RemoveDirectoryW(L"T:\\ghostPe.In");

    EXPECT_TRUE(UndoInstallBoot(L'T'));
    EXPECT_FALSE(Exists(L"T:\\ghostPe.In"));
    if (c.xp) {
      const std::string bootIni = ReadFileBytes(L"R:\\boot.ini");
      EXPECT_NE(bootIni.find("default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS"), std::string::npos) << bootIni;
      EXPECT_NE(bootIni.find("timeout=30"), std::string::npos) << bootIni;
      EXPECT_EQ(bootIni.find("koldr.mbr"), std::string::npos) << bootIni;
      EXPECT_EQ(Attributes(L"R:\\boot.ini") & kRhs, kRhs);
      // The boot files of the entry are gone; the support entry's stays.
      EXPECT_EQ(ToUtf8(RootListing(L'R')), "  -rhs R:\\boot.ini\n  ---- R:\\jszc\n");
      runs_.clear();
      continue;
    }
    const std::wstring store = bcd_.Store();
    EXPECT_TRUE(StoreObject(store, kPeId).empty()) << ToUtf8(store);
    EXPECT_FALSE(StoreObject(store, kSupportId).empty());  // the support entry stays
    // The boot manager as it was: its default, its timeout (or none).
    const std::wstring before = Utf8(c.store);
    EXPECT_EQ(StoreElements(store, L"{bootmgr}"), OriginalBootManager(c.store)) << ToUtf8(store);
    // {ramdiskoptions} as it was, or none.
    EXPECT_EQ(ToUtf8(StoreObject(store, L"{ramdiskoptions}")), ToUtf8(StoreObject(before, L"{ramdiskoptions}")))
        << ToUtf8(store);
    // The original EFI boot manager is back (or ours gone), the kept copy
    // and the mounted letter too.
    if (c.espManager) {
      EXPECT_EQ(ReadFileBytes(kEspManager), "old boot manager");
    } else {
      EXPECT_FALSE(Exists(kEspManager));
    }
    EXPECT_FALSE(Exists(kKeptManager));
    EXPECT_FALSE(Exists(L"R:\\Divez.SDI"));
    EXPECT_TRUE(m.Definitions().empty());
    runs_.clear();
  }
}

// The earlier run is another process: this test program started again for
// this test alone, which then prepares once and ends.
TEST_F(BootPrepTest, APreparationInALaterRunKeepsTheOriginalBootManagerAndDefault) {
  FakeMachine m;
  Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
  if (StepOfThisRun() == L"earlier") {
    // A preparation that succeeded; the restart did not happen.
    ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
    return;
  }
  ASSERT_TRUE(RunStepInAnotherRun(L"earlier"));
  ASSERT_EQ(ReadFileBytes(kEspManager), "new boot manager");
  ASSERT_NE(bcd_.Store().find(L"default " + std::wstring(kPeId)), std::wstring::npos) << ToUtf8(bcd_.Store());

  // This run prepares again over it, and fails once the entry is made.
  bcd_.SetStore("fail /enum " + ToUtf8(kPeId) + "\n" + ToUtf8(bcd_.Store()));
  ASSERT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
  EXPECT_EQ(ReadFileBytes(kKeptManager), "old boot manager");

  EXPECT_TRUE(UndoInstallBoot(L'T'));
  const std::wstring store = bcd_.Store();
  EXPECT_TRUE(StoreObject(store, kPeId).empty()) << ToUtf8(store);
  EXPECT_EQ(StoreElements(store, L"{bootmgr}"), OriginalBootManager(WindowsStore())) << ToUtf8(store);
  EXPECT_EQ(ReadFileBytes(kEspManager), "old boot manager");
  EXPECT_FALSE(Exists(kKeptManager));
  EXPECT_FALSE(Exists(kUndoRecord));
  EXPECT_FALSE(Exists(L"T:\\ghostPe.In"));
}

// The WinPE side restores the partition whose root holds ghostPe.In: after a
// preparation onto W: in an earlier run (its restart refused), one onto T:
// leaves T: the only target. A file of that name that is not ours stays.
TEST_F(BootPrepTest, APreparationOntoAnotherDriveLeavesTheEarlierTargetUnmarked) {
  FakeMachine m;
  Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
  m.AddDisk(4).Part(L'W', 100 * kGiB);
  if (StepOfThisRun() == L"earlier") {
    ASSERT_TRUE(PrepareInstallBoot(L'W', L"T:\\Images\\Win7.iso"));
    return;
  }
  ASSERT_TRUE(RunStepInAnotherRun(L"earlier"));
  ASSERT_EQ(ReadFileBytes(L"W:\\ghostPe.In"), "[ini]\r\nghost=P:\\Ko_Relm\\tool\\ghost.gho\r\n");
  // Someone else's files of that name, one locked as ours are.
  WriteFile(L"R:\\ghostPe.In", "[other]\r\nghost=R:\\keep.gho\r\n");
  WriteFile(L"P:\\ghostPe.In", "not an ini file");
  SetFileAttributesW(L"P:\\ghostPe.In", kRhs);

  ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso")) << ToUtf8(RunsText());
  EXPECT_EQ(ReadFileBytes(L"T:\\ghostPe.In"), "[ini]\r\nghost=P:\\Ko_Relm\\tool\\ghost.gho\r\n");
  EXPECT_FALSE(Exists(L"W:\\ghostPe.In"));
  EXPECT_EQ(ReadFileBytes(L"R:\\ghostPe.In"), "[other]\r\nghost=R:\\keep.gho\r\n");
  EXPECT_EQ(ReadFileBytes(L"P:\\ghostPe.In"), "not an ini file");
}

// The program's own boot manager on the EFI partition is never taken for the
// original, whatever an earlier run left beside it.
TEST_F(BootPrepTest, TheProgramsOwnBootManagerIsNeverKeptAsTheOriginal) {
  struct Case {
    const char* name;
    const char* kept;      // what an earlier run kept, without a record; null: nothing
    const char* restored;  // on the EFI partition after the undo
  };
  const Case cases[] = {
      {"the original an earlier run kept is put back", "old boot manager", "old boot manager"},
      {"no original known: ours stays, the partition is not left without one", nullptr, "new boot manager"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
    WriteFile(kEspManager, "new boot manager");
    if (c.kept) {
      CreateDirectoryW(L"R:\\VardeloBoot", nullptr);
      WriteFile(kKeptManager, c.kept);
    }
    bcd_.SetStore("fail /enum " + ToUtf8(kPeId) + "\n" + WindowsStore());
    ASSERT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
    EXPECT_NE(ReadFileBytes(kKeptManager), "new boot manager");
    EXPECT_TRUE(UndoInstallBoot(L'T'));
    EXPECT_EQ(ReadFileBytes(kEspManager), c.restored);
    EXPECT_FALSE(Exists(kUndoRecord));
    runs_.clear();
  }
}

// A record left by a preparation whose install then ran (the system drive
// and its boot were made anew) puts nothing of the old boot back: an undo
// after a later preparation that failed before its first change leaves the
// new boot manager, its default and its RAM-disk options as they are. The
// EFI partition holds a boot manager the program did not place: the
// original kept beside the record stays, and the undo says so.
TEST_F(BootPrepTest, ARecordLeftBeforeTheSystemWasInstalledPutsNothingOldBack) {
  FakeMachine m;
  Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
  bcd_.SetStore(WindowsStore() +
                "object {ramdiskoptions} device\n  ramdisksdidevice partition=R:\n  ramdisksdipath \\old.sdi\n");
  ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
  ASSERT_TRUE(Exists(kUndoRecord));

  // The install made the boot anew.
  const std::string fresh =
      "object {bootmgr} bootmgr\n  default {fresh}\n  displayorder {fresh}\n  timeout 5\n"
      "object {fresh} osloader\n  description Windows 10\n"
      "object {ramdiskoptions} device\n  ramdisksdidevice partition=R:\n  ramdisksdipath \\Recovery\\boot.sdi\n";
  bcd_.SetStore(fresh);
  WriteFile(kEspManager, "fresh boot manager");
  DeleteFileW(L"T:\\Images\\Win7.iso");
  ASSERT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));

  EXPECT_FALSE(UndoInstallBoot(L'T'));
  const std::wstring store = bcd_.Store();
  EXPECT_EQ(StoreElements(store, L"{bootmgr}"), StoreElements(Utf8(fresh), L"{bootmgr}")) << ToUtf8(store);
  EXPECT_EQ(ToUtf8(StoreObject(store, L"{ramdiskoptions}")), ToUtf8(StoreObject(Utf8(fresh), L"{ramdiskoptions}")));
  EXPECT_EQ(ReadFileBytes(kEspManager), "fresh boot manager");
  EXPECT_EQ(ReadFileBytes(kKeptManager), "old boot manager");
  EXPECT_EQ(ToUtf8(KeptBootFilesPath()), ToUtf8(kKeptManager));
}

// An undo that cannot reach the EFI system partition again says so and keeps
// its record and the original: a later undo, in any run, puts it back.
TEST_F(BootPrepTest, AnUndoThatCannotReachTheEfiPartitionKeepsItsRecordForALaterOne) {
  FakeMachine m;
  Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
  bcd_.SetStore("fail /enum " + ToUtf8(kPeId) + "\n" + WindowsStore());
  ASSERT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));

  m.MountOnlyOn(L"R");  // no letter is free for the partition
  EXPECT_FALSE(UndoInstallBoot(L'T'));
  EXPECT_EQ(ReadFileBytes(kEspManager), "new boot manager");
  EXPECT_EQ(ReadFileBytes(kKeptManager), "old boot manager");
  EXPECT_TRUE(Exists(kUndoRecord));
  EXPECT_EQ(ToUtf8(KeptBootFilesPath()), ToUtf8(kKeptManager));
  EXPECT_TRUE(StoreObject(bcd_.Store(), kPeId).empty());

  m.MountOnlyOn(L"U");
  EXPECT_TRUE(UndoInstallBoot(L'T'));
  EXPECT_EQ(ReadFileBytes(kEspManager), "old boot manager");
  EXPECT_EQ(StoreElements(bcd_.Store(), L"{bootmgr}"), OriginalBootManager(WindowsStore())) << ToUtf8(bcd_.Store());
  EXPECT_FALSE(Exists(kKeptManager));
  EXPECT_FALSE(Exists(kUndoRecord));
}


// ---- the undo works from what it recorded and what it reads back -------------------------

const wchar_t kUserEntry[] = L"{11111111-2222-3333-4444-555555555555}";

// The store as bcdedit leaves it, without the refusals the test put in.
std::string WithoutRefusals(const std::wstring& store) {
  std::string text = ToUtf8(store);
  for (size_t at = text.find("fail "); at != std::string::npos; at = text.find("fail ")) {
    const size_t end = text.find('\n', at);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
  }
  return text;
}

// bcdedit is refused from the moment the entry is made (an antivirus program
// blocking "bcdedit.dll"): the entry stays the default, and the undo cannot
// see it gone. It keeps the RAM-disk file and its record, and a later run,
// with bcdedit working again, finishes.
TEST_F(BootPrepTest, AnUndoThatCannotReadTheStoreBackKeepsWhatALaterRunNeeds) {
  FakeMachine m;
  Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
  if (StepOfThisRun() == L"later") {
    EXPECT_TRUE(UndoInstallBoot(L'T'));
    return;
  }
  afterRun_ = [this](const std::wstring& parameters) {
    if (parameters.find(L"/default " + std::wstring(kPeId)) != std::wstring::npos)
      bcd_.SetStore("fail /\n" + WithoutRefusals(bcd_.Store()));
  };
  ASSERT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
  afterRun_ = nullptr;
  EXPECT_FALSE(UndoInstallBoot(L'T'));
  EXPECT_NE(bcd_.Store().find(L"default " + std::wstring(kPeId)), std::wstring::npos) << ToUtf8(bcd_.Store());
  EXPECT_EQ(ReadFileBytes(L"R:\\Divez.SDI"), "ram disk");
  EXPECT_TRUE(Exists(kUndoRecord));
  EXPECT_EQ(ToUtf8(KeptBootFilesPath()), ToUtf8(kUndoRecord));

  bcd_.SetStore(WithoutRefusals(bcd_.Store()));
  ASSERT_TRUE(RunStepInAnotherRun(L"later"));
  const std::wstring store = bcd_.Store();
  EXPECT_TRUE(StoreObject(store, kPeId).empty()) << ToUtf8(store);
  EXPECT_EQ(StoreElements(store, L"{bootmgr}"), OriginalBootManager(WindowsStore())) << ToUtf8(store);
  EXPECT_EQ(ReadFileBytes(kEspManager), "old boot manager");
  EXPECT_FALSE(Exists(L"R:\\Divez.SDI"));
  EXPECT_FALSE(Exists(kUndoRecord));
  EXPECT_FALSE(Exists(kKeptManager));
}

// bcdedit refused from the start: the preparation changes nothing, and its
// undo, with nothing on record, has nothing to take back (no box saying the
// boot was not restored).
TEST_F(BootPrepTest, BcdeditRefusedFromTheStartLeavesNothingToTakeBack) {
  FakeMachine m;
  Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
  bcd_.SetStore("fail /\n" + WindowsStore());
  EXPECT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
  EXPECT_TRUE(UndoInstallBoot(L'T'));
  EXPECT_EQ(ToUtf8(bcd_.Store()), "fail /\n" + WindowsStore());
  EXPECT_EQ(ReadFileBytes(kEspManager), "old boot manager");
  EXPECT_FALSE(Exists(L"R:\\Divez.SDI"));
  EXPECT_FALSE(Exists(kUndoRecord));
  EXPECT_TRUE(KeptBootFilesPath().empty());
}

// The program's boot manager changes between runs (a newer copy brings
// another, or it is quarantined): what the earlier run placed on the EFI
// partition is still known as the program's, and the machine's own comes back.
TEST_F(BootPrepTest, TheMachinesOwnBootManagerComesBackWhenTheProgramsChangedBetweenRuns) {
  if (StepOfThisRun() == L"earlier") {
    FakeMachine m;
    Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
    ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));  // the restart did not happen
    return;
  }
  struct Case {
    const char* name;
    const char* programs;  // the program's boot manager in the later run; null: gone
  };
  const Case cases[] = {
      {"a newer copy brings another boot manager", "newer boot manager"},
      {"the program's boot manager is quarantined", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
    ASSERT_TRUE(RunStepInAnotherRun(L"earlier"));
    ASSERT_EQ(ReadFileBytes(kEspManager), "new boot manager");
    const std::wstring ours = std::wstring(kTool) + L"\\bootmgfw.efi";
    if (c.programs) {
      WriteFile(ours, c.programs);
    } else {
      DeleteFileW(ours.c_str());
    }
    bcd_.SetStore("fail /enum " + ToUtf8(kPeId) + "\n" + ToUtf8(bcd_.Store()));
    ASSERT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
    EXPECT_TRUE(UndoInstallBoot(L'T'));
    EXPECT_EQ(ReadFileBytes(kEspManager), "old boot manager");
    EXPECT_FALSE(Exists(kKeptManager));
    EXPECT_FALSE(Exists(kUndoRecord));
    EXPECT_EQ(StoreElements(bcd_.Store(), L"{bootmgr}"), OriginalBootManager(WindowsStore())) << ToUtf8(bcd_.Store());
    runs_.clear();
  }
}

// A second copy of the program, unpacked to another drive, finds what the
// first one recorded: its undo puts the user's default and boot manager back,
// never the program's own.
TEST_F(BootPrepTest, ASecondCopyOfTheProgramUndoesFromTheMachinesRecord) {
  const wchar_t kSecond[] = L"W:\\Relm2";
  FakeMachine m;
  Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
  if (StepOfThisRun() == L"first") {
    ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));  // the restart did not happen
    return;
  }
  if (StepOfThisRun() == L"second") {
    BootPrepSettings settings = CurrentBootPrepSettings();
    settings.programFolder = kSecond;
    SetBootPrepSettings(settings);
    ASSERT_TRUE(InitImagePaths(L"W:\\Relm2\\PE\\x64pe.iso"));  // not downloaded: the preparation fails
    EXPECT_FALSE(PrepareInstallBoot(L'T', L"P:\\win7.gho"));
    EXPECT_TRUE(UndoInstallBoot(L'T'));
    return;
  }
  // The two copies' bcdedit act on the one store of the machine.
  SetEnvironmentVariableW(L"VARDELO_FAKE_BCDEDIT_STORE", L"P:\\Ko_Relm\\tool\\fake_bcdedit.store");
  for (const std::wstring& folder : {std::wstring(kSecond), std::wstring(kSecond) + L"\\tool"})
    CreateDirectoryW(folder.c_str(), nullptr);
  FakeBcdedit second(std::wstring(kSecond) + L"\\tool");
  ASSERT_TRUE(second.Install());
  WriteFile(L"W:\\Relm2\\tool\\bootmgfw.efi", "new boot manager");
  WriteFile(L"P:\\win7.gho", "image");
  const bool first = RunStepInAnotherRun(L"first");
  const bool secondRan = first && RunStepInAnotherRun(L"second");
  SetEnvironmentVariableW(L"VARDELO_FAKE_BCDEDIT_STORE", nullptr);
  ASSERT_TRUE(first);
  EXPECT_TRUE(secondRan);
  const std::wstring store = bcd_.Store();
  EXPECT_TRUE(StoreObject(store, kPeId).empty()) << ToUtf8(store);
  EXPECT_EQ(StoreElements(store, L"{bootmgr}"), OriginalBootManager(WindowsStore())) << ToUtf8(store);
  EXPECT_EQ(ReadFileBytes(kEspManager), "old boot manager");
  EXPECT_FALSE(Exists(kKeptManager));
}

// The program's own entry in the store with no record to say what was before
// it: nothing is changed, and nothing is taken for the user's default.
TEST_F(BootPrepTest, APreparationRefusesOverTheProgramsEntryWithoutARecord) {
  FakeMachine m;
  Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
  ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
  DeleteFileAnyway(kUndoRecord);
  DeleteFileAnyway(kToolFolderRecord);
  const std::wstring prepared = bcd_.Store();
  runs_.clear();
  EXPECT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
  EXPECT_EQ(ToUtf8(bcd_.Store()), ToUtf8(prepared));
  EXPECT_FALSE(UndoInstallBoot(L'T'));
  EXPECT_NE(bcd_.Store().find(L"default " + std::wstring(kPeId)), std::wstring::npos) << ToUtf8(bcd_.Store());
  EXPECT_EQ(ReadFileBytes(kEspManager), "new boot manager");
}

// After a preparation whose restart was refused, the user changed the boot
// in the system's settings; a later failed install's undo leaves what the
// user made and puts back only what is still the program's.
TEST_F(BootPrepTest, AnUndoLeavesWhatTheUserChangedSince) {
  const std::wstring step = StepOfThisRun();
  if (!step.empty()) {
    FakeMachine m;
    const bool xp = step == L"earlier xp";
    Describe(m, {"", xp ? 5u : 10u, xp ? 1u : 0u, !xp, 0, false, false});
    ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
    return;
  }
  const wchar_t kUserXpEntry[] = L"multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS";
  struct Case {
    const char* name;
    bool xp;
    bool entryRemoved;          // the user removed the WinPE entry and picked another default
    const wchar_t* defaultAfter;
  };
  const Case cases[] = {
      {"the entry removed, another default, a timeout of 5", false, true, kUserEntry},
      {"only the timeout changed: the default comes back", false, false, L"{current}"},
      {"XP: the entry removed, another default, a timeout of 5", true, true, kUserXpEntry},
      {"XP: only the timeout changed: the default comes back", true, false,
       L"multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    Describe(m, {"", c.xp ? 5u : 10u, c.xp ? 1u : 0u, !c.xp, 0, false, false});
    if (c.xp) WriteXpBootIni();
    ASSERT_TRUE(RunStepInAnotherRun(c.xp ? L"earlier xp" : L"earlier"));
    if (c.xp) {
      SetFileAttributesW(L"R:\\boot.ini", FILE_ATTRIBUTE_NORMAL);
      WritePrivateProfileStringW(L"operating systems", kUserXpEntry, L"\"Windows XP 2\"", L"R:\\boot.ini");
      if (c.entryRemoved) {
        WritePrivateProfileStringW(L"operating systems", L"R:\\koldr.mbr", nullptr, L"R:\\boot.ini");
        WritePrivateProfileStringW(L"boot loader", L"default", kUserXpEntry, L"R:\\boot.ini");
      }
      WritePrivateProfileStringW(L"boot loader", L"timeout", L"5", L"R:\\boot.ini");
      SetFileAttributesW(L"R:\\boot.ini", kRhs);
    } else {
      ASSERT_EQ(bcd_.Run(L"/create " + std::wstring(kUserEntry) + L" /d Windows10 /application osloader"), 0);
      if (c.entryRemoved) {
        ASSERT_EQ(bcd_.Run(L"/delete " + std::wstring(kPeId)), 0);
        ASSERT_EQ(bcd_.Run(L"/default " + std::wstring(kUserEntry)), 0);
      }
      ASSERT_EQ(bcd_.Run(L"/timeout 5"), 0);
    }
    DeleteFileW(L"T:\\Images\\Win7.iso");  // the later install fails before its first change
    ASSERT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
    EXPECT_TRUE(UndoInstallBoot(L'T'));
    if (c.xp) {
      wchar_t value[256] = {};
      GetPrivateProfileStringW(L"boot loader", L"default", L"", value, 256, L"R:\\boot.ini");
      EXPECT_EQ(ToUtf8(value), ToUtf8(c.defaultAfter));
      GetPrivateProfileStringW(L"boot loader", L"timeout", L"", value, 256, L"R:\\boot.ini");
      EXPECT_EQ(ToUtf8(value), "5");
      EXPECT_EQ(ReadFileBytes(L"R:\\boot.ini").find("koldr"), std::string::npos) << ReadFileBytes(L"R:\\boot.ini");
    } else {
      const std::wstring store = bcd_.Store();
      const std::vector<std::wstring> manager = StoreElements(store, L"{bootmgr}");
      EXPECT_NE(std::find(manager.begin(), manager.end(), L"  default " + std::wstring(c.defaultAfter)),
                manager.end())
          << ToUtf8(store);
      EXPECT_NE(std::find(manager.begin(), manager.end(), L"  timeout 5"), manager.end()) << ToUtf8(store);
      EXPECT_TRUE(StoreObject(store, kPeId).empty()) << ToUtf8(store);
    }
    EXPECT_FALSE(Exists(kUndoRecord));
    runs_.clear();
  }
}

// A record too large to read or that does not parse is not acted on: the
// next run neither crashes nor changes the boot by it, and its undo names
// where the record is.
TEST_F(BootPrepTest, ARecordThatCannotBeTrustedIsNotActedOn) {
  struct Case {
    const char* name;
    const wchar_t* record;
    int64_t size;     // a file of zero bytes of this size; 0: `text`
    const char* text;
  };
  const Case cases[] = {
      {"200 MB in the tool folder, where an earlier version kept it", kToolFolderRecord, 200 * kMiB, ""},
      {"a line that does not parse, in the tool folder", kToolFolderRecord, 0,
       "targets=T\r\ndefault={current}\r\ntimeout=30\r\n\xd6\xd0\xce\xc4\r\n"},
      {"a line that does not parse, in the machine's record", kUndoRecord, 0,
       "vardelo boot record 2\r\ntargets=T\r\n\xd6\xd0\xce\xc4\r\n"},
  };
  if (StepOfThisRun() == L"later") {
    FakeMachine m;
    Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
    wchar_t record[MAX_PATH] = {};
    GetEnvironmentVariableW(L"VARDELO_BOOT_PREP_RECORD", record, MAX_PATH);
    EXPECT_FALSE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
    EXPECT_FALSE(UndoInstallBoot(L'T'));
    EXPECT_EQ(ToUtf8(KeptBootFilesPath()), ToUtf8(record));
    return;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    CreateDirectoryW(L"R:\\VardeloBoot", nullptr);
    if (c.size) {
      UniqueHandle file(CreateFileW(c.record, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
      ASSERT_TRUE(file);
      LARGE_INTEGER end;
      end.QuadPart = c.size;
      ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()));
    } else {
      WriteFile(c.record, c.text);
    }
    WriteFile(L"T:\\ghostPe.In", "[ini]\r\nghost=P:\\earlier.gho\r\n");
    SetEnvironmentVariableW(L"VARDELO_BOOT_PREP_RECORD", c.record);
    EXPECT_TRUE(RunStepInAnotherRun(L"later"));
    SetEnvironmentVariableW(L"VARDELO_BOOT_PREP_RECORD", nullptr);
    EXPECT_EQ(ToUtf8(bcd_.Store()), WindowsStore());
    EXPECT_EQ(ReadFileBytes(kEspManager), "old boot manager");
    EXPECT_EQ(SizeOfFile(c.record), c.size ? c.size : static_cast<int64_t>(std::strlen(c.text)));
    EXPECT_TRUE(Exists(L"T:\\ghostPe.In"));
    DeleteFileAnyway(c.record);
    runs_.clear();
  }
}

// A machine updated while a preparation of the earlier version is in place:
// its record in the tool folder (no digests, the original kept beside it) is
// taken up. The boot manager on the EFI partition counts as the program's
// only while it is the program's own file; else it and the original are left.
TEST_F(BootPrepTest, ARecordOfTheEarlierVersionIsTakenUpWithoutGuessing) {
  struct Case {
    const char* name;
    const char* programs;  // the program's boot manager after the update
    bool whole;
  };
  const Case cases[] = {
      {"the same boot manager: the original comes back", "new boot manager", true},
      {"another boot manager: the one on the partition and the original are left", "newer boot manager", false},
  };
  const std::wstring keptInTool = std::wstring(kTool) + L"\\bootmgfw-original.efi";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    FakeMachine m;
    Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
    ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
    // As the earlier version left it.
    ASSERT_TRUE(DeleteFileAnyway(kUndoRecord));
    ASSERT_TRUE(MoveFileW(kKeptManager, keptInTool.c_str()));
    WriteFile(kToolFolderRecord, "targets=T\r\ndefault={current}\r\ntimeout=30\r\nramdisk=0\r\nefi=0,1,1\r\n");
    WriteFile(std::wstring(kTool) + L"\\bootmgfw.efi", c.programs);

    EXPECT_EQ(UndoInstallBoot(L'T'), c.whole);
    const std::wstring store = bcd_.Store();
    EXPECT_TRUE(StoreObject(store, kPeId).empty()) << ToUtf8(store);
    EXPECT_EQ(StoreElements(store, L"{bootmgr}"), OriginalBootManager(WindowsStore())) << ToUtf8(store);
    EXPECT_FALSE(Exists(L"T:\\ghostPe.In"));
    EXPECT_FALSE(Exists(kToolFolderRecord));
    if (c.whole) {
      EXPECT_EQ(ReadFileBytes(kEspManager), "old boot manager");
      EXPECT_FALSE(Exists(keptInTool));
      EXPECT_FALSE(Exists(kUndoRecord));
    } else {
      EXPECT_EQ(ReadFileBytes(kEspManager), "new boot manager");
      EXPECT_EQ(ReadFileBytes(keptInTool), "old boot manager");
      EXPECT_EQ(ToUtf8(KeptBootFilesPath()), ToUtf8(keptInTool));
    }
    runs_.clear();
  }
}

// A preparation onto another target than the last one: the record names the
// new target alone, so an undo never takes a file from the earlier one.
TEST_F(BootPrepTest, TheRecordNamesTheLatestTargetAlone) {
  FakeMachine m;
  Describe(m, {"Windows 10, GPT", 10, 0, true, 0, false, false});
  m.AddDisk(3).Mbr().Part(L'W', 100 * kGiB);
  if (StepOfThisRun() == L"earlier") {
    ASSERT_TRUE(PrepareInstallBoot(L'W', L"T:\\Images\\Win7.iso"));  // the restart did not happen
    return;
  }
  ASSERT_TRUE(RunStepInAnotherRun(L"earlier"));
  ASSERT_TRUE(Exists(L"W:\\ghostPe.In"));
  ASSERT_TRUE(PrepareInstallBoot(L'T', L"T:\\Images\\Win7.iso"));
  const std::string record = ReadFileBytes(kUndoRecord);
  EXPECT_NE(record.find("\r\ntargets=T\r\n"), std::string::npos) << record;
}

}  // namespace

namespace {

// The real version reading, under Wine's per-program versions: only XP
// itself takes the boot.ini way.
TEST(BootPrepVersionTest, OnlyXpItselfTakesTheBootIniWay) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  folder.erase(folder.find_last_of(L'\\'));
  struct Case {
    const wchar_t* version;  // null: the prefix's own (Windows 7)
    const wchar_t* expected;
  };
  const Case cases[] = {{L"winxp", L"xp"}, {L"win2003", L"not xp"}, {nullptr, L"not xp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version ? ToUtf8(c.version) : "default");
    const std::wstring name = std::wstring(L"xp_version_probe_") + (c.version ? c.version : L"default") + L".exe";
    ASSERT_TRUE(CopyFileW((folder + L"\\xp_version_probe.exe").c_str(), (folder + L"\\" + name).c_str(), FALSE));
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + name;
    if (c.version) {
      HKEY k = nullptr;
      ASSERT_EQ(ERROR_SUCCESS,
                RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr));
      RegSetValueExW(k, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version),
                     static_cast<DWORD>((wcslen(c.version) + 1) * sizeof(wchar_t)));
      RegCloseKey(k);
    }
    std::wstring out;
    EXPECT_EQ(0, RunCaptured(L"\"" + folder + L"\\" + name + L"\"", folder, &out));
    if (c.version) RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    DeleteFileW((folder + L"\\" + name).c_str());
    EXPECT_EQ(ToUtf8(out), ToUtf8(c.expected));
  }
}

}  // namespace
