// Stand-ins for the USB maker's outside tools in the tests: Gdisk.exe,
// fbinst.exe, bootice.exe, 7z.exe, iso.dll, qemu.exe, format.exe,
// convert.exe and chkdsk.exe are all copies of this program, which acts by
// the name it was started under. They never touch a disk: they read and
// change the stick world (tools/fake_stick/stick_world.h) named by the
// environment variable VARDELO_STICK_WORLD, and each run appends its name,
// process id, show command, working folder and arguments to "fake_tool.log"
// beside the world file (the format of tools/fake_tool).
//
// Gdisk's listing (ours; the words the USB maker reads are "Model" with the
// size six words after it, "Usage" followed by the partitions as
// "<letter>: <place> <fs> <label> <size>.0 MB <use>%", and "Sectors" with
// the first partition's sector eight words after it) numbers the
// partitions by their place on the disk.
//
// 7z.exe and iso.dll keep archives and ISO images in the format of
// tools/fake_stick/fake_archive.h.
//
//   fake_stick --demo <state>   shows one window state for a picture:
//     iso, iso-confirm, iso-progress, iso-done, iso-error, bootice, bootice-saved
#include <windows.h>
#include <dbt.h>
#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "tools/fake_stick/fake_archive.h"
#include "tools/fake_stick/fake_stick.h"
#include "tools/fake_stick/stick_world.h"
#include "tools/fake_tool/fake_tool_log.h"

namespace fake_stick {

// Reads the world file's path from the environment. If the variable is unset, the zeroed buffer is
// left as it is and an empty path comes back.
std::wstring WorldPath() {
  wchar_t path[MAX_PATH] = {};
  GetEnvironmentVariableW(L"VARDELO_STICK_WORLD", path, MAX_PATH);
  return path;
}

std::wstring WorldFolder() {
  // Keeps the trailing backslash, so callers can append a file name directly. For example,
  // "C:\t\world.txt" gives "C:\t\". A path with no backslash gives an empty folder, because npos +
  // 1 wraps to 0.
  const std::wstring path = WorldPath();
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

void LogWindowEvent(const std::wstring& tool, const std::wstring& event) {
  // Takes the world lock so that copies of this program running at the same time append whole
  // lines to the log without mixing them.
  stick_world::Lock lock;
  fake_tool::WriteBytes(WorldFolder() + L"windows.log", fake_tool::ToCodePage(CP_UTF8, tool + L"\t" + event + L"\n"),
                        true);
}

namespace {

// The volumes a world shows: one per disk with a letter and a partition in
// entry 1, told apart by the letter and where that partition starts.
std::vector<std::pair<wchar_t, int64_t>> ShownVolumes(const stick_world::World& w) {
  // Each volume is a (letter, start) pair. If a letter stays the same but its shown partition now
  // starts elsewhere (for example E at 2048 before and E at 63 after), it counts as one volume
  // gone and another come.
  std::vector<std::pair<wchar_t, int64_t>> volumes;
  for (const stick_world::Disk& d : w.disks)
    if (d.letter && d.Shown()) volumes.emplace_back(d.letter, d.Shown()->start);
  return volumes;
}

std::vector<uint32_t> DiskNumbers(const stick_world::World& w) {
  // Vectors are compared in order, so adding, removing or renumbering any disk makes the two lists
  // differ.
  std::vector<uint32_t> numbers;
  for (const stick_world::Disk& d : w.disks) numbers.push_back(d.number);
  return numbers;
}

void SendVolumeNotice(HWND window, WPARAM event, wchar_t letter) {
  DEV_BROADCAST_VOLUME notice = {};
  notice.dbcv_size = sizeof notice;
  notice.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  // Each letter is one bit of the mask, with A as bit 0. For example, 'e' is upper-cased to 'E',
  // which gives bit 4, or 0x10.
  notice.dbcv_unitmask = 1u << (towupper(letter) - L'A');
  DWORD_PTR answer = 0;
  // Waits up to 30 seconds for the window to handle the notice. The window's answer and any
  // timeout are not looked at.
  SendMessageTimeoutW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&notice), SMTO_NORMAL, 30000,
                      &answer);
}

}  // namespace

void AnnounceVolumes(const stick_world::World& before, const stick_world::World& after) {
  // The notify window is stored in the world as an integer. Zero means no window is listening, so
  // nothing is sent.
  const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(after.notify));
  if (!window) return;
  const auto was = ShownVolumes(before), now = ShownVolumes(after);
  // Sent in this order: removals, then a device-node change, then arrivals. A moved partition's
  // letter is therefore first reported gone, then back.
  for (const auto& v : was)
    if (std::find(now.begin(), now.end(), v) == now.end()) SendVolumeNotice(window, DBT_DEVICEREMOVECOMPLETE, v.first);
  // A disk that went or came changes the device nodes, with a volume or without one.
  if (DiskNumbers(before) != DiskNumbers(after)) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_NORMAL, 30000, &answer);
  }
  for (const auto& v : now)
    if (std::find(was.begin(), was.end(), v) == was.end()) SendVolumeNotice(window, DBT_DEVICEARRIVAL, v.first);
}

}  // namespace fake_stick

namespace {

using stick_world::Disk;
using stick_world::Partition;
using stick_world::World;

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::vector<std::wstring> Words(const std::wstring& args) {
  std::vector<std::wstring> words;
  // Empty arguments give no words, without calling the parser on an empty line.
  if (args.empty()) return words;
  int n = 0;
  // A dummy program name "x" goes first because CommandLineToArgvW treats its first token as the
  // program path with its own quoting rules. That token is skipped by starting at index 1.
  LPWSTR* argv = CommandLineToArgvW((L"x " + args).c_str(), &n);
  for (int i = 1; argv && i < n; ++i) words.push_back(argv[i]);
  LocalFree(argv);
  return words;
}

void Print(const std::wstring& text) {
  // Console text is written as raw bytes in code page 936, not UTF-8, so the caller must decode
  // stdout with that page.
  const std::string bytes = fake_tool::ToCodePage(936, text);
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void DeleteTree(const std::wstring& folder, bool keepFolder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      // Attributes are reset first so that read-only or hidden files and folders can still be
      // deleted.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        DeleteTree(path, false);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // With keepFolder set, the folder is only emptied. This matters for a drive letter's folder,
  // which stands for a root that must stay.
  if (!keepFolder) RemoveDirectoryW(folder.c_str());
}

void MakeFolders(const std::wstring& path) {
  // Starts after a three-character drive root and creates every prefix that ends at a backslash,
  // plus the whole path. For example, "C:\a\b" makes "C:\a" and then "C:\a\b". Folders that
  // already exist make CreateDirectoryW fail, and that is ignored.
  for (size_t i = 3; i <= path.size(); ++i)
    if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

// Every file under `folder`, with paths relative to it.
void ListTree(const std::wstring& folder, const std::wstring& prefix, fake_archive::Entries* entries) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    // The prefix grows with each folder level and uses backslashes, as the archive format's paths
    // do.
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListTree(folder + L"\\" + name, prefix + name + L"\\", entries);
    else
      entries->emplace_back(prefix + name, fake_tool::ReadBytes(folder + L"\\" + name));
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

std::wstring Token(const std::wstring& text) {
  // Empty text becomes "-" and spaces become underscores, so each field is exactly one word. This
  // keeps the word counts the readers rely on, for example "Model V P capacity in MiB: N", where N
  // is six words after Model.
  std::wstring t = text.empty() ? L"-" : text;
  std::replace(t.begin(), t.end(), L' ', L'_');
  return t;
}

// ---- Gdisk ----

std::wstring GdiskListing(const Disk& d) {
  std::wstring out = L"Gdisk stand-in, disk " + std::to_wstring(d.gdisk) + L"\r\n";
  out += L"Model " + Token(d.vendor) + L" " + Token(d.product) + L" capacity in MiB: " + std::to_wstring(d.sizeMiB) +
         L"\r\n";
  out += L"Usage\r\n";
  std::vector<const Partition*> parts;
  for (const Partition& p : d.parts) parts.push_back(&p);
  // Partitions are sorted by starting sector, so the listing follows their order on the disk and
  // not their entry numbers.
  std::sort(parts.begin(), parts.end(), [](const Partition* a, const Partition* b) { return a->start < b->start; });
  for (const Partition* p : parts) {
    // Only entry 1 of a disk with a letter gets the "E: " prefix. Other rows get four spaces so
    // the columns line up.
    const std::wstring shown = p->entry == 1 && d.letter ? L" " + std::wstring(1, d.letter) + L": " : L"    ";
    out += shown + std::to_wstring(d.Place(*p)) + L" " + Token(p->fs) + L" " + Token(p->label) + L" " +
           std::to_wstring(p->sizeMiB) + L".0 MB 0%\r\n";
  }
  return out;
}

int Gdisk(const std::vector<std::wstring>& words) {
  if (words.empty()) return 1;
  // The first word is the Gdisk disk number. Text that is not a number gives 0.
  const int number = _wtoi(words[0].c_str());
  std::vector<std::wstring> sw;
  // Switches are lower-cased so that /DEL and /del both match. The raw words are kept separately
  // for the label's case.
  for (size_t i = 1; i < words.size(); ++i) sw.push_back(Lower(words[i]));
  auto has = [&sw](const wchar_t* s) { return std::find(sw.begin(), sw.end(), s) != sw.end(); };
  int result = 0;
  // Every action runs inside ChangeWorld, so wipes and new partitions are announced to the notify
  // window. An early return from the lambda still saves the world, unchanged.
  fake_stick::ChangeWorld([&](World& w) {
    Disk* d = w.FindGdisk(number);
    if (!d) {
      Print(L"Gdisk: there is no disk " + std::to_wstring(number) + L"\r\n");
      result = 2;
      return;
    }
    if (has(L"/lba")) {
      // The smallest start among the partitions, or 0 if there are none. In "Sectors total N first
      // partition starts at sector S", S is eight words after "Sectors".
      int64_t first = 0;
      for (const Partition& p : d->parts)
        if (first == 0 || p.start < first) first = p.start;
      Print(L"Gdisk stand-in, disk " + std::to_wstring(number) + L"\r\nSectors  total " +
            std::to_wstring(d->sizeMiB * stick_world::kSectorsPerMiB) + L"  first partition starts at sector " +
            std::to_wstring(first) + L"\r\n");
    } else if (has(L"/del")) {
      // A locked disk refuses the wipe with exit code 3, before any folder is touched.
      if (d->locked) {
        Print(L"Error: the disk is in use, volume NotLocked\r\n");
        result = 3;
        return;
      }
      // Partitions other than entry 1 have their own folders removed. The shown partition lives in
      // the letter's folder, which is emptied but kept.
      for (const Partition& p : d->parts)
        if (p.entry != 1) DeleteTree(d->PartFolder(p), false);
      if (d->letter) DeleteTree(d->folder, true);
      d->parts.clear();
      // A pending relettering applies once, at the wipe of that disk. Clearing reletterLetter
      // stops it from applying again.
      if (w.reletterLetter && w.reletterDisk == d->number) {
        d->letter = w.reletterLetter;
        d->folder = w.reletterFolder;
        w.reletterLetter = 0;
      }
      Print(L"All partitions deleted.\r\n");
    } else if (has(L"/cre")) {
      Partition p;
      // The default size leaves 1 MiB of the disk free. A later "/sz:" switch overrides it.
      int32_t size = d->sizeMiB - 1;
      for (const std::wstring& s : sw)
        if (s.compare(0, 4, L"/sz:") == 0) size = _wtoi(s.c_str() + 4);
      if (has(L"/end")) {
        // With /end, the partition ends where the first existing partition starts, or at the
        // disk's end. For a 100 MiB empty disk with /sz:10, the start is (100 − 10) ×
        // kSectorsPerMiB.
        int64_t end = d->sizeMiB * stick_world::kSectorsPerMiB;
        for (const Partition& q : d->parts) end = std::min(end, q.start);
        p.start = end - size * stick_world::kSectorsPerMiB;
      } else {
        p.start = 2048;
      }
      p.sizeMiB = size;
      p.fs = has(L"/ntfs") ? L"NTFS" : L"FAT32";
      // The label is matched lower-cased but copied from the original word, so it keeps its case.
      for (const std::wstring& s : words)
        if (Lower(s).compare(0, 3, L"/v:") == 0) p.label = s.substr(3);
      // Takes the lowest entry from 1 to 4 that no partition uses. If all four are taken, the loop
      // leaves entry at 5.
      for (p.entry = 1; p.entry <= 4; ++p.entry) {
        bool used = false;
        for (const Partition& q : d->parts) used = used || q.entry == p.entry;
        if (!used) break;
      }
      // A start below 1 means the requested size does not fit below the space used by /end. Either
      // that or no free entry is refused with code 4.
      if (p.start < 1 || p.entry > 4) {
        Print(L"Error: no room\r\n");
        result = 4;
        return;
      }
      d->parts.push_back(p);
      MakeFolders(d->PartFolder(p));
      // The new partition's folder is created and then emptied, so files left from an earlier
      // partition do not show up in it.
      DeleteTree(d->PartFolder(p), true);
      Print(L"Partition created.\r\n");
    } else {
      Print(GdiskListing(*d));
    }
  });
  return result;
}

// ---- fbinst ----

int Fbinst(const std::vector<std::wstring>& words) {
  if (words.size() < 2) return 1;
  unsigned number = 0;
  // The disk must be written as "(hdN)". Anything else returns 1 before the world is touched.
  if (swscanf(words[0].c_str(), L"(hd%u)", &number) != 1) return 1;
  int result = 0;
  fake_stick::ChangeWorld([&](World& w) {
    Disk* d = w.FindDisk(number);
    if (!d) {
      result = 2;
      return;
    }
    const std::wstring fb = d->FbFolder();
    if (words[1] == L"format") {
      // Format counts itself, forgets earlier files and archive, and empties the fbinst folder.
      ++d->fbFormats;
      d->fbFiles.clear();
      d->fbArchive.clear();
      MakeFolders(fb);
      DeleteTree(fb, true);
      if (words.size() >= 4 && words[2] == L"--archive") {
        const std::wstring archive = fake_tool::ResolvePath(words[3]);
        // Only the archive's file name is recorded. A copy of it goes into the fbinst folder, and
        // a failed copy is not reported.
        d->fbArchive = archive.substr(archive.find_last_of(L'\\') + 1);
        CopyFileW(archive.c_str(), (fb + L"\\" + d->fbArchive).c_str(), FALSE);
      }
    } else if (words[1] == L"add" && words.size() >= 4) {
      MakeFolders(fb);
      // words[2] is the name inside fbinst and words[3] is the source file. A failed copy returns
      // 3 and records nothing.
      if (!CopyFileW(fake_tool::ResolvePath(words[3]).c_str(), (fb + L"\\" + words[2]).c_str(), FALSE)) {
        result = 3;
        return;
      }
      d->fbFiles.push_back(words[2]);
    }
  });
  return result;
}

// ---- bootice ----

int Bootice(const std::vector<std::wstring>& words, const std::wstring& variant) {
  unsigned number = 0;
  int first = 0;
  std::wstring store;
  for (const std::wstring& w : words) {
    // Every word is tried against each pattern, and a later match overwrites an earlier one.
    swscanf(w.c_str(), L"/device=%u:0", &number);
    swscanf(w.c_str(), L"/firstpart=%d", &first);
    if (Lower(w).compare(0, 6, L"/file=") == 0) store = w.substr(6);
  }
  // A "/file=" store opens the BCD editor instead of switching partitions. The stick is the
  // lowest-numbered USB disk, or 0xFFFFFFFF when there is none or the world fails to load.
  if (!store.empty()) {
    uint32_t stick = 0xFFFFFFFF;
    stick_world::World w;
    if (stick_world::Load(fake_stick::WorldPath(), &w))
      for (const Disk& d : w.disks)
        if (d.usb) stick = std::min(stick, d.number);
    return fake_stick::RunBooticeWindow(fake_tool::ResolvePath(store), stick, variant, L"");
  }
  // Without "/firstpart=" of at least 1, nothing is changed and the result is 1.
  if (first < 1) return 1;
  fake_stick::ChangeWorld([&](World& w) {
    Disk* d = w.FindDisk(number);
    if (!d) return;
    Partition* now = nullptr;
    Partition* wanted = nullptr;
    for (Partition& p : d->parts) {
      if (p.entry == 1) now = &p;
      if (p.entry == first) wanted = &p;
    }
    // A missing disk or partition, or one that is already first, leaves the world as it is. The
    // result is still 0.
    if (!wanted || wanted == now) return;
    // The partition shown moves out of the letter's folder, the wanted one in.
    const std::wstring parked = d->folder + L".p" + std::to_wstring(now ? now->start : 0);
    if (Exists(d->folder)) MoveFileExW(d->folder.c_str(), parked.c_str(), MOVEFILE_REPLACE_EXISTING);
    MoveFileExW(d->PartFolder(*wanted).c_str(), d->folder.c_str(), MOVEFILE_REPLACE_EXISTING);
    // Makes sure the letter's folder exists even if no partition folder was moved into it.
    MakeFolders(d->folder);
    // The two entry numbers are swapped. For example, with firstpart=2, the old entry 1 becomes 2
    // and the wanted partition becomes 1.
    if (now) now->entry = wanted->entry;
    wanted->entry = 1;
  });
  return 0;
}

// ---- 7-Zip ----

// `cut`: each file is written only to half its size, as by a run that is
// ended halfway.
int SevenZip(const std::vector<std::wstring>& words, bool cut) {
  if (words.size() < 2) return 1;
  const std::wstring command = words[0];
  std::wstring archive, out = fake_tool::ResolvePath(L"."), only;
  bool skipExisting = false;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::wstring& w = words[i];
    // The first word that is not a switch is the archive, and a second one names a single item.
    // "-o" gives the output folder, and other switches are ignored.
    if (w.compare(0, 2, L"-o") == 0)
      out = w.substr(2);
    else if (w == L"-aos")
      skipExisting = true;
    else if (w[0] == L'-')
      continue;
    else if (archive.empty())
      archive = fake_tool::ResolvePath(w);
    else
      only = w;
  }
  fake_archive::Entries entries;
  // A file that is not an archive falls back to the world's ISO contents with the same file name,
  // but only if the file exists. Each matching ISO record adds one entry.
  if (!fake_archive::Read(archive, &entries)) {
    stick_world::World w;
    stick_world::Load(fake_stick::WorldPath(), &w);
    const std::wstring fileName = archive.substr(archive.find_last_of(L'\\') + 1);
    for (const World::IsoContent& iso : w.isos)
      if (Exists(archive) && _wcsicmp(iso.fileName.c_str(), fileName.c_str()) == 0)
        entries.emplace_back(iso.path, fake_tool::ToCodePage(CP_UTF8, iso.text));
    if (entries.empty()) {
      Print(L"ERROR: " + archive + L"\r\nCan not open the file as archive\r\n");
      return 2;
    }
  }
  // A drive root emptied with rd has lost its folder; the real drive keeps
  // its root.
  if (out.size() >= 2 && out[1] == L':' && !Exists(out.substr(0, 2) + L"\\")) {
    stick_world::World w;
    if (stick_world::Load(fake_stick::WorldPath(), &w))
      if (Disk* d = w.FindLetter(out[0])) MakeFolders(d->folder);
  }
  if (command == L"l") {
    // The technical listing (-slt): the archive, then one block per item.
    std::wstring text = L"\r\nListing archive: " + archive + L"\r\n\r\n--\r\nPath = " + archive +
                        L"\r\nType = Iso\r\n\r\n----------\r\n";
    for (const auto& e : entries)
      if (only.empty() || _wcsicmp(e.first.c_str(), only.c_str()) == 0)
        text += L"Path = " + e.first + L"\r\nFolder = -\r\nSize = " + std::to_wstring(e.second.size()) +
                L"\r\nPacked Size = " + std::to_wstring(e.second.size()) + L"\r\n\r\n";
    Print(text);
    return 0;
  }
  // The output path is resolved only for extraction, and trailing backslashes are dropped so
  // joined paths have a single separator.
  out = fake_tool::ResolvePath(out);
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  for (const auto& e : entries) {
    if (!only.empty() && _wcsicmp(e.first.c_str(), only.c_str()) != 0) continue;
    std::wstring name = e.first;
    // "e" drops the folders and keeps only the file name. Other commands keep the archive's folder
    // paths.
    if (command == L"e") name = name.substr(name.find_last_of(L'\\') + 1);
    const std::wstring target = out + L"\\" + name;
    if (skipExisting && Exists(target)) continue;
    MakeFolders(target.substr(0, target.find_last_of(L'\\')));
    // A cut run writes half of each file, rounded down, so 11 bytes become 5. It skips the success
    // line.
    fake_tool::WriteBytes(target, cut ? e.second.substr(0, e.second.size() / 2) : e.second, false);
  }
  if (cut) return 0;
  Print(L"Everything is Ok\r\n");
  return 0;
}

// ---- the ISO tool ----

int IsoTool(const std::vector<std::wstring>& words, const std::wstring& variant) {
  std::wstring in, files, ini;
  bool writeUsb = false;
  for (size_t i = 0; i < words.size(); ++i) {
    // Options are read in pairs. An option missing its value at the end of the words is ignored.
    if (words[i] == L"-in" && i + 1 < words.size()) in = fake_tool::ResolvePath(words[++i]);
    else if (words[i] == L"-f" && i + 1 < words.size()) files = words[++i];
    else if (words[i] == L"-ini" && i + 1 < words.size()) ini = fake_tool::ResolvePath(words[++i]);
    else if (words[i] == L"-writeusb") writeUsb = true;
  }
  // -writeusb opens the write dialog on the given settings file and ignores the other options.
  if (writeUsb) return fake_stick::RunIsoToolWindow(ini, variant, L"");
  if (in.empty() || files.empty()) return 1;
  fake_archive::Entries entries;
  // Read clears the entries first, so a missing or unreadable image leads to a new image built
  // only from the folder.
  fake_archive::Read(in, &entries);
  std::wstring folder = files;
  // A trailing "\*" is stripped, so "C:\f\*" lists "C:\f".
  if (folder.size() >= 2 && folder.compare(folder.size() - 2, 2, L"\\*") == 0) folder.resize(folder.size() - 2);
  fake_archive::Entries added;
  ListTree(fake_tool::ResolvePath(folder), L"", &added);
  for (const auto& a : added) {
    bool replaced = false;
    // Files already in the image are replaced, matched without regard to case. New ones are
    // appended.
    for (auto& e : entries)
      if (_wcsicmp(e.first.c_str(), a.first.c_str()) == 0) {
        e.second = a.second;
        replaced = true;
      }
    if (!replaced) entries.push_back(a);
  }
  return fake_archive::Write(in, entries) ? 0 : 2;
}

// ---- format, convert, chkdsk ----

int FileSystemTool(const std::wstring& name, const std::vector<std::wstring>& words) {
  // The first word must be a drive such as "E:". Otherwise the result is 1.
  if (words.empty() || words[0].size() < 2 || words[0][1] != L':') return 1;
  if (name == L"chkdsk") {
    Print(L"Windows has checked the file system and found no problems.\r\n");
    return 0;
  }
  fake_stick::ChangeWorld([&](World& w) {
    Disk* d = w.FindLetter(words[0][0]);
    if (!d) return;
    // format and convert both mark the shown partition as NTFS. Only format also empties its
    // folder.
    for (Partition& p : d->parts)
      if (p.entry == 1) p.fs = L"NTFS";
    if (name == L"format") DeleteTree(d->folder, true);
  });
  return 0;
}

// The disk of the world's "putin" is pulled out, then another stick of its model is put in on its
// number and letter, each change told as Windows tells it.
void PutInAnotherStick() {
  Disk pulled;
  bool found = false;
  // Two separate ChangeWorld calls mean the removal is announced before the new stick arrives.
  fake_stick::ChangeWorld([&](World& w) {
    if (Disk* d = w.FindDisk(w.putinDisk)) {
      pulled = *d;
      found = true;
      w.Pull(w.putinDisk);
    }
  });
  if (!found) return;
  fake_stick::ChangeWorld([&](World& w) {
    Disk d = pulled;
    for (Disk& x : w.disks)
      if (x.gdisk >= d.gdisk) ++x.gdisk;
    d.parts.clear();
    d.fbFormats = 0;
    d.fbArchive.clear();
    d.fbFiles.clear();
    MakeFolders(d.folder);
    DeleteTree(d.folder, true);
    // With no label set, the new stick is blank. Otherwise it gets one partition of its size minus
    // 1 MiB, holding one file with the world's text.
    if (!w.putinLabel.empty()) {
      Partition p;
      p.sizeMiB = d.sizeMiB - 1;
      p.label = w.putinLabel;
      d.parts.push_back(p);
      fake_tool::WriteBytes(d.folder + L"\\" + w.putinFile, fake_tool::ToCodePage(CP_UTF8, w.putinText), false);
    }
    w.disks.push_back(d);
    // Disks are kept sorted by number after the new one is added.
    std::sort(w.disks.begin(), w.disks.end(), [](const Disk& a, const Disk& b) { return a.number < b.number; });
  });
}

}  // namespace

void fake_stick::WriteIsoToStick(wchar_t letter, const std::wstring& iso) {
  ChangeWorld([&](World& w) {
    Disk* d = w.FindLetter(letter);
    if (!d) return;
    // Other partitions' folders are removed before the list is cleared, leaving one FAT32 entry 1
    // at sector 63.
    for (const Partition& p : d->parts)
      if (p.entry != 1) DeleteTree(d->PartFolder(p), false);
    d->parts.clear();
    Partition p;
    p.start = 63;
    p.sizeMiB = d->sizeMiB - 1;
    p.fs = L"FAT32";
    p.entry = 1;
    d->parts.push_back(p);
    MakeFolders(d->folder);
    DeleteTree(d->folder, true);
    fake_archive::Entries entries;
    // An image that cannot be read leaves the stick's folder empty.
    fake_archive::Read(iso, &entries);
    for (const auto& e : entries) {
      const std::wstring target = d->folder + L"\\" + e.first;
      MakeFolders(target.substr(0, target.find_last_of(L'\\')));
      fake_tool::WriteBytes(target, e.second, false);
    }
  });
}

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"--demo") {
    const std::wstring state = argv[2];
    // A state beginning with "iso" opens the ISO dialog. Any other state opens bootice on disk 2.
    if (state.compare(0, 3, L"iso") == 0) return fake_stick::RunIsoToolWindow(L"", L"normal", state);
    return fake_stick::RunBooticeWindow(L"", 2, L"normal", state);
  }
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring name = self;
  // The tool is chosen by the lower-cased file name without its extension, so "Gdisk.exe" gives
  // "gdisk".
  name = Lower(name.substr(name.find_last_of(L'\\') + 1));
  const std::wstring base = name.substr(0, name.find_last_of(L'.'));
  const std::wstring args = fake_tool::ArgumentsAfterProgramName();

  // Record the run and meet the world's faults.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  // -1 means the caller gave no show command.
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  // The logged name keeps its original case, unlike base.
  const std::wstring original = std::wstring(self).substr(std::wstring(self).find_last_of(L'\\') + 1);
  bool cancel = false, hang = false, cutExtract = false, putIn = false;
  std::wstring event, isoVariant, booticeVariant;
  World beforePull, afterPull;
  {
    stick_world::Lock lock;
    World w;
    stick_world::Load(fake_stick::WorldPath(), &w);
    beforePull = w;
    // The run counter goes up under the lock. Each scripted fault fires when its run number equals
    // the counter.
    ++w.runs;
    if (w.swapAt == w.runs)
      if (Disk* d = w.FindDisk(w.swapDisk)) d->serial = w.swapSerial;
    if (w.pullAt == w.runs) w.Pull(w.pullDisk);
    // "After wipe" puts the new stick in after any gdisk run whose arguments contain /del, in any
    // case.
    putIn = w.putinAt == w.runs ||
            (w.putinAt == World::kAfterWipe && base == L"gdisk" && Lower(args).find(L"/del") != std::wstring::npos);
    afterPull = w;
    cancel = w.cancelAt == w.runs;
    hang = w.hangAt == w.runs;
    cutExtract = w.cutExtract;
    event = w.event;
    isoVariant = w.isoTool;
    booticeVariant = w.bootice;
    // Saved before the lock is released, which must happen before the tool code runs because that
    // code takes the lock again through ChangeWorld.
    stick_world::Save(fake_stick::WorldPath(), w);
    const std::wstring record = fake_tool::Escape(original) + L"\t" + std::to_wstring(GetCurrentProcessId()) + L"\t" +
                                std::to_wstring(show) + L"\t" + fake_tool::Escape(cwd) + L"\t" +
                                fake_tool::Escape(args) + L"\n";
    fake_tool::WriteBytes(fake_stick::WorldFolder() + L"fake_tool.log", fake_tool::ToCodePage(CP_UTF8, record), true);
  }
  // Volumes pulled by a scripted fault are announced only after the lock is released.
  fake_stick::AnnounceVolumes(beforePull, afterPull);
  const std::vector<std::wstring> words = Words(args);
  // A 7-Zip extraction cut halfway: half of the file is written when the job
  // is cancelled.
  if (cutExtract && base == L"7z" && !words.empty() && words[0] == L"e") {
    SevenZip(words, true);
    cancel = true;
  }
  // A build of the boot ISO ("-silent") cancelled before the ISO tool has
  // added anything to the image.
  if (isoVariant == L"cancel-build" && base == L"iso" &&
      std::find(words.begin(), words.end(), L"-silent") != words.end())
    cancel = true;
  if (cancel) {
    // The world's named event is signalled so the caller sees the cancel. This process then stays
    // alive for a minute. A missing event is skipped.
    HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str());
    if (e) {
      SetEvent(e);
      CloseHandle(e);
    }
    Sleep(60000);
    return 0;
  }
  // A scripted hang never returns.
  if (hang) Sleep(INFINITE);

  int result = 0;
  if (base == L"gdisk") result = Gdisk(words);
  else if (base == L"fbinst") result = Fbinst(words);
  else if (base == L"bootice") result = Bootice(words, booticeVariant);
  else if (base == L"7z") result = SevenZip(words, false);
  else if (base == L"iso") result = IsoTool(words, isoVariant);
  else if (base == L"format" || base == L"convert" || base == L"chkdsk") result = FileSystemTool(base, words);
  else if (base == L"qemu") Sleep(3000);
  // The stick is swapped after the tool has finished, so a wipe completes before the new stick
  // appears.
  if (putIn) PutInAnotherStick();
  return result;
}
