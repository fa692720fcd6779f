// What the stick steps share: the tool folder, the time limits of the tool
// runs, one way to run a tool, the debug lines and the listing files the
// tools leave in the tool folder.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/disks.h"
#include "core/process.h"

// The kinds of tool runs; each has its own time limit.
enum class StickRun {
  kListing,    // Gdisk listings
  kWipe,       // Gdisk /del /all
  kCreate,     // Gdisk /cre
  kFbinst,     // fbinst format and add
  kBootice,    // bootice partitions and BCD editing
  kUnpack,     // 7-Zip
  kIsoTool,    // the ISO-writing tool, building or writing
  kBcdedit,    // the boot-store edits
  kCheckDisk,  // chkdsk /f
  kFormat,     // format, convert
  kShell,      // rd, label, copy
  kCount
};

// The time limit of a kind of run in milliseconds.
DWORD StickRunLimit(StickRun kind);
// One limit for every kind (a program that drives the steps by hand); 0
// puts the table back.
void SetStickRunLimit(DWORD ms);

// The program folder followed by "\tool" (no trailing backslash).
std::wstring StickToolFolder();
// A file of the tool folder.
std::wstring StickToolFile(const wchar_t* name);

// A debug line, as given (line ends included).
void StickLog(const std::wstring& text);
// Debug lines already in code page 936.
void StickLogLines(const std::vector<std::string>& lines);

// The stop of the worker whose job runs on the calling thread, for as long as
// this lives: the thread's tool runs end on it as they do on the cancel.
class StickJobStop {
 public:
  explicit StickJobStop(HANDLE stop);
  ~StickJobStop();
  StickJobStop(const StickJobStop&) = delete;
  StickJobStop& operator=(const StickJobStop&) = delete;

 private:
  HANDLE m_previous;
};

// Fills `format` with `values` (FormatCommandLine), prints the command,
// and runs `file` with it hidden in `folder` (may be null), waiting. The run
// is ended, with what it started, when it passes the kind's limit, when the
// USB maker's cancel flag is set, when the job's stop (StickJobStop) is set
// or when one of `stops` is set. True when the program ran and ended by
// itself; false when the cancel or the stop was set before, the command was
// refused, nothing started or the run was ended.
bool RunStickCommand(StickRun kind, const wchar_t* file, const wchar_t* folder, const wchar_t* format,
                     const std::vector<CmdValue>& values, const std::vector<HANDLE>& stops = {});

// The chosen-stick check (VerifyUsbStick) made right before a step writes
// to the stick, with a debug line naming the device on a mismatch.
bool CheckStick(const UsbStickChoice& stick, wchar_t letter);

// Why the latest stick job refused to write, when the user can act on it;
// the box that reports the job's failure says so.
enum class StickRefusal {
  kNone,
  kStickNotTold,  // Gdisk's disk could not be shown to be the stick alone
};
// Whoever starts a job sets kNone; the job's steps note a refusal.
void NoteStickRefusal(StickRefusal why);
StickRefusal LastStickRefusal();

// Posts a step message to the window `target` holds now (none when null).
void PostStep(std::atomic<HWND>* target, UINT message, bool ok);

// Runs a command already made (printed first), as RunStickCommand does;
// with `exitCode`, the program's exit code goes there when it ended by
// itself.
bool RunStickCommandLine(StickRun kind, const wchar_t* file, const wchar_t* folder, const std::wstring& command,
                         const std::vector<HANDLE>& stops = {}, DWORD* exitCode = nullptr);

// A listing file of the tool folder: deleted before the run that writes it,
// read back after it.
void DeleteToolListing(const wchar_t* name);
// False when the file does not exist; an empty file reads as "".
bool ReadToolListing(const wchar_t* name, std::string& bytes);
