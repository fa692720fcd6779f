#include "core/process.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <vector>

#include "core/handle.h"
#include "core/text.h"

namespace {

// Time given to an ended program to go away.
constexpr DWORD kEndWaitMs = 5000;

uint64_t CreationTime(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Ends every program that `root` started (and they started), found by
// parent process id; those created before the root are another program
// that reuses an old id.
void EndDescendants(DWORD rootId, uint64_t rootCreated) {
  std::set<DWORD> parents = {rootId};
  for (bool found = true; found;) {
    found = false;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
      if (!parents.count(entry.th32ParentProcessID) || parents.count(entry.th32ProcessID)) continue;
      UniqueHandle child(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID));
      if (!child || CreationTime(child.get()) < rootCreated) continue;
      parents.insert(entry.th32ProcessID);
      TerminateProcess(child.get(), 1);
      found = true;
    }
  }
}

// Ends a program that ran out of time together with what it started.
void EndProgram(HANDLE process, HANDLE job) {
  if (job) TerminateJobObject(job, 1);
  const DWORD id = GetProcessId(process);
  const uint64_t created = CreationTime(process);
  TerminateProcess(process, 1);
  if (id) EndDescendants(id, created);
  WaitForSingleObject(process, kEndWaitMs);
}

}  // namespace

int RunProcess(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder, bool wait, DWORD limitMs,
               const std::vector<HANDLE>& stops, DWORD* exitCode) {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  const wchar_t* verb = nullptr;
  if (!GetVersionExW(&version)) {
    std::fputs(WideToAnsi(L"检查系统版本失败\n").c_str(), stdout);
  } else if (version.dwMajorVersion > 5) {
    verb = L"runas";
  }

  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // No error box: the callers are workers that nobody watches.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = folder;
  info.nShow = SW_HIDE;
  const BOOL started = ShellExecuteExW(&info);
  UniqueHandle process(started ? info.hProcess : nullptr);

  if (!wait) return started;
  if (!process) return static_cast<int>(WAIT_FAILED);

  // The job gathers what the program starts, so that all of it can be ended.
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();

  std::vector<HANDLE> waited = {process.get()};
  for (HANDLE stop : stops)
    if (stop && waited.size() < MAXIMUM_WAIT_OBJECTS) waited.push_back(stop);
  const DWORD result =
      WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(), FALSE, limitMs);
  if (result == WAIT_TIMEOUT || (result > WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + waited.size())) {
    EndProgram(process.get(), job.get());
    return static_cast<int>(result == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_ABANDONED);
  }
  DWORD code = 0;
  if (result == WAIT_OBJECT_0 && exitCode && GetExitCodeProcess(process.get(), &code)) *exitCode = code;
  return static_cast<int>(result);
}
