// Dunmere driven as its caller drives it: a child process with a switch and
// drive letters, judged by its exit code and the exact bytes it prints. The
// diskpart it starts is the stand-in from tools/fake_diskpart, which keeps its
// volumes in a state file in the test's folder and keeps a copy of every
// script it was given.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

// printf's text mode turns the "\n" of Dunmere's "\r\n" line ends into "\r\n".
const std::string kOk = "OK!\r\r\n";
// Printed by a run that fails after its arguments were accepted; runs refused for their arguments
// print nothing at all, as the argument tests check.
const std::string kFaile = "faile\r\r\n";
// Dunmere's whole script for listing volumes, compared byte for byte with each recorded script
// file, so a line end after it would make them unequal.
const std::string kList = "list volume";

// Searched for in the bytes of the system directory's diskpart.exe to tell the fake diskpart from
// the real one.
const char kStandInMarker[] = "vardelo fake diskpart 7c1e5a";

// The folder of the running test program, the text before the last backslash of its path;
// Dunmere.exe and fake_diskpart.exe are taken from there.
std::wstring ExeDir() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  return dir.substr(0, dir.rfind(L'\\'));
}

// Returns the whole file, or an empty string when it cannot be opened, so a missing file and an
// empty one read the same. The wide sharing lets it read a file that another process still holds
// open; reading stops at the first ReadFile that fails or returns zero bytes.
std::string ReadFileBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

// True for a folder as well as a file, since any attributes count.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Two passes of WideCharToMultiByte: the first only measures the bytes, the second fills a string
// of that size. Empty text returns at once, without either call.
std::string Encode(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// The same measure-then-fill pair as Encode, in the other direction and for UTF-8 only.
std::wstring DecodeUtf8(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
  return out;
}

// One line of the stand-in's state file.
std::wstring Volume(int number, const std::wstring& letter, const std::wstring& label, const std::wstring& fs,
                    const std::wstring& type, int sizeMb, int maxShrinkMb, const std::wstring& info = L"") {
  // Fields are joined by bars in a fixed order, the status always 正常 and the largest shrink last,
  // where the query test reads it back after the final bar; Disk(3, L"D") gives "volume
  // 3|D||NTFS|磁盘分区|51200|正常||7003".
  return L"volume " + std::to_wstring(number) + L"|" + letter + L"|" + label + L"|" + fs + L"|" + type + L"|" +
         std::to_wstring(sizeMb) + L"|正常|" + info + L"|" + std::to_wstring(maxShrinkMb);
}

std::wstring Disk(int number, const std::wstring& letter, const std::wstring& label = L"") {
  // An ordinary 51200 MB NTFS partition whose largest shrink is 7000 plus its number, so every
  // volume answers differently and asking the wrong one shows in the exit code; Disk(12, L"D")
  // answers 7012.
  return Volume(number, letter, label, L"NTFS", L"磁盘分区", 51200, 7000 + number);
}

// A home PC: a DVD drive, a hidden system partition, C, D and F.
const std::vector<std::wstring> kHomePc = {
    Volume(0, L"E", L"", L"UDF", L"DVD-ROM", 4480, 0),
    Volume(1, L"", L"系统保留", L"NTFS", L"磁盘分区", 500, 100, L"系统"),
    Volume(2, L"C", L"", L"NTFS", L"磁盘分区", 61440, 5000, L"启动"),
    Volume(3, L"D", L"软件", L"NTFS", L"磁盘分区", 102400, 20480),
    Volume(4, L"F", L"", L"NTFS", L"磁盘分区", 51200, 30000),
};

// The exact second script of a query: two lines joined by CRLF, with no line end after the last.
// SelectAndQuery(3) is "select volume 3\r\nshrink querymax".
std::string SelectAndQuery(int volume) { return "select volume " + std::to_string(volume) + "\r\nshrink querymax"; }

// exitCode is the child's DWORD exit code read back as an int, so exits of -1 and -3 compare as
// such; out holds its standard output as raw bytes.
struct Outcome {
  int exitCode = 0;
  std::string out;
};

class DunmereTest : public testing::Test {
 protected:
  // The CTest fixture installs the stand-in for the whole run; a test program
  // started on its own installs it here and takes it away again at the end.
  static void SetUpTestSuite() {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::string installed = ReadFileBytes(std::wstring(system) + L"\\diskpart.exe");
    // A diskpart that already carries the marker was put in place from outside, so this suite
    // neither installs it nor restores it later.
    if (installed.find(kStandInMarker) != std::string::npos) return;
    // A failure here ends the setup with installedHere_ still false, so TearDownTestSuite restores
    // nothing.
    ASSERT_EQ(0, RunStandIn(L"--install"));
    installedHere_ = true;
  }

  static void TearDownTestSuite() {
    // Only a copy this suite installed is taken away; one found already in place stays.
    if (installedHere_) RunStandIn(L"--restore");
    installedHere_ = false;
  }

  void SetUp() override {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // Checked again for every test, so each one fails up front rather than driving the real
    // diskpart.
    ASSERT_NE(std::string::npos, ReadFileBytes(std::wstring(system) + L"\\diskpart.exe").find(kStandInMarker))
        << "the diskpart in the system directory is not the stand-in";
    // Each test runs its own copy of Dunmere from the temporary folder, which Run also makes its
    // current directory; the work-file tests put their cout.txt and ctemp.txt there. FALSE lets
    // the copy overwrite.
    ASSERT_TRUE(CopyFileW((ExeDir() + L"\\Dunmere.exe").c_str(), (folder_ / L"Dunmere.exe").c_str(), FALSE));
    // Run passes no environment of its own, so Dunmere and the diskpart it starts inherit this,
    // pointing the fake diskpart at this test's state and records.
    SetEnvironmentVariableW(L"FAKE_DISKPART_DIR", folder_.path().c_str());
    // Cleared so each test starts with Dunmere's default time limit; only the hang test sets one.
    SetEnvironmentVariableW(L"DUNMERE_DISKPART_TIMEOUT", nullptr);
  }

  void TearDown() override {
    // Undone so neither variable outlives the test into a later one in this process.
    SetEnvironmentVariableW(L"FAKE_DISKPART_DIR", nullptr);
    SetEnvironmentVariableW(L"DUNMERE_DISKPART_TIMEOUT", nullptr);
  }

  void WriteState(const std::vector<std::wstring>& lines) {
    std::wstring text;
    // Every line, the last included, ends in CRLF, and the file is written as UTF-8, replacing any
    // earlier state.
    for (const std::wstring& line : lines) text += line + L"\r\n";
    folder_.Write(L"state.txt", Encode(text, CP_UTF8));
  }

  void WriteState(std::vector<std::wstring> lines, const std::vector<std::wstring>& more) {
    // The volumes were taken by value, so extra lines such as fail, change or hang orders can be
    // appended without touching the caller's list.
    lines.insert(lines.end(), more.begin(), more.end());
    WriteState(lines);
  }

  std::vector<std::wstring> State() const {
    std::vector<std::wstring> lines;
    const std::wstring text = DecodeUtf8(ReadFileBytes(folder_ / L"state.txt"));
    size_t start = 0;
    // Splits on CRLF. A last line without one is still taken, and a final CRLF adds no empty line
    // because the loop ends once start reaches the size. A missing state file gives an empty list.
    while (start < text.size()) {
      size_t end = text.find(L"\r\n", start);
      if (end == std::wstring::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  bool StateHas(const std::wstring& line) const {
    for (const std::wstring& l : State()) {
      // A whole-line match, so a test names a volume by all of its fields.
      if (l == line) return true;
    }
    return false;
  }

  bool HasVolume(int number) const {
    for (const std::wstring& line : State()) {
      // A starts-with test on "volume N|"; the bar keeps volume 1 from matching volume 12.
      if (line.rfind(L"volume " + std::to_wstring(number) + L"|", 0) == 0) return true;
    }
    return false;
  }

  // The scripts the stand-in ran, in order, as the bytes Dunmere wrote.
  std::vector<std::string> Scripts() const {
    std::vector<std::string> scripts;
    // Numbered from 1 and read until the first number with no file, so a gap hides every script
    // after it.
    for (int n = 1; Exists(folder_ / (L"script-" + std::to_wstring(n) + L".txt")); ++n) {
      scripts.push_back(ReadFileBytes(folder_ / (L"script-" + std::to_wstring(n) + L".txt")));
    }
    return scripts;
  }

  // Forgets what the stand-in recorded, for the next case of a table.
  void ClearRecords() const {
    // Deletes script-1, script-2 and so on until a delete fails; the loop header does all the
    // work. Removing runs.log afterwards makes DiskpartRan false again.
    for (int n = 1; DeleteFileW((folder_ / (L"script-" + std::to_wstring(n) + L".txt")).c_str()); ++n) {
    }
    DeleteFileW((folder_ / L"runs.log").c_str());
  }

  // The tests take runs.log as the sign that the fake diskpart started at all.
  bool DiskpartRan() const { return Exists(folder_ / L"runs.log"); }

  Outcome Run(const std::vector<std::wstring>& args, const std::wstring& exe = L"Dunmere.exe") {
    Outcome outcome;
    std::wstring command = L"\"" + (folder_ / exe) + L"\"";
    // Each argument is wrapped in quotes, so an empty argument, or one with spaces or CRLF,
    // reaches Dunmere as a single argument.
    for (const std::wstring& arg : args) command += L" \"" + arg + L"\"";
    const std::wstring outPath = folder_ / L"stdout.bin";
    // The handle must be inheritable, and CreateProcessW is told to inherit handles, for the child
    // to write its standard output into this file.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, out);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        folder_.path().c_str(), &startup, &process);
    // The parent's copy is closed at once; the child's inherited copy keeps the file open until
    // the child exits.
    CloseHandle(out);
    EXPECT_TRUE(started) << GetLastError();
    // A program that did not start leaves exit code 0 and empty output, after the failed
    // expectation above.
    if (!started) return outcome;
    // Waits at most two minutes, and the output file is read only after the child has ended.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 120000));
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    outcome.exitCode = static_cast<int>(code);
    outcome.out = ReadFileBytes(outPath);
    return outcome;
  }

  TempFolder folder_;

 private:
  // Runs fake_diskpart.exe from the test program's folder with one switch, passing it no handles,
  // and returns its exit code after waiting up to a minute, or -1 when it cannot start. The code
  // starts at 1, so a failed exit-code read counts as a failure.
  static int RunStandIn(const std::wstring& argument) {
    std::wstring command = L"\"" + ExeDir() + L"\\fake_diskpart.exe\" " + argument;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      return -1;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
  }

  // Shared by the suite's static setup and teardown: true only when SetUpTestSuite installed the
  // fake diskpart itself.
  static bool installedHere_;
};

bool DunmereTest::installedHere_ = false;

// ---- finding the volume of a letter ---------------------------------------------

struct FindCase {
  const char* name;
  std::vector<std::wstring> volumes;
  std::vector<std::wstring> args;
  int volume;  // the volume that must be asked, -1 when the letter names none
};

// Thirteen volumes, 0 to 12, with C on volume 2 and D on volume 12, so finding D means reading a
// two-digit volume number; D's answer is 7012.
std::vector<std::wstring> ManyVolumes() {
  std::vector<std::wstring> volumes;
  for (int n = 0; n <= 12; ++n) volumes.push_back(Disk(n, n == 2 ? L"C" : n == 12 ? L"D" : L""));
  return volumes;
}

TEST_F(DunmereTest, QueryAsksTheVolumeInTheLetterColumn) {
  // The expected volume follows the letter column only: labels such as "D盘" or "备份D", sizes and
  // file systems that hold the letter must not match, DVD and CD drives count as no volume, and a
  // letter on two rows is refused.
  const std::vector<FindCase> cases = {
      {"plain letter", kHomePc, {L"-H", L"D"}, 3},
      {"lower-case switch and letter with colon", kHomePc, {L"-h", L"d:"}, 3},
      {"more than ten volumes", ManyVolumes(), {L"-H", L"D"}, 12},
      {"labels holding the letter",
       {Disk(1, L"", L"D"), Disk(2, L"C", L"D盘"), Disk(3, L"H", L"Data"), Disk(7, L"D", L"备份D")},
       {L"-H", L"D"},
       7},
      {"letter only in sizes, labels and file systems",
       {Disk(1, L"", L"GAMES"), Disk(2, L"C", L"G"), Volume(3, L"", L"", L"FAT32", L"磁盘分区", 16384, 10)},
       {L"-H", L"G"},
       -1},
      {"DVD drive", kHomePc, {L"-H", L"E"}, -1},
      {"CD drive in lower case",
       {Disk(2, L"C"), Volume(5, L"H", L"", L"CDFS", L"cd-rom", 700, 0)},
       {L"-H", L"H"},
       -1},
      {"letter on two rows", {Disk(2, L"D"), Disk(3, L"D")}, {L"-H", L"D"}, -1},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh records, so Scripts shows only this case's runs.
    ClearRecords();
    WriteState(c.volumes);
    const Outcome outcome = Run(c.args);
    // A letter without a usable volume fails after the single list run, printing faile and exiting
    // with -1.
    if (c.volume < 0) {
      EXPECT_EQ(kFaile, outcome.out);
      EXPECT_EQ(-1, outcome.exitCode);
      EXPECT_EQ(std::vector<std::string>{kList}, Scripts());
      continue;
    }
    int maxShrink = 0;
    for (const std::wstring& v : c.volumes) {
      // Takes the field after the last bar of the expected volume's line; for plain letter D in
      // kHomePc that is 20480, which must come back both printed and as the exit code.
      if (v.rfind(L"volume " + std::to_wstring(c.volume) + L"|", 0) == 0) maxShrink = _wtoi(v.substr(v.rfind(L'|') + 1).c_str());
    }
    EXPECT_EQ(std::to_string(maxShrink) + "\r\r\n", outcome.out);
    EXPECT_EQ(maxShrink, outcome.exitCode);
    // A found letter takes exactly two runs: the list, then a query of that volume alone.
    EXPECT_EQ((std::vector<std::string>{kList, SelectAndQuery(c.volume)}), Scripts());
  }
}

TEST_F(DunmereTest, QueryReadsTheShrinkInMegabytes) {
  struct UnitCase {
    const wchar_t* units;
    int maxShrink;
  };
  // The same megabyte count is expected whether the state's units line says mb or gb, 1500
  // included, which is not a whole number of gigabytes.
  for (const UnitCase& c : {UnitCase{L"mb", 5000}, UnitCase{L"gb", 10240}, UnitCase{L"gb", 1500}}) {
    SCOPED_TRACE(c.maxShrink);
    WriteState({Disk(2, L"C"), Volume(3, L"D", L"", L"NTFS", L"磁盘分区", 102400, c.maxShrink),
                std::wstring(L"units ") + c.units});
    const Outcome outcome = Run({L"-H", L"D"});
    EXPECT_EQ(std::to_string(c.maxShrink) + "\r\r\n", outcome.out);
    EXPECT_EQ(c.maxShrink, outcome.exitCode);
  }
}

// ---- -A: shrink and create ----------------------------------------------------------

TEST_F(DunmereTest, ShrinkMakesANewLetteredPartition) {
  WriteState(kHomePc);
  // Shrinks D by 10240 MB and gives the new partition the letter G; the colon after G is accepted.
  const Outcome outcome = Run({L"-A", L"D", L"10240", L"G:"});
  EXPECT_EQ(kOk, outcome.out);
  EXPECT_EQ(1, outcome.exitCode);
  // Four runs: the list, a query of volume 3 for D's largest shrink, a second list that checks D
  // is still volume 3, then one script that shrinks, creates, formats and assigns.
  EXPECT_EQ((std::vector<std::string>{kList, SelectAndQuery(3), kList,
                                      "select volume 3\r\nshrink desired=10240\r\ncreate partition primary "
                                      "size=10240\r\nformat quick\r\nassign letter=G"}),
            Scripts());
  // D loses exactly what was asked, 102400 - 10240 = 92160, and the new partition becomes volume
  // 5, the number after kHomePc's 0 to 4.
  EXPECT_TRUE(StateHas(Volume(3, L"D", L"软件", L"NTFS", L"磁盘分区", 92160, 10240)));
  EXPECT_TRUE(StateHas(Volume(5, L"G", L"", L"NTFS", L"磁盘分区", 10240, 0)));
  EXPECT_TRUE(StateHas(L"free 0"));
}

TEST_F(DunmereTest, ShrinkNeedsMoreRoomThanAsked) {
  struct RoomCase {
    const wchar_t* letter;
    const wchar_t* size;
    int maxShrink;
    size_t scripts;
  };
  // The room must be larger than the size asked: 10000 against a largest shrink of 10000 is
  // already refused. A refusal prints nothing and exits with 0 after the list and query runs; an
  // unknown letter stops after the list.
  const RoomCase cases[] = {
      {L"D", L"20480", 10000, 2},
      {L"D", L"10000", 10000, 2},
      {L"D", L"2147483647", 10000, 2},  // the largest size taken
      {L"Q", L"100", 10000, 1},         // no such volume: no size read
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.size);
    ClearRecords();
    WriteState({Disk(2, L"C"), Volume(3, L"D", L"", L"NTFS", L"磁盘分区", 102400, c.maxShrink)});
    const Outcome outcome = Run({L"-A", c.letter, c.size, L"G"});
    EXPECT_EQ("", outcome.out);
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ(c.scripts, Scripts().size());
    // D keeps its size and largest shrink, so nothing was shrunk.
    EXPECT_TRUE(StateHas(Volume(3, L"D", L"", L"NTFS", L"磁盘分区", 102400, c.maxShrink)));
  }
}

TEST_F(DunmereTest, ShrinkFailsWhenAStepOfDiskpartFails) {
  // Each named step is made to fail in turn by a fail line in the state. All four give exactly
  // four scripts, since the steps run as one script, and every run reports faile with -1.
  for (const wchar_t* step : {L"shrink desired", L"create partition", L"format", L"assign"}) {
    SCOPED_TRACE(Encode(step, CP_UTF8));
    ClearRecords();
    WriteState(kHomePc, {std::wstring(L"fail ") + step});
    const Outcome outcome = Run({L"-A", L"D", L"10240", L"G"});
    EXPECT_EQ(kFaile, outcome.out);
    EXPECT_EQ(-1, outcome.exitCode);
    EXPECT_EQ(4u, Scripts().size());
  }
}

TEST_F(DunmereTest, ShrinkStopsWhenTheLetterMovedBeforeTheShrink) {
  // Between the size query and the shrink, D moves from volume 3 to volume 4.
  WriteState(kHomePc, {L"change 3 3 -", L"change 3 4 D"});
  const Outcome outcome = Run({L"-A", L"D", L"10240", L"G"});
  EXPECT_EQ(kFaile, outcome.out);
  EXPECT_EQ(-1, outcome.exitCode);
  // The second list sees D on another volume, and the run stops without a fourth script.
  EXPECT_EQ((std::vector<std::string>{kList, SelectAndQuery(3), kList}), Scripts());
  EXPECT_TRUE(StateHas(L"free 0"));
}

// ---- -E: delete and extend ----------------------------------------------------------

TEST_F(DunmereTest, DeleteGivesTheRoomToTheOtherVolume) {
  WriteState(kHomePc);
  // The first letter's volume is deleted and its room goes to the second; lower-case d is
  // accepted.
  const Outcome outcome = Run({L"-E", L"F", L"d"});
  EXPECT_EQ(kOk, outcome.out);
  EXPECT_EQ(1, outcome.exitCode);
  // One list finds both letters, a second checks them again, and one script then deletes volume 4
  // and extends volume 3.
  EXPECT_EQ((std::vector<std::string>{kList, kList, "select volume 4\r\ndelete volume\r\nselect volume 3\r\nextend"}),
            Scripts());
  // D grows by F's whole size, 102400 + 51200 = 153600, and its largest shrink stays as it was.
  EXPECT_TRUE(StateHas(Volume(3, L"D", L"软件", L"NTFS", L"磁盘分区", 153600, 20480)));
  EXPECT_FALSE(HasVolume(4));
}

TEST_F(DunmereTest, DeleteTellsTwoLettersOnOneRowApart) {
  // D's label is "E" and E's label is "D"; E is volume 11.
  std::vector<std::wstring> volumes;
  for (int n = 0; n <= 11; ++n) {
    // Each label names the other letter, so only reading the letter column picks volume 3 for D
    // and volume 11 for E, a two-digit number.
    volumes.push_back(n == 3 ? Disk(3, L"D", L"E") : n == 11 ? Disk(11, L"E", L"D") : Disk(n, n == 1 ? L"C" : L""));
  }
  WriteState(volumes);
  const Outcome outcome = Run({L"-E", L"D", L"E"});
  EXPECT_EQ(kOk, outcome.out);
  EXPECT_EQ(1, outcome.exitCode);
  EXPECT_EQ((std::vector<std::string>{kList, kList, "select volume 3\r\ndelete volume\r\nselect volume 11\r\nextend"}),
            Scripts());
}

TEST_F(DunmereTest, DeleteFails) {
  struct FailCase {
    const char* name;
    std::vector<std::wstring> extra;
    std::vector<std::wstring> args;
    size_t scripts;
    bool deleted;  // diskpart's delete went through before the failure
  };
  // The script counts show where each run stops: a missing letter or a DVD drive after the first
  // list, a letter gone after the second list, a failing delete or extend after the third, whole
  // script. Only a failed extend has already removed volume 4, yet that run still reports failure.
  const std::vector<FailCase> cases = {
      {"letter without a volume", {}, {L"-E", L"Q", L"D"}, 1, false},
      {"DVD drive to extend", {}, {L"-E", L"F", L"E"}, 1, false},
      {"delete fails", {L"fail delete"}, {L"-E", L"F", L"D"}, 3, false},
      {"extend fails", {L"fail extend"}, {L"-E", L"F", L"D"}, 3, true},
      {"letter gone before the delete", {L"change 2 4 -"}, {L"-E", L"F", L"D"}, 2, false},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecords();
    WriteState(kHomePc, c.extra);
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(kFaile, outcome.out);
    EXPECT_EQ(-1, outcome.exitCode);
    EXPECT_EQ(c.scripts, Scripts().size());
    // Volume 4 is F in kHomePc.
    EXPECT_EQ(!c.deleted, HasVolume(4));
  }
}

// ---- arguments --------------------------------------------------------------------

TEST_F(DunmereTest, WrongArgumentsAreRefusedBeforeDiskpartRuns) {
  WriteState(kHomePc);
  // Each is refused with -3 before any diskpart run: a missing or unknown switch, too few or too
  // many letters, a letter that is not one letter with an optional colon, a size that is not a
  // positive number within int (2147483648 included), and any argument with spaces or line breaks
  // that could add script lines. The second letter of -E takes no colon.
  const std::vector<std::vector<std::wstring>> cases = {
      {},
      {L"-x", L"C"},
      {L"-H", L"C", L"D", L"E"},
      {L"-A", L"D", L"100"},
      {L"-E", L"D"},
      {L"-H", L"C", L"D", L"E", L"F"},
      {L"-H", L"CD"},
      {L"-H", L"1"},
      {L"-H", L""},
      {L"-H", L"D:\\"},
      {L"-H", L"D\r\nclean"},
      {L"-A", L"D", L"0", L"G"},
      {L"-A", L"D", L"-5", L"G"},
      {L"-A", L"D", L"10 MB", L"G"},
      {L"-A", L"D", L"100\r\nclean", L"G"},
      {L"-A", L"D", L"99999999999", L"G"},
      {L"-A", L"D", L"2147483648", L"G"},
      {L"-A", L"D", L"100", L"G H"},
      {L"-A", L"D", L"100", L"GH"},
      {L"-A", L"D", L"100", L"G\r\nclean"},
      {L"-E", L"D", L"d:"},
      {L"-E", L"D", L"F clean"},
  };
  for (const auto& args : cases) {
    std::wstring shown;
    // Shown in brackets so that empty arguments and line breaks are visible in a failure's trace.
    for (const std::wstring& arg : args) shown += L"[" + arg + L"]";
    SCOPED_TRACE(Encode(shown, CP_UTF8));
    const Outcome outcome = Run(args);
    EXPECT_EQ(-3, outcome.exitCode);
    EXPECT_EQ("", outcome.out);
    EXPECT_FALSE(DiskpartRan());
  }
}

TEST_F(DunmereTest, WindowsXpIsRefused) {
  // Wine reports Windows XP to a program of this name only.
  ASSERT_TRUE(CopyFileW((folder_ / L"Dunmere.exe").c_str(), (folder_ / L"DunmereXp.exe").c_str(), FALSE));
  const wchar_t kKey[] = L"Software\\Wine\\AppDefaults\\DunmereXp.exe";
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
  const wchar_t kXp[] = L"winxp";
  // sizeof(kXp) counts the terminating null, which a REG_SZ value includes.
  RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(kXp), sizeof(kXp));
  RegCloseKey(key);
  WriteState(kHomePc);
  const Outcome xp = Run({L"-H", L"D"}, L"DunmereXp.exe");
  // Removed right after the run, before the checks, so the key does not outlast the test.
  RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  EXPECT_EQ(-3, xp.exitCode);
  EXPECT_EQ("", xp.out);
  EXPECT_FALSE(DiskpartRan());
}

// ---- work files and the diskpart run --------------------------------------------------

TEST_F(DunmereTest, AnOldAnswerIsNeverTakenForThisRunsAnswer) {
  // A read-only answer of an earlier run that claims D could shrink by 99999 MB.
  std::wstring old = L"\r\nMicrosoft DiskPart\r\n\r\nCopyright\r\nPC\r\n\r\n\r\n";
  old += L"  卷 ###      LTR  标签         FS     类型        大小     状态       信息\r\n";
  old += L"  ----------  ---  -----------  -----  ----------  -------  ---------  --------\r\n";
  old += L"  卷     3     D                NTFS   磁盘分区          100 GB  正常\r\n";
  old += L"\r\n可回收的最大字节数:  99999 MB\r\n";
  folder_.Write(L"cout.txt", Encode(old, 936));
  // Read-only, so Dunmere cannot write this run's answer over it.
  SetFileAttributesW((folder_ / L"cout.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  WriteState(kHomePc);
  const Outcome outcome = Run({L"-H", L"D"});
  // The answer is 20480, D's largest shrink in kHomePc, not the file's 99999, both printed and
  // returned.
  EXPECT_EQ("20480\r\r\n", outcome.out);
  EXPECT_EQ(20480, outcome.exitCode);
}

TEST_F(DunmereTest, AScriptThatCannotBeWrittenFails) {
  // A folder named ctemp.txt blocks a file of that name, so Dunmere's script cannot be written;
  // the run fails without diskpart starting.
  ASSERT_TRUE(CreateDirectoryW((folder_ / L"ctemp.txt").c_str(), nullptr));
  WriteState(kHomePc);
  const Outcome outcome = Run({L"-E", L"F", L"D"});
  EXPECT_EQ(kFaile, outcome.out);
  EXPECT_EQ(-1, outcome.exitCode);
  EXPECT_FALSE(DiskpartRan());
}

TEST_F(DunmereTest, ADiskpartThatDoesNotEndInTimeFails) {
  // -A reads no shrink size then, which counts as too little room: 0 and no output.
  struct HangCase {
    std::vector<std::wstring> args;
    std::string out;
    int exitCode;
  };
  const HangCase cases[] = {
      {{L"-H", L"D"}, kFaile, -1},
      {{L"-A", L"D", L"10240", L"G"}, "", 0},
      {{L"-E", L"F", L"D"}, kFaile, -1},
  };
  // Set once for all three cases, each of which puts a hang line in the state.
  SetEnvironmentVariableW(L"DUNMERE_DISKPART_TIMEOUT", L"1");
  for (const HangCase& c : cases) {
    SCOPED_TRACE(Encode(c.args[0], CP_UTF8));
    ClearRecords();
    // Removed so the wait below finds this case's output file, not the one left by the case
    // before.
    DeleteFileW((folder_ / L"cout.txt").c_str());
    WriteState(kHomePc, {L"hang 6"});
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(c.out, outcome.out);
    EXPECT_EQ(c.exitCode, outcome.exitCode);
    // The stand-in may start only after the limit has passed on a loaded
    // machine: wait for it to record its script, then for it and the batch
    // around it to end before the next case or the folder goes away. The
    // output file is theirs from the batch's start to their end: it opens
    // unshared only after that.
    for (int i = 0; i < 600 && Scripts().empty(); ++i) Sleep(100);
    // Even a run that timed out leaves exactly one script: Dunmere goes no further than its first
    // diskpart run.
    EXPECT_EQ(1u, Scripts().size());
    for (int i = 0; i < 600; ++i, Sleep(100)) {
      // Opening with no sharing succeeds only once no other process holds the file; up to 600
      // tries 100 ms apart, about a minute.
      HANDLE out = CreateFileW((folder_ / L"cout.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (out == INVALID_HANDLE_VALUE) continue;
      CloseHandle(out);
      break;
    }
  }
  // After all three cases D is still unshrunk and F still exists.
  EXPECT_TRUE(StateHas(Volume(3, L"D", L"软件", L"NTFS", L"磁盘分区", 102400, 20480)));
  EXPECT_TRUE(HasVolume(4));
}

}  // namespace
