// The whole job of the real program, from the notice to the restart, in a Wine prefix of its own
// (tests/ui/own_prefix_run.sh makes it): its C: is a folder of that prefix, it has no Z: (the
// host's root), P: leads to a scratch folder that holds the program and Q: to a copy of the test
// programs. The program runs over a described machine (disk 0 with C:, disk 1 with P:), with the
// boot preparation's fake tools in its tool\ folder.
//
// Two phases, each a run of this program: the first drives the program until its install ends
// in the restart, which ends every process of the prefix, this one included; the second,
// started afterwards, checks what the install left behind.
#include <windows.h>

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "core/aes.h"
#include "core/handle.h"
#include "core/text.h"
#include "engine/boot_prep.h"
#include "tests/stats/stats_server.h"
#include "tests/support/fake_bcdedit.h"
#include "tests/support/fake_tool.h"
#include "tests/support/screen_capture.h"
#include "tests/ui/program_run.h"

namespace {

const wchar_t kProgram[] = L"P:\\Ko_Relm";
const wchar_t kTools[] = L"P:\\Ko_Relm\\tool";
const wchar_t kWorld[] = L"P:\\world.txt";
const char kKey[] = "quebarilto908172";  // the program's own report key: config.ini names none
// The image the program recommends on this machine (Windows 7, 32 bits) and its file.
const wchar_t kImageName[] = L"Win7 32位 旗舰版";
const wchar_t kImageFile[] = L"win7_32_ult.gho";

// The run's name, given by the script to both phases: the channel and the statistics session.
std::string RunName() {
  const char* run = std::getenv("VARDELO_OWN_PREFIX_RUN");
  return run ? std::string("own") + run : std::string();
}

// This process runs in the prefix the script made: P: and Q: there, no Z:.
bool InOwnPrefix() {
  const DWORD drives = GetLogicalDrives();
  auto has = [&](wchar_t letter) { return (drives & (1u << (letter - L'A'))) != 0; };
  return !RunName().empty() && has(L'P') && has(L'Q') && !has(L'Z');
}

std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t value[2048] = {};
  GetPrivateProfileStringW(section, key, L"", value, 2048, file.c_str());
  return value;
}

// Processes of this prefix whose program lies in `folder`.
int ProcessesIn(const std::wstring& folder) {
  int found = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry = {sizeof entry};
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (process && QueryFullProcessImageNameW(process.get(), 0, image, &size) &&
        _wcsnicmp(image, folder.c_str(), folder.size()) == 0)
      ++found;
  }
  CloseHandle(snapshot);
  return found;
}

// An element of an entry in the bcdedit stand-in's store text ("object <id> <type>" lines, each
// followed by its "  <element> <value>" lines); empty when there is none.
std::wstring Element(const std::wstring& store, const std::wstring& id, const std::wstring& element) {
  bool inEntry = false;
  size_t start = 0;
  while (start < store.size()) {
    size_t end = store.find(L'\n', start);
    if (end == std::wstring::npos) end = store.size();
    const std::wstring line = store.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, 7, L"object ") == 0) {
      inEntry = line.compare(7, id.size() + 1, id + L" ") == 0;
    } else if (inEntry && line.compare(0, element.size() + 3, L"  " + element + L" ") == 0) {
      return line.substr(element.size() + 3);
    }
  }
  return {};
}

std::wstring LowerText(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The value of `key` in a report text "&key=value&..." (the values as they were sent).
std::string QueryValue(const std::string& text, const std::string& key) {
  const std::string wanted = "&" + key + "=";
  const size_t at = ("&" + text).find(wanted);
  if (at == std::string::npos) return {};
  const size_t start = at + wanted.size() - 1;
  return text.substr(start, text.find('&', start) - start);
}

TEST(ProgramInstallRun, UpToTheRestart) {
  ASSERT_TRUE(InOwnPrefix()) << "run by tests/ui/own_prefix_run.sh only";
  const std::string run = RunName();
  statsserver::Session stats(run);

  // The program, its WinPE boot files and the boot tools' stand-ins.
  for (const wchar_t* folder : {kProgram, kTools, L"P:\\Ko_Relm\\PE", L"P:\\prepared"})
    ASSERT_TRUE(CreateDirectoryW(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  InstallProgram(kProgram, true, TestProgramFolder() + L"\\vardelo_described.exe");
  WriteProgramConfig(kProgram, stats.Host(), "", "[config]\r\nchannel=" + run + "\r\n");
  for (const wchar_t* file : {L"Divez.SDI", L"koldr.mbr", L"koldr", L"jszc"})
    WriteFileAt(std::wstring(kProgram) + L"\\PE\\" + file, "boot file");
  WriteFileAt(L"P:\\prepared\\RORE64.WIM", "the winpe wim");
  FakeTools tools(kTools);
  for (const wchar_t* tool : {L"IsoCmd.exe", L"7z.exe", L"bootsect.exe"}) ASSERT_TRUE(tools.Install(tool));
  tools.SetScenario(
      "[7z.exe ?l -slt]\nstdout=----------\\r\\nPath = RORE\\\\RORE64.WIM\\r\\nFolder = -\\r\\nSize = 13\\r\\n\n"
      "[7z.exe]\ncopy=P:\\prepared\\RORE64.WIM|P:\\Ko_Relm\\PE\\RORE64.WIM.part\\RORE64.WIM\n");
  FakeBcdedit bcd(kTools);
  ASSERT_TRUE(bcd.Install());
  bcd.SetStore(kWindowsBootStore);

  // The machine: Windows on C: of disk 0, the program on P: of disk 1.
  WriteFileAt(kWorld,
              "disk 0|sata|0|ATA|System disk|S0|102400||C|C:\\\n"
              "part 0|2048|100000|NTFS||1\n"
              "disk 1|sata|1|ATA|Data disk|S1|102400||P|P:\\\n"
              "part 1|2048|100000|NTFS||1\n");
  SetEnvironmentVariableW(L"VARDELO_STICK_WORLD", kWorld);
  // The catalogue: small images at a brisk pace.
  ASSERT_EQ(testserver::Post("/__test/catalogue?kind=local&channel=" + run + "&image=rate%3D4194304&pe=rate%3D4194304")
                .status,
            200);

  Program program(std::wstring(kProgram) + L"\\Vardelo.exe", kProgram);
  WindowState main;
  HWND frame = program.WaitForCheckedMainWindow(main);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(main.Find(L"labSysDisk")->text, L"当前系统盘符：C盘");
  EXPECT_EQ(main.Find(L"cbInsDisk")->text, L"C盘");
  EXPECT_EQ(program.Click(L"Vardelo", L"btnCheckNext").exitCode, 0u);
  ASSERT_TRUE(program.WaitForState(
      frame, [](const WindowState& s) { return s.Find(L"tabRS")->value == L"1" && s.Find(L"oslist"); }, main));
  EXPECT_EQ(program.Click(L"Vardelo", L"btnSelectOsNext").exitCode, 0u);
  ASSERT_TRUE(program.WaitForState(frame, [](const WindowState& s) { return s.Find(L"tabRS")->value == L"2"; }, main));
  EXPECT_EQ(main.Find(L"labDownName")->text, kImageName);

  // Downloaded, counted down to the install.
  std::vector<std::wstring> texts;
  ASSERT_TRUE(program.WaitForState(
      frame,
      [&](const WindowState& s) {
        const std::wstring text = s.Find(L"btnInstall")->text;
        if (texts.empty() || texts.back() != text) texts.push_back(text);
        return text == L"立即重装(2)";
      },
      main, 60000));
  EXPECT_EQ(main.Find(L"labDownPercent")->text, L"100.00%");
  SaveScreenshot(L"e2e-install-countdown");
  // From here on the restart may end this process at any moment: the second phase judges.
  std::printf("[ RESTART  ] the install starts; the restart ends this phase\n");
  std::fflush(stdout);
  for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(200)) {
    if (ReadWindowState(frame, main)) {
      const std::wstring text = main.Find(L"btnInstall")->text;
      if (texts.back() != text) {
        texts.push_back(text);
        if (text == L"等待安装...") SaveScreenshot(L"e2e-install-running");
      }
    }
  }
  std::string seen;
  for (const std::wstring& t : texts) seen += WideToAnsi(t) + " / ";
  ADD_FAILURE() << "no restart ended the program: " << seen;
}

TEST(ProgramInstallRun, AfterTheRestart) {
  ASSERT_TRUE(InOwnPrefix()) << "run by tests/ui/own_prefix_run.sh only";
  statsserver::Session stats(RunName());

  // The restart ended the program.
  EXPECT_EQ(ProcessesIn(kProgram), 0);

  // The WinPE entry is the boot manager's default.
  const std::wstring store = FakeBcdedit(kTools).Store();
  EXPECT_EQ(Element(store, L"{bootmgr}", L"default"), kPeEntryId) << WideToAnsi(store);
  EXPECT_EQ(Element(store, kPeEntryId, L"description"), g_szPeLabel);

  // The WinPE WIM came out of the downloaded ISO through the 7z stand-in,
  // which listed it first.
  const std::vector<FakeToolCall> calls = FakeTools(kTools).Calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const FakeToolCall& c : calls) {
    EXPECT_EQ(c.name, L"7z.exe");
    EXPECT_NE(c.args.find(L"RORE\\RORE64.WIM"), std::wstring::npos);
  }
  EXPECT_EQ(calls[0].args.compare(0, 7, L"l -slt "), 0);
  EXPECT_EQ(calls[1].args.compare(0, 2, L"e "), 0);
  EXPECT_EQ(fake_tool::ReadBytes(L"P:\\Ko_Relm\\PE\\RORE64.WIM"), "the winpe wim");

  // ghostPe.In at this prefix's C:\ names the downloaded image.
  const std::wstring image = std::wstring(kProgram) + L"\\gho-relm\\" + kImageFile;
  EXPECT_EQ(ReadIni(L"C:\\ghostPe.In", L"ini", L"ghost"), LowerText(image));

  // Config.ini at the program drive's root: the key, the statistics address and the success
  // report, which decrypt with it.
  const std::wstring config = L"P:\\Config.ini";
  EXPECT_EQ(WideToAnsi(ReadIni(config, L"do", L"K")), kKey);
  EXPECT_EQ(DecryptAesText(WideToAnsi(ReadIni(config, L"do", L"FU")), kKey), WideToAnsi(stats.Url()));
  const std::string report = WideToAnsi(ReadIni(config, L"do", L"FD"));
  EXPECT_EQ(DecryptAesText(QueryValue(report, "step"), kKey), "1999") << report;

  // The install was reported, and its successful end.
  std::vector<std::string> steps;
  bool succeeded = false;
  for (const statsserver::Report& r : stats.Read().reports) {
    steps.push_back(r.Value("step"));
    if (r.Value("step") == "1322") succeeded = r.Value("install_succed") == "1";
  }
  EXPECT_NE(std::find(steps.begin(), steps.end(), "1321"), steps.end());
  EXPECT_TRUE(succeeded);
}

}  // namespace
