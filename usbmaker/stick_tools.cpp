/*
 * Runs the outside tools for the stick steps and keeps what those runs share: per-kind time
 * limits, an optional single override, a thread-local job stop and the last refusal noted.
 * RunStickCommand fills a command line and hands it to RunStickCommandLine. That function checks
 * the cancel flag and the thread's stop, prints the command, and waits on the process together
 * with every stop handle. Listings are deleted before a tool writes them and read back after it.
 */
#include "usbmaker/stick_tools.h"

#include <atomic>
#include <cstdio>

#include "core/file_io.h"
#include "core/files.h"
#include "core/text.h"
#include "usbmaker/usb_cancel.h"

namespace {

// Generous limits: a slow stick takes minutes for a format or a copy, but a
// tool that hangs must not hold the worker for ever.
constexpr DWORD kMinute = 60 * 1000;
// Indexed by StickRun, so the entries must stay in the enum's order, one per kind before kCount.
constexpr DWORD kLimits[static_cast<int>(StickRun::kCount)] = {
    2 * kMinute,   // listing
    5 * kMinute,   // wipe
    10 * kMinute,  // create
    10 * kMinute,  // fbinst
    5 * kMinute,   // bootice
    30 * kMinute,  // unpack
    30 * kMinute,  // ISO tool
    2 * kMinute,   // boot-store edits
    60 * kMinute,  // chkdsk
    120 * kMinute, // format, convert
    30 * kMinute,  // rd, label, copy
};

// Zero means the table applies; any other value replaces the limit of every kind.
std::atomic<DWORD> g_oneLimit{0};
std::atomic<StickRefusal> g_refusal{StickRefusal::kNone};

// The stop of the job that runs on this thread (null: none).
thread_local HANDLE t_jobStop = nullptr;

bool Ended() {
  return g_usbCancel.IsSet() || (t_jobStop && WaitForSingleObject(t_jobStop, 0) == WAIT_OBJECT_0);
}

}  // namespace

// The previous stop is saved and restored on destruction, so nested scopes on one thread unwind in
// order.
StickJobStop::StickJobStop(HANDLE stop) : m_previous(t_jobStop) { t_jobStop = stop; }

StickJobStop::~StickJobStop() { t_jobStop = m_previous; }

DWORD StickRunLimit(StickRun kind) {
  const DWORD one = g_oneLimit.load();
  return one ? one : kLimits[static_cast<int>(kind)];
}

void SetStickRunLimit(DWORD ms) { g_oneLimit.store(ms); }

std::wstring StickToolFolder() { return GetExeDirString() + L"\\tool"; }

std::wstring StickToolFile(const wchar_t* name) { return StickToolFolder() + L"\\" + name; }

void StickLog(const std::wstring& text) {
  std::fputs(WideToAnsi(text).c_str(), stdout);
  std::fflush(stdout);
}

void StickLogLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

bool RunStickCommand(StickRun kind, const wchar_t* file, const wchar_t* folder, const wchar_t* format,
                     const std::vector<CmdValue>& values, const std::vector<HANDLE>& stops) {
  if (Ended()) return false;
  std::wstring command;
  if (!FormatCommandLine(command, format, values)) {
    StickLog(std::wstring(L"refused: ") + format + L"\r\n");
    return false;
  }
  return RunStickCommandLine(kind, file, folder, command, stops);
}

bool RunStickCommandLine(StickRun kind, const wchar_t* file, const wchar_t* folder, const std::wstring& command,
                         const std::vector<HANDLE>& stops, DWORD* exitCode) {
  if (Ended()) return false;
  StickLog(command + L"\r\n");
  // The cancel event always comes first. The thread's job stop joins only when one is set, and the
  // caller's handles follow.
  std::vector<HANDLE> waited = {g_usbCancel.Event()};
  if (t_jobStop) waited.push_back(t_jobStop);
  waited.insert(waited.end(), stops.begin(), stops.end());
  return RunProcess(file, command.c_str(), folder, true, StickRunLimit(kind), waited, exitCode) == WAIT_OBJECT_0;
}

bool CheckStick(const UsbStickChoice& stick, wchar_t letter) {
  if (VerifyUsbStick(stick, letter)) return true;
  // A zero letter makes the line name the stick's own letter.
  wchar_t line[600];
  std::swprintf(line, 600, L"not the chosen stick: disk %u (%ls %ls %ls), drive %lc:\r\n", stick.diskNumber,
                stick.identity.vendor.c_str(), stick.identity.product.c_str(), stick.identity.serial.c_str(),
                letter ? letter : stick.letter);
  StickLog(line);
  return false;
}

void NoteStickRefusal(StickRefusal why) { g_refusal.store(why); }

StickRefusal LastStickRefusal() { return g_refusal.load(); }

void PostStep(std::atomic<HWND>* target, UINT message, bool ok) {
  // The handle is loaded at post time, so whichever window it holds then receives the message;
  // wParam carries 1 or 0.
  if (target) PostMessageW(target->load(), message, ok ? 1 : 0, 0);
}

void DeleteToolListing(const wchar_t* name) { DeleteFileW(StickToolFile(name).c_str()); }

bool ReadToolListing(const wchar_t* name, std::string& bytes) {
  bytes.clear();
  const std::wstring path = StickToolFile(name);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  ReadWholeFile(path, bytes);
  return true;
}
