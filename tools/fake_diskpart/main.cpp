// A stand-in for diskpart in the tests. It never touches a disk: its volumes
// live in a state file, and it answers the way a Chinese Windows's diskpart
// does, in code page 936.
//
//   diskpart /s <script>   runs the script against FAKE_DISKPART_DIR\state.txt
//   fake_diskpart --install   puts itself in the system directory as diskpart.exe
//                            (an earlier diskpart.exe is kept as diskpart.exe.saved)
//   fake_diskpart --restore   undoes --install
//
// state.txt (UTF-8), one item a line:
//   volume <number>|<letter or empty>|<label>|<fs>|<type>|<size MB>|<status>|<info>|<max shrink MB>
//   free <MB>             unallocated room that create and extend use
//   units mb|gb           the shrink query shows "10240 MB" or "10 GB (10240 MB)"
//   fail <command>        the first script line that starts with <command> fails
//   hang <seconds>        waits that long before doing anything
//   change <run> <number> <letter or ->   before run <run>, gives volume <number>
//                         that letter (or takes its letter away)
//
// Every run appends its command line to runs.log and keeps a byte copy of its
// script as script-<n>.txt (n counts from 1) in FAKE_DISKPART_DIR.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "tools/text_lines.h"

namespace {

// Tells an installed stand-in from a real diskpart.exe.
const char kMarker[] = "vardelo fake diskpart 7c1e5a";

// Encodes wide text in the given code page. A first call with no buffer gives the size. Empty text
// returns at once without calling the API.
std::string Convert(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Decodes bytes in the given code page, with the same two-call sizing and the same early return
// for empty input.
std::wstring Convert(const std::string& bytes, UINT codePage) {
  if (bytes.empty()) return std::wstring();
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
  return out;
}

// Reads the whole file in 4096-byte pieces until ReadFile fails or reports zero bytes. It returns
// false only when the file cannot be opened. Read and write sharing lets it open a file that
// another process holds open for writing.
bool ReadBytes(const std::wstring& path, std::string* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes->append(buffer, read);
  CloseHandle(file);
  return true;
}

// With append, the file is created if missing and each write lands at its end. Without it, the
// file is created or truncated. Empty bytes still count as success.
bool WriteBytes(const std::wstring& path, const std::string& bytes, bool append) {
  HANDLE file = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok;
}

// Keeps empty fields: "a||b" gives three parts with an empty middle, and empty text gives one
// empty part. A volume line therefore needs exactly nine fields even when some are blank.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) return parts;
    start = end + 1;
  }
}

std::wstring Trim(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& ch : text) ch = static_cast<wchar_t>(std::towlower(ch));
  return text;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Screen columns, as diskpart lays out its tables: Chinese characters take two.
int Width(const std::wstring& text) {
  int width = 0;
  for (wchar_t ch : text) width += ch < 0x80 ? 1 : 2;
  return width;
}

// Fills to `width` columns and cuts text that would overflow. A two-column character that would
// cross the edge is dropped and a space fills its place: "系统" at width 3 gives "系" and one space.
std::wstring PadRight(const std::wstring& text, int width) {
  std::wstring out;
  int used = 0;
  for (wchar_t ch : text) {
    const int w = ch < 0x80 ? 1 : 2;
    if (used + w > width) break;
    out += ch;
    used += w;
  }
  return out + std::wstring(static_cast<size_t>(width - used), L' ');
}

// Right-aligns numbers and sizes. Text already at least `width` columns wide is returned whole,
// never cut.
std::wstring PadLeft(const std::wstring& text, int width) {
  const int w = Width(text);
  return w >= width ? text : std::wstring(static_cast<size_t>(width - w), L' ') + text;
}

// One row of the volume table. size and maxShrink are in MB, and an empty letter means the volume
// has no drive letter.
struct Volume {
  int number = 0;
  std::wstring letter, label, fs, type;
  long long size = 0;
  std::wstring status, info;
  long long maxShrink = 0;
};

// The whole state file in memory. free is unallocated MB: create and extend use it up, while
// shrink and delete give it back.
struct State {
  std::vector<Volume> volumes;
  long long free = 0;
  std::wstring units = L"gb";
  std::vector<std::wstring> fails;
  int hangSeconds = 0;
  std::vector<std::wstring> changes;  // "<run> <number> <letter or ->"
};

// Skips blank lines, unknown keys and volume lines without exactly nine fields. fail values are
// lower-cased because Run matches them against the lower-cased line. Returns false only when the
// file cannot be read.
bool LoadState(const std::wstring& path, State* state) {
  std::string bytes;
  if (!ReadBytes(path, &bytes)) return false;
  for (const std::wstring& raw : SplitLines(Convert(bytes, CP_UTF8))) {
    const std::wstring line = Trim(raw);
    const size_t space = line.find(L' ');
    const std::wstring key = line.substr(0, space);
    const std::wstring value = space == std::wstring::npos ? std::wstring() : Trim(line.substr(space + 1));
    if (key == L"volume") {
      const std::vector<std::wstring> f = Split(value, L'|');
      if (f.size() != 9) continue;
      Volume v;
      v.number = _wtoi(f[0].c_str());
      v.letter = f[1];
      v.label = f[2];
      v.fs = f[3];
      v.type = f[4];
      v.size = _wtoi64(f[5].c_str());
      v.status = f[6];
      v.info = f[7];
      v.maxShrink = _wtoi64(f[8].c_str());
      state->volumes.push_back(v);
    } else if (key == L"free") {
      state->free = _wtoi64(value.c_str());
    } else if (key == L"units") {
      state->units = value;
    } else if (key == L"fail") {
      state->fails.push_back(Lower(value));
    } else if (key == L"change") {
      state->changes.push_back(value);
    } else if (key == L"hang") {
      state->hangSeconds = _wtoi(value.c_str());
    }
  }
  return true;
}

// Rewrites the whole file, so unknown lines are dropped. free and units are always written, and
// hang only when it is positive. change lines are kept, so a change for a later run still applies
// when that run comes.
void SaveState(const std::wstring& path, const State& state) {
  std::wstring text;
  for (const Volume& v : state.volumes) {
    text += L"volume " + std::to_wstring(v.number) + L"|" + v.letter + L"|" + v.label + L"|" + v.fs + L"|" + v.type +
            L"|" + std::to_wstring(v.size) + L"|" + v.status + L"|" + v.info + L"|" + std::to_wstring(v.maxShrink) +
            L"\r\n";
  }
  text += L"free " + std::to_wstring(state.free) + L"\r\n";
  text += L"units " + state.units + L"\r\n";
  for (const std::wstring& fail : state.fails) text += L"fail " + fail + L"\r\n";
  for (const std::wstring& change : state.changes) text += L"change " + change + L"\r\n";
  if (state.hangSeconds > 0) text += L"hang " + std::to_wstring(state.hangSeconds) + L"\r\n";
  WriteBytes(path, Convert(text, CP_UTF8), false);
}

// 500 gives "500 MB" and 2048 gives "2 GB". From 10240 up the GB figure is rounded down, so 10300
// gives "10 GB". Zero or less gives "0 B".
std::wstring SizeText(long long megabytes) {
  if (megabytes <= 0) return L"0 B";
  if (megabytes >= 10240 || megabytes % 1024 == 0) return std::to_wstring(megabytes / 1024) + L" GB";
  return std::to_wstring(megabytes) + L" MB";
}

// Column widths follow the dash row: 10, 3, 11, 5, 10, 7 and 9, with two spaces between columns.
// The info text comes last and is not padded.
void ListVolumes(const State& state, std::wstring* out) {
  *out += L"  卷 ###      LTR  标签         FS     类型        大小     状态       信息\r\n";
  *out += L"  ----------  ---  -----------  -----  ----------  -------  ---------  --------\r\n";
  for (const Volume& v : state.volumes) {
    // Volume 3 gives "卷 " followed by "    3", with the number right-aligned in five columns, and
    // the whole cell is padded to ten columns.
    std::wstring row = L"  " + PadRight(L"卷 " + PadLeft(std::to_wstring(v.number), 5), 10) + L"  ";
    row += PadRight(L" " + v.letter, 3) + L"  " + PadRight(v.label, 11) + L"  " + PadRight(v.fs, 5) + L"  ";
    row += PadRight(v.type, 10) + L"  " + PadLeft(SizeText(v.size), 7) + L"  " + PadRight(v.status, 9) + L"  " + v.info;
    *out += row + L"\r\n";
  }
}

// Runs script lines in order against one State and keeps the selected volume's number between
// lines. -1 means no volume is selected.
class Runner {
 public:
  explicit Runner(State* state) : state_(state) {}

  // Runs one script line; false (with diskpart's exit code) when it fails.
  bool Run(const std::wstring& command, std::wstring* out, int* exitCode) {
    const std::wstring lower = Lower(command);
    // A fail entry that is a prefix of the lower-cased line fails it with exit code 4 before the
    // command is looked at, so this works even for lines the runner does not otherwise understand.
    for (const std::wstring& fail : state_->fails) {
      if (!fail.empty() && StartsWith(lower, fail)) {
        *out += L"虚拟磁盘服务错误:\r\n操作失败: " + command + L"\r\n";
        *exitCode = 4;
        return false;
      }
    }
    // Splits on single spaces, so "select  volume 1" with a doubled space yields an empty word and
    // does not match the select form.
    const std::vector<std::wstring> words = Split(lower, L' ');
    if (lower == L"list volume") {
      ListVolumes(*state_, out);
      return true;
    }
    if (words.size() == 3 && words[0] == L"select" && words[1] == L"volume") {
      Volume* v = Find(_wtoi(words[2].c_str()));
      // _wtoi reads a leading number, so "2x" would find volume 2. The digit check refuses it.
      if (!v || words[2].find_first_not_of(L"0123456789") != std::wstring::npos) {
        return Error(L"没有选择卷。\r\n请选择一个卷并再试一次。", 2, out, exitCode);
      }
      selected_ = v->number;
      *out += L"卷 " + std::to_wstring(v->number) + L" 是所选卷。\r\n";
      return true;
    }
    // Each following command acts on this volume. With no selection, or after delete volume, it is
    // null, and commands that need a volume fail with exit code 2.
    Volume* v = Find(selected_);
    if (lower == L"shrink querymax") {
      if (!v) return Error(L"没有选择卷。", 2, out, exitCode);
      const long long mb = v->maxShrink;
      std::wstring size = std::to_wstring(mb) + L" MB";
      // With gb units and at least 1024 MB, 10240 reads "10 GB (10240 MB)". Below 1024 it reads
      // "500 MB" in either unit.
      if (state_->units == L"gb" && mb >= 1024) size = std::to_wstring(mb / 1024) + L" GB (" + size + L")";
      *out += L"可回收的最大字节数:  " + size + L"\r\n";
      return true;
    }
    if (StartsWith(lower, L"shrink desired=")) {
      // The text from character 15 on is the number after "shrink desired=". With size 100000 and
      // maxShrink 20000, desired=10240 leaves size 89760 and maxShrink 9760, adds 10240 to free
      // and prints "10 GB".
      const long long mb = _wtoi64(lower.substr(15).c_str());
      if (!v) return Error(L"没有选择卷。", 2, out, exitCode);
      if (mb <= 0 || mb > v->maxShrink) return Error(L"虚拟磁盘服务错误:\r\n指定的收缩大小太大。", 4, out, exitCode);
      v->size -= mb;
      v->maxShrink -= mb;
      state_->free += mb;
      *out += L"DiskPart 成功收缩卷:  " + SizeText(mb) + L"\r\n";
      return true;
    }
    if (StartsWith(lower, L"create partition primary size=")) {
      // The text from character 30 on is the size after "create partition primary size=". It must
      // be positive and no larger than free.
      const long long mb = _wtoi64(lower.substr(30).c_str());
      if (mb <= 0 || mb > state_->free) return Error(L"虚拟磁盘服务错误:\r\n没有足够的可用空间。", 4, out, exitCode);
      Volume created;
      // The new number is one past the highest in use, or 0 when there are no volumes: numbers 0,
      // 1 and 3 give 4. The new volume starts as RAW with no letter and becomes the selection, so
      // format and assign then act on it.
      for (const Volume& other : state_->volumes) created.number = std::max(created.number, other.number + 1);
      created.fs = L"RAW";
      created.type = L"磁盘分区";
      created.size = mb;
      created.status = L"正常";
      state_->free -= mb;
      state_->volumes.push_back(created);
      selected_ = created.number;
      *out += L"DiskPart 成功地创建了指定分区。\r\n";
      return true;
    }
    if (lower == L"format quick") {
      if (!v) return Error(L"没有选择卷。", 2, out, exitCode);
      v->fs = L"NTFS";
      *out += L"  100 百分比已完成\r\n\r\nDiskPart 成功格式化该卷。\r\n";
      return true;
    }
    if (StartsWith(lower, L"assign letter=")) {
      // The letter is taken from the line as typed, and "d:" becomes "D". The check covers every
      // volume, the selected one included, so giving a volume the letter it already has is refused
      // with exit code 4.
      std::wstring letter = command.substr(14);
      if (!v) return Error(L"没有选择卷。", 2, out, exitCode);
      if (letter.size() == 2 && letter[1] == L':') letter.resize(1);
      if (letter.size() != 1 || !std::iswalpha(letter[0])) return Error(L"参数无效。", 2, out, exitCode);
      letter[0] = static_cast<wchar_t>(std::towupper(letter[0]));
      for (const Volume& other : state_->volumes) {
        if (_wcsicmp(other.letter.c_str(), letter.c_str()) == 0) {
          return Error(L"虚拟磁盘服务错误:\r\n指定的驱动器号不可用。", 4, out, exitCode);
        }
      }
      v->letter = letter;
      *out += L"DiskPart 成功地分配了驱动器号或装载点。\r\n";
      return true;
    }
    if (lower == L"delete volume") {
      if (!v) return Error(L"没有选择卷。", 2, out, exitCode);
      // The volume's size goes back to free before the volume is removed by its number, and then
      // the selection is cleared.
      state_->free += v->size;
      state_->volumes.erase(std::remove_if(state_->volumes.begin(), state_->volumes.end(),
                                           [this](const Volume& x) { return x.number == selected_; }),
                            state_->volumes.end());
      selected_ = -1;
      *out += L"DiskPart 成功地删除了卷。\r\n";
      return true;
    }
    if (lower == L"extend") {
      if (!v) return Error(L"没有选择卷。", 2, out, exitCode);
      // extend always takes all of free; with none left it fails with exit code 4.
      if (state_->free <= 0) return Error(L"虚拟磁盘服务错误:\r\n卷后面没有可用空间。", 4, out, exitCode);
      v->size += state_->free;
      state_->free = 0;
      *out += L"DiskPart 成功地扩展了卷。\r\n";
      return true;
    }
    return Error(L"Microsoft DiskPart 无法识别该命令: " + command, 5, out, exitCode);
  }

 private:
  Volume* Find(int number) {
    for (Volume& v : state_->volumes) {
      if (v.number == number) return &v;
    }
    return nullptr;
  }

  // Appends the message after a blank line and records diskpart's exit code. It returns false so
  // the script loop stops.
  static bool Error(const std::wstring& message, int code, std::wstring* out, int* exitCode) {
    *out += L"\r\n" + message + L"\r\n";
    *exitCode = code;
    return false;
  }

  State* state_;
  int selected_ = -1;
};

std::wstring SystemDiskpart() {
  wchar_t dir[MAX_PATH] = {};
  GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir) + L"\\diskpart.exe";
}

std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

bool IsStandIn(const std::wstring& path) {
  std::string bytes;
  return ReadBytes(path, &bytes) && bytes.find(kMarker) != std::string::npos;
}

int Install() {
  const std::wstring target = SystemDiskpart();
  const std::wstring saved = target + L".saved";
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES && !IsStandIn(target) &&
      GetFileAttributesW(saved.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (!MoveFileW(target.c_str(), saved.c_str())) return 1;
  }
  return CopyFileW(OwnPath().c_str(), target.c_str(), FALSE) ? 0 : 1;
}

// A saved original replaces the target. Without one, the target is deleted only if it carries the
// marker, so a real diskpart.exe is left in place. Returns 1 only when a move or delete fails.
int Restore() {
  const std::wstring target = SystemDiskpart();
  const std::wstring saved = target + L".saved";
  if (GetFileAttributesW(saved.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return MoveFileExW(saved.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
  }
  if (IsStandIn(target) && !DeleteFileW(target.c_str())) return 1;
  return 0;
}

// Writes raw code page 936 bytes to standard output, with no console conversion in between.
void Print(const std::wstring& text) {
  const std::string bytes = Convert(text, 936);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"--install") return Install();
  if (argc == 2 && std::wstring(argv[1]) == L"--restore") return Restore();

  wchar_t dirBuffer[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"FAKE_DISKPART_DIR", dirBuffer, MAX_PATH)) {
    std::fprintf(stderr, "%s: FAKE_DISKPART_DIR is not set\n", kMarker);
    return 1;
  }
  const std::wstring dir = dirBuffer;
  // The command line is logged before the script is read, so runs that fail for want of a script
  // are logged too.
  WriteBytes(dir + L"\\runs.log", Convert(std::wstring(GetCommandLineW()) + L"\r\n", CP_UTF8), true);

  std::wstring scriptPath;
  // The word after the last "/s" names the script. Without one, or when the file cannot be read,
  // the exit code is 3.
  for (int i = 1; i + 1 < argc; ++i) {
    if (_wcsicmp(argv[i], L"/s") == 0) scriptPath = argv[i + 1];
  }
  std::string script;
  if (scriptPath.empty() || !ReadBytes(scriptPath, &script)) {
    Print(L"\r\nDiskPart 无法打开或读取文件。\r\n");
    return 3;
  }
  // The run number is one past the last unbroken run of script-<n>.txt files. With script-1 to
  // script-3 present this is run 4, and change lines for run 4 apply to it.
  int run = 1;
  while (GetFileAttributesW((dir + L"\\script-" + std::to_wstring(run) + L".txt").c_str()) != INVALID_FILE_ATTRIBUTES) {
    ++run;
  }
  WriteBytes(dir + L"\\script-" + std::to_wstring(run) + L".txt", script, false);

  const std::wstring statePath = dir + L"\\state.txt";
  State state;
  // Without a state file the exit code is 4, no line runs and nothing is saved.
  if (!LoadState(statePath, &state)) {
    Print(L"\r\n虚拟磁盘服务错误:\r\n无法读取卷。\r\n");
    return 4;
  }
  // Changes are applied in memory before the hang, and SaveState writes the new letters back, so
  // they stay for later runs.
  for (const std::wstring& change : state.changes) {
    const std::vector<std::wstring> f = Split(change, L' ');
    if (f.size() != 3 || _wtoi(f[0].c_str()) != run) continue;
    for (Volume& v : state.volumes) {
      if (v.number == _wtoi(f[1].c_str())) v.letter = f[2] == L"-" ? std::wstring() : f[2];
    }
  }
  if (state.hangSeconds > 0) Sleep(static_cast<DWORD>(state.hangSeconds) * 1000);

  std::wstring out = L"\r\nMicrosoft DiskPart 版本 10.0.19041.964\r\n\r\n";
  out += L"Copyright (C) Microsoft Corporation.\r\n在计算机上: VARDELO-PC\r\n\r\n";
  Runner runner(&state);
  int exitCode = 0;
  // Script bytes are decoded as code page 936. Blank lines are skipped, and the first failing line
  // ends the script.
  for (const std::wstring& raw : SplitLines(Convert(script, 936))) {
    const std::wstring command = Trim(raw);
    if (command.empty()) continue;
    out += L"\r\n";
    if (!runner.Run(command, &out, &exitCode)) break;
  }
  // The state is saved even after a failure, so lines that succeeded before it keep their effect.
  // The output is printed only at the end.
  SaveState(statePath, state);
  Print(out);
  return exitCode;
}
