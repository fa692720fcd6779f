/*
 * Turns the undo record into text and back, and reads and writes it on the system drive.
 * FormatBootRecord writes a fixed first line and then one name=value line for each kept item,
 * converted to the ANSI code page. ParseBootRecord takes a text whole or not at all; given a tool
 * folder, it reads the earlier layout, which has no first line. ReadBootRecord tries the system
 * drive's file first and the tool folder's only when that one is absent, filling in the digests
 * the earlier layout lacks. WriteBootRecord replaces the system drive's file and then deletes the
 * tool folder's, or deletes both when the record is empty.
 */
#include "engine/boot_record.h"

#include <windows.h>

#include <cwchar>

#include "core/file_io.h"
#include "core/md5.h"
#include "core/text.h"

namespace {

// ParseBootRecord refuses a current-layout text whose first line is not exactly this one.
const char kFirstLine[] = "vardelo boot record 2";
const wchar_t kFolder[] = L"VardeloBoot";
const wchar_t kRecordName[] = L"boot-undo.txt";
const wchar_t kKeptName[] = L"bootmgfw-original.efi";

bool IsDigits(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text)
    if (c < L'0' || c > L'9') return false;
  return true;
}

// Only upper-case A to Z pass, and an empty text passes too, so "targets=" is accepted; AddTarget
// upper-cases letters, so every record it builds passes.
bool IsLetters(const std::wstring& text) {
  for (wchar_t c : text)
    if (c < L'A' || c > L'Z') return false;
  return true;
}

// "disk,partition" as two numbers.
bool ParseEfi(const std::wstring& value, BootRecord* record) {
  // Only the first comma splits the value, so "1,2,3" gives the partition "2,3", which fails
  // IsDigits. The limit of six digits keeps each number below 1000000, inside uint32_t; for
  // example "0,2" gives disk 0 and partition 2.
  const size_t comma = value.find(L',');
  if (comma == std::wstring::npos) return false;
  const std::wstring disk = value.substr(0, comma), partition = value.substr(comma + 1);
  if (!IsDigits(disk) || !IsDigits(partition) || disk.size() > 6 || partition.size() > 6) return false;
  record->efiReplaced = true;
  record->efiDisk = static_cast<uint32_t>(std::wcstoul(disk.c_str(), nullptr, 10));
  record->efiPartition = static_cast<uint32_t>(std::wcstoul(partition.c_str(), nullptr, 10));
  return true;
}

// One line of either version; false for one that is not understood.
bool ParseLine(const std::wstring& name, const std::wstring& value, bool earlier, BootRecord* record) {
  // Each field is set before its value is checked; a false answer drops the whole record, because
  // ReadRecordFile resets it.
  if (name == L"targets") {
    record->targets = value;
    return IsLetters(value);
  }
  // In the earlier layout "entry" is not a known line: it reaches the earlier branch below and
  // fails there, since it is not "efi".
  if (name == L"entry" && !earlier) {
    record->entryMade = true;
    return value == L"1";
  }
  if (name == L"default") {
    record->previousDefault = value;
    return true;
  }
  if (name == L"timeout") {
    record->timeoutKnown = true;
    record->previousTimeout = value;
    return value.empty() || IsDigits(value);
  }
  if (name == L"ramdisk") {
    record->ramdiskKnown = true;
    record->ramdiskExisted = value == L"1";
    return value == L"0" || value == L"1";
  }
  // The element name is what follows "ramdisk.", and the elements stay in the order they were
  // written; a bare "ramdisk." is refused.
  if (name.compare(0, 8, L"ramdisk.") == 0 && name.size() > 8) {
    record->ramdiskElements.emplace_back(name.substr(8), value);
    return true;
  }
  if (earlier) {
    // "efi=disk,partition,kept": the kept original lay in the tool folder.
    if (name != L"efi") return false;
    // For "efi=0,2,1" the last comma gives the kept flag "1" and the rest, "0,2", goes to
    // ParseEfi. The "?" is replaced by the tool folder's path once the whole text has parsed.
    const size_t last = value.find_last_of(L',');
    if (last == std::wstring::npos || !ParseEfi(value.substr(0, last), record)) return false;
    const std::wstring kept = value.substr(last + 1);
    if (kept == L"1") record->efiKeptPath = L"?";  // filled in by the reader
    return kept == L"0" || kept == L"1";
  }
  if (name == L"efi") return ParseEfi(value, record);
  if (name == L"efi.placed") {
    const std::string digest = WideToAnsi(value);
    record->efiPlaced.push_back(digest);
    return IsMd5Hex(digest);
  }
  if (name == L"efi.kept") {
    record->efiKeptPath = value;
    // Requires a path that begins with a drive letter, for example "C:\x".
    return value.size() > 3 && value[1] == L':' && value[2] == L'\\';
  }
  if (name == L"efi.keptdigest") {
    // Empty: the kept file could not be read when an earlier version's
    // record was taken up; it is then never put back unchecked.
    record->efiKeptDigest = WideToAnsi(value);
    return value.empty() || IsMd5Hex(record->efiKeptDigest);
  }
  return false;
}

}  // namespace

// An empty record has nothing to undo, and WriteBootRecord then deletes the record files instead
// of writing them.
bool BootRecord::Empty() const { return targets.empty() && !HoldsBootManager() && !efiReplaced; }

bool BootRecord::HoldsBootManager() const {
  return entryMade || !previousDefault.empty() || timeoutKnown || ramdiskKnown;
}

// Leaves entryMade, the targets and the EFI fields as they are.
void BootRecord::ForgetBootManager() {
  previousDefault.clear();
  timeoutKnown = false;
  previousTimeout.clear();
  ramdiskKnown = false;
  ramdiskExisted = false;
  ramdiskElements.clear();
}

void BootRecord::ForgetEfi() {
  efiReplaced = false;
  efiDisk = efiPartition = 0;
  efiPlaced.clear();
  efiKeptPath.clear();
  efiKeptDigest.clear();
}

void BootRecord::AddTarget(wchar_t letter) {
  // Upper-casing first makes 'd' and 'D' one target, added only once, and keeps the targets line
  // within IsLetters.
  const wchar_t target = letter >= L'a' && letter <= L'z' ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
  if (targets.find(target) == std::wstring::npos) targets += target;
}

std::wstring BootRecordFolder(wchar_t systemLetter) { return std::wstring(1, systemLetter) + L":\\" + kFolder; }
std::wstring BootRecordPath(wchar_t systemLetter) { return BootRecordFolder(systemLetter) + L"\\" + kRecordName; }
std::wstring KeptBootManagerFile(wchar_t systemLetter) { return BootRecordFolder(systemLetter) + L"\\" + kKeptName; }
std::wstring ToolFolderRecordPath(const std::wstring& toolFolder) { return toolFolder + L"\\" + kRecordName; }

std::string FormatBootRecord(const BootRecord& record) {
  std::wstring text;
  const auto line = [&text](const std::wstring& name, const std::wstring& value) {
    text += name + L"=" + value + L"\r\n";
  };
  // The ramdisk elements are written only under "ramdisk", and "efi.placed" and "efi.kept" lines
  // only under "efi", the order the parser needs. "efi.keptdigest" is written even when it is
  // empty.
  if (!record.targets.empty()) line(L"targets", record.targets);
  if (record.entryMade) line(L"entry", L"1");
  if (!record.previousDefault.empty()) line(L"default", record.previousDefault);
  if (record.timeoutKnown) line(L"timeout", record.previousTimeout);
  if (record.ramdiskKnown) {
    line(L"ramdisk", record.ramdiskExisted ? L"1" : L"0");
    for (const auto& e : record.ramdiskElements) line(L"ramdisk." + e.first, e.second);
  }
  if (record.efiReplaced) {
    line(L"efi", std::to_wstring(record.efiDisk) + L"," + std::to_wstring(record.efiPartition));
    for (const std::string& digest : record.efiPlaced) line(L"efi.placed", AnsiToWide(digest));
    if (!record.efiKeptPath.empty()) {
      line(L"efi.kept", record.efiKeptPath);
      line(L"efi.keptdigest", AnsiToWide(record.efiKeptDigest));
    }
  }
  const std::string bytes = WideToAnsi(text);
  // An empty conversion of non-empty text means the text did not convert; the empty answer makes
  // WriteBootRecord fail rather than write a partial record.
  if (bytes.empty() && !text.empty()) return std::string();
  return std::string(kFirstLine) + "\r\n" + bytes;
}

bool ParseBootRecord(const std::string& text, BootRecord* record, const std::wstring& toolFolder) {
  *record = BootRecord();
  // A non-empty tool folder selects the earlier layout: there is no first line and no digests, and
  // an "efi" line carries the kept flag.
  const bool earlier = !toolFolder.empty();
  std::vector<std::string> lines = SplitLines(text);
  if (!earlier) {
    if (lines.empty() || lines[0] != kFirstLine) return false;
    lines.erase(lines.begin());
  }
  for (const std::string& bytes : lines) {
    if (bytes.empty()) continue;
    const std::wstring line = AnsiToWide(bytes);
    const size_t cut = line.find(L'=');
    // A line without '=' or starting with '=' rejects the whole text.
    if (line.empty() || cut == std::wstring::npos || cut == 0) return false;
    if (!ParseLine(line.substr(0, cut), line.substr(cut + 1), earlier, record)) return false;
  }
  if (earlier) {
    // An earlier version wrote its record before it made the entry.
    record->entryMade = true;
    if (record->efiKeptPath == L"?") record->efiKeptPath = toolFolder + L"\\" + kKeptName;
  } else if (!record->efiReplaced && (!record->efiPlaced.empty() || !record->efiKeptPath.empty())) {
    return false;
  }
  return true;
}

namespace {

BootRecordState ReadRecordFile(const std::wstring& path, const std::wstring& toolFolder, BootRecord* record) {
  *record = BootRecord();
  // A missing file is kNone, while a present but unusable one is kUntrusted; the bytes read are
  // checked against the limit again after reading.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return BootRecordState::kNone;
  const int64_t size = SizeOfFile(path);
  std::string bytes;
  if (size < 0 || size > kBootRecordLimit || !ReadWholeFile(path, bytes) ||
      static_cast<int64_t>(bytes.size()) > kBootRecordLimit || !ParseBootRecord(bytes, record, toolFolder)) {
    *record = BootRecord();
    return BootRecordState::kUntrusted;
  }
  return BootRecordState::kRead;
}

}  // namespace

BootRecordState ReadBootRecord(wchar_t systemLetter, const std::wstring& toolFolder, BootRecord* record,
                               std::wstring* where) {
  *where = BootRecordPath(systemLetter);
  // An untrusted machine record is answered as it is, and the tool folder's record is read only
  // when the machine has none.
  const BootRecordState state = ReadRecordFile(*where, std::wstring(), record);
  if (state != BootRecordState::kNone) return state;
  *where = ToolFolderRecordPath(toolFolder);
  const BootRecordState earlier = ReadRecordFile(*where, toolFolder, record);
  if (earlier != BootRecordState::kRead) return earlier;
  // An earlier version judged the boot manager on the EFI partition by the
  // program's own file, and kept no digests: what that file is now stands
  // for what it placed, and the kept original is taken as it lies.
  if (record->efiReplaced) {
    std::string digest;
    // When the program's own file cannot be read, no digest is added.
    if (Md5OfFile(toolFolder + L"\\bootmgfw.efi", digest)) record->efiPlaced.push_back(digest);
    if (!record->efiKeptPath.empty() && !Md5OfFile(record->efiKeptPath, record->efiKeptDigest))
      record->efiKeptDigest.clear();
  }
  return earlier;
}

bool WriteBootRecord(wchar_t systemLetter, const std::wstring& toolFolder, const BootRecord& record) {
  const std::wstring folder = BootRecordFolder(systemLetter);
  const std::wstring path = BootRecordPath(systemLetter);
  const std::wstring earlier = ToolFolderRecordPath(toolFolder);
  // The answer is true only when both deletes succeed; the folder's removal is not part of it.
  if (record.Empty()) {
    const bool gone = DeleteFileAnyway(path) && DeleteFileAnyway(earlier);
    RemoveDirectoryW(folder.c_str());  // only when nothing else is left there
    return gone;
  }
  const std::string bytes = FormatBootRecord(record);
  if (bytes.empty()) return false;
  // The result of CreateDirectoryW is not checked, since an existing folder is fine; a folder that
  // truly cannot be made fails at ReplaceWholeFile.
  CreateDirectoryW(folder.c_str(), nullptr);
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
  if (!ReplaceWholeFile(path, bytes)) return false;
  // The earlier record is deleted only after the machine's record is written, so a failed write
  // still leaves one record to undo from.
  DeleteFileAnyway(earlier);
  return true;
}
