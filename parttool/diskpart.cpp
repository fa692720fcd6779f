/*
 * Drives diskpart.exe to read how far a volume can shrink, to shrink one into a new formatted
 * partition with its own letter, or to delete one volume and extend another. Each run writes a
 * script and a batch file that sends diskpart's output to cout.txt, deletes any old output, runs
 * the batch hidden under a time limit and reads the output back as lines. The diskpart_output.h
 * helpers then find a volume's number by drive letter or look for a success text. The three work
 * files have fixed names in the executable's folder, so two runs at once would write over each
 * other's files. Before any change, the volume numbers are looked up again from a fresh "list
 * volume".
 */
#include "diskpart.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <cwctype>

#include "diskpart_output.h"
#include "win_helpers.h"

namespace {

// Script, batch and output files live in the executable's folder, as built by WorkFile.
const wchar_t kScriptFile[] = L"ctemp.txt";
const wchar_t kBatchFile[] = L"ctemp_bat.bat";
const wchar_t kOutputFile[] = L"cout.txt";

const wchar_t kShrinkSucceeded[] = L"成功地分配了驱动器号或装载点";
const wchar_t kExtendSucceeded[] = L"成功地扩展了卷";

// How long one diskpart run may take unless DUNMERE_DISKPART_TIMEOUT gives
// another number of seconds. A shrink that moves many files is slow.
const unsigned long kDefaultTimeoutSeconds = 3600;

// GetModuleDir returns no trailing backslash, so one is added here.
std::wstring WorkFile(const wchar_t* name) { return GetModuleDir() + L"\\" + name; }

std::wstring DiskpartPath() { return GetSystemDir() + L"\\diskpart.exe"; }

unsigned long DiskpartTimeoutMs() {
  wchar_t value[32] = {};
  // When the buffer is too small the returned length is the size needed, 32 or more, which the
  // check below rejects.
  const DWORD length = GetEnvironmentVariableW(L"DUNMERE_DISKPART_TIMEOUT", value, 32);
  unsigned long seconds = 0;
  // One to six digits only, so the largest value, 999999 seconds, still fits as milliseconds in 32
  // bits.
  if (length > 0 && length < 7) {
    for (DWORD i = 0; i < length; ++i) {
      if (value[i] < L'0' || value[i] > L'9') {
        // Any character that is not a digit makes the whole value fall back to the default: "90"
        // gives 90000 ms, "9x" gives 3600000 ms.
        seconds = 0;
        break;
      }
      seconds = seconds * 10 + (value[i] - L'0');
    }
  }
  if (seconds == 0) seconds = kDefaultTimeoutSeconds;
  return seconds * 1000;
}

bool WriteAnsiFile(const std::wstring& path, const std::wstring& text) {
  // CREATE_ALWAYS empties an existing file, so no text from an earlier, longer script survives.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  const std::string bytes = ToChineseAnsi(text);
  DWORD written = 0;
  // Empty text leaves an empty file and reports success; otherwise every byte must be written.
  return bytes.empty() ||
         (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
          written == bytes.size());
}

// An answer left by an earlier run must never be read as this run's.
bool RemoveOldOutput() {
  const std::wstring path = WorkFile(kOutputFile);
  // A missing file counts as removed.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  // A read-only attribute would make DeleteFileW fail.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path.c_str()) != FALSE;
}

// Runs one diskpart script and appends its output to `lines`.
bool RunScript(const std::wstring& script, std::vector<std::wstring>& lines) {
  if (!WriteScriptFile(script)) return false;
  // Paths are quoted so folders with spaces work; the redirection makes diskpart's output land in
  // cout.txt.
  const std::wstring batch =
      L"\"" + DiskpartPath() + L"\" /s \"" + WorkFile(kScriptFile) + L"\" > \"" + WorkFile(kOutputFile) + L"\"";
  if (!WriteBatchFile(batch)) return false;
  // The old output goes last, just before the run, so a failed run leaves no file for
  // ReadOutputLines to open.
  if (!RemoveOldOutput()) return false;
  if (!RunHiddenAndWait(WorkFile(kBatchFile), L"", DiskpartTimeoutMs())) return false;
  return ReadOutputLines(lines);
}

bool DiskpartExists() { return PathFileExistsW(DiskpartPath().c_str()) != FALSE; }

// A fresh "list volume" and the number it gives the volume of `letter`.
int ListAndFindVolume(wchar_t letter) {
  std::vector<std::wstring> lines;
  if (!RunScript(L"list volume", lines)) return -1;
  return FindVolumeByLetter(lines, letter);
}

}  // namespace

std::wstring QueryMaxShrink(wchar_t letter, int* volume) {
  if (volume) *volume = -1;
  if (!DiskpartExists()) return std::wstring();
  std::vector<std::wstring> lines;
  if (!RunScript(L"list volume", lines)) return std::wstring();
  const int number = FindVolumeByLetter(lines, letter);
  if (number < 0) return std::wstring();
  if (volume) *volume = number;
  // ReadOutputLines appends, so `lines` holds the list output followed by the shrink query's
  // output.
  if (!RunScript(L"select volume " + std::to_wstring(number) + L"\r\nshrink querymax", lines)) return std::wstring();
  return ReadMaxShrinkMegabytes(lines);
}

bool CreatePartitionOnVolume(wchar_t letter, int sizeMegabytes, wchar_t newLetter, int expectedVolume) {
  if (!DiskpartExists()) return false;
  // Looked up again right before the shrink: the volume must still be the one
  // that was asked about.
  const int volume = ListAndFindVolume(letter);
  // A volume number of -1 from the earlier query never matches, because a negative lookup is
  // rejected first.
  if (volume < 0 || volume != expectedVolume) return false;
  return RunCreatePartitionScript(volume, sizeMegabytes, newLetter);
}

bool RunCreatePartitionScript(int volume, int sizeMegabytes, wchar_t newLetter) {
  const std::wstring size = std::to_wstring(sizeMegabytes);
  const std::wstring script = L"select volume " + std::to_wstring(volume) + L"\r\nshrink desired=" + size +
                              L"\r\ncreate partition primary size=" + size + L"\r\nformat quick\r\nassign letter=" +
                              std::wstring(1, newLetter);
  std::vector<std::wstring> lines;
  if (!RunScript(script, lines)) return false;
  // The whole script counts as done only when its output holds the success text.
  return OutputContains(lines, kShrinkSucceeded);
}

bool DeleteAndExtendVolume(wchar_t deleteLetter, wchar_t extendLetter) {
  if (!DiskpartExists()) return false;
  std::vector<std::wstring> lines;
  if (!RunScript(L"list volume", lines)) return false;
  const int deleteVolume = FindVolumeByLetter(lines, deleteLetter);
  const int extendVolume = FindVolumeByLetter(lines, extendLetter);
  if (deleteVolume < 0 || extendVolume < 0) return false;
  // Looked up again right before the delete: both letters must still sit on
  // the same volumes.
  lines.clear();
  if (!RunScript(L"list volume", lines)) return false;
  if (FindVolumeByLetter(lines, deleteLetter) != deleteVolume ||
      FindVolumeByLetter(lines, extendLetter) != extendVolume) {
    return false;
  }
  return RunDeleteExtendScript(deleteVolume, extendVolume);
}

bool RunDeleteExtendScript(int deleteVolume, int extendVolume) {
  const std::wstring script = L"select volume " + std::to_wstring(deleteVolume) + L"\r\ndelete volume\r\nselect volume " +
                              std::to_wstring(extendVolume) + L"\r\nextend";
  std::vector<std::wstring> lines;
  if (!RunScript(script, lines)) return false;
  // Success means the output of the final extend step holds kExtendSucceeded.
  return OutputContains(lines, kExtendSucceeded);
}

bool WriteScriptFile(const std::wstring& text) { return WriteAnsiFile(WorkFile(kScriptFile), text); }

bool WriteBatchFile(const std::wstring& text) { return WriteAnsiFile(WorkFile(kBatchFile), text); }

bool ReadOutputLines(std::vector<std::wstring>& lines) {
  ScopedHandle file(CreateFileW(WorkFile(kOutputFile).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);

  size_t start = 0;
  // Splits at each newline and drops a trailing carriage return: "a\r\nb\r\n" gives "a" and "b",
  // with no empty line after the final newline.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(FromChineseAnsi(line));
    start = end + 1;
  }
  return true;
}

bool RunHiddenAndWait(const std::wstring& file, const std::wstring& parameters, unsigned long timeoutMs) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return false;
  ScopedHandle process(info.hProcess);
  if (!process.valid()) return false;
  // False when the batch has not finished within the limit; the process is not stopped here.
  return WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

std::wstring GetModuleDir() {
  wchar_t path[MAX_PATH] = {};
  // A null module means the running executable's own path.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  const size_t slash = dir.rfind(L'\\');
  // The folder without its trailing backslash; empty when the path has none.
  return slash == std::wstring::npos ? std::wstring() : dir.substr(0, slash);
}

std::wstring GetSystemDir() {
  wchar_t path[MAX_PATH] = {};
  GetSystemDirectoryW(path, MAX_PATH);
  return path;
}
