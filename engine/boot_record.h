// The record of what a preparation changed at boot, for the undo: one per
// machine, in a hidden folder at the system drive's root, so that every copy
// of the program (from any folder, in any run) finds it. It is written whole
// before each change and read with a size limit; a record that is too large
// or does not parse is never acted on.
//
// The file is text in code page 936 (the values come from bcdedit's answers
// in it): a first line "vardelo boot record 2", then one "name=value" line
// for each thing kept. A record an earlier version left in the program's
// tool folder (the same lines without the first, no digests) is read when
// the machine has none, and goes once the machine's record is written.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct BootRecord {
  std::wstring targets;          // the drive letters ghostPe.In was written to
  bool entryMade = false;        // the WinPE entry was (or is about to be) made; not yet seen gone
  std::wstring previousDefault;  // the default before the program's entry; empty: unknown
  bool timeoutKnown = false;     // the timeout below was read
  std::wstring previousTimeout;  // empty: there was none
  bool ramdiskKnown = false;     // {ramdiskoptions} was listed before the entry was made
  bool ramdiskExisted = false;
  std::vector<std::pair<std::wstring, std::wstring>> ramdiskElements;  // its elements then
  // The EFI boot manager on partition `efiPartition` of disk `efiDisk` was
  // (or is about to be) replaced by the program's.
  bool efiReplaced = false;
  uint32_t efiDisk = 0, efiPartition = 0;
  std::vector<std::string> efiPlaced;  // MD5 digests of every boot manager the program put there
  std::wstring efiKeptPath;            // the original, kept; empty: there was none
  std::string efiKeptDigest;           // its MD5

  bool Empty() const;
  // Something of the boot manager (or boot.ini) is on record to take back.
  bool HoldsBootManager() const;
  // The record no longer holds what the boot manager was before a preparation.
  void ForgetBootManager();
  void ForgetEfi();
  void AddTarget(wchar_t letter);
};

enum class BootRecordState {
  kNone,       // there is no record: nothing is known to put back
  kRead,       // read and parsed
  kUntrusted,  // there is one, but too large, unreadable or not parsed
};

// A record larger than this is not read.
constexpr int64_t kBootRecordLimit = 256 * 1024;

// The machine's folder for the record and the kept boot manager, on the
// system drive `systemLetter`.
std::wstring BootRecordFolder(wchar_t systemLetter);
std::wstring BootRecordPath(wchar_t systemLetter);
// Where a preparation keeps the original EFI boot manager.
std::wstring KeptBootManagerFile(wchar_t systemLetter);
// Where an earlier version kept its record: in the program's tool folder.
std::wstring ToolFolderRecordPath(const std::wstring& toolFolder);

// The text of a record, and back. ParseBootRecord is false for a text it
// cannot take whole; `toolFolder` set reads an earlier version's record,
// whose kept boot manager lay in that folder.
std::string FormatBootRecord(const BootRecord& record);
bool ParseBootRecord(const std::string& text, BootRecord* record, const std::wstring& toolFolder = std::wstring());

// Reads the machine's record (or else an earlier version's in `toolFolder`);
// `where` receives the path of the file it found.
BootRecordState ReadBootRecord(wchar_t systemLetter, const std::wstring& toolFolder, BootRecord* record,
                               std::wstring* where);
// Writes the machine's record whole (an empty one removes it, and its
// folder when nothing else is left there); an earlier version's record in
// `toolFolder` goes once this is done. False when it could not be written.
bool WriteBootRecord(wchar_t systemLetter, const std::wstring& toolFolder, const BootRecord& record);
