// A fresh program folder for one test of the stick jobs: the driver
// (stick_driver.exe) with the fake tools in "tool", "simu" and a folder put
// first on the PATH, small archives in the fake format as the boot files, a
// WinPE ISO in "PE", and a stick world whose sticks sit on the letters that
// the "stick_letters" fixture links to scratch folders (E:, F:, G:).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_tool.h"
#include "tests/support/temp_folder.h"
#include "tools/fake_stick/fake_archive.h"
#include "tools/fake_stick/stick_world.h"

// The scratch folder behind a stick letter (its C: path).
inline std::wstring StickFolder(wchar_t letter) {
  return std::wstring(L"C:\\vardelo-sticks\\") + static_cast<wchar_t>(towlower(letter));
}

// The tool run that wiped a disk (Gdisk /del), or the end.
inline std::vector<FakeToolCall>::const_iterator FindWipe(const std::vector<FakeToolCall>& calls) {
  for (auto k = calls.begin(); k != calls.end(); ++k)
    if (k->name == L"Gdisk.exe" && k->args.find(L"/del") != std::wstring::npos) return k;
  return calls.end();
}

// What one driver run left.
struct StickJobRun {
  long result = -999;       // the job's result; -999 when none was printed
  std::string output;       // everything it printed (code page 936)
  DWORD elapsedMs = 0;
  bool ended = false;       // it ended within the bound
};

class StickRig {
 public:
  // The rig's folder lies under `parent` (the temp folder when empty).
  explicit StickRig(const std::wstring& parent = std::wstring()) : root_(parent), tools_(root_.path()) {
    program_ = root_ / L"prog";
    for (const wchar_t* f : {L"", L"\\tool", L"\\simu", L"\\PE", L"\\path"})
      CreateDirectoryW((program_ + f).c_str(), nullptr);
    const std::wstring bin = BinFolder();
    CopyFileW((bin + L"stick_driver.exe").c_str(), (program_ + L"\\stick_driver.exe").c_str(), FALSE);
    for (const wchar_t* tool : {L"Gdisk.exe", L"fbinst.exe", L"bootice.exe", L"7z.exe", L"iso.dll"})
      Install(L"tool\\" + std::wstring(tool));
    CopyFileW((bin + L"fake_bcdedit.exe").c_str(), (program_ + L"\\tool\\bcdedit.dll").c_str(), FALSE);
    Install(L"simu\\qemu.exe");
    for (const wchar_t* tool : {L"format.exe", L"convert.exe", L"chkdsk.exe"}) Install(L"path\\" + std::wstring(tool));
    fake_archive::Write(program_ + L"\\tool\\Udata.bak",
                        {{L"boot\\BCD", BiosStore()}, {L"efi\\microsoft\\boot\\BCD", EfiStore()},
                         {L"boot\\boot.sdi", "sdi"}});
    fake_archive::Write(program_ + L"\\tool\\Uiso.bak", {{L"bootmgr", "bootmgr"}, {L"efi\\boot\\bootx64.efi", "efi"}});
    fake_tool::WriteBytes(program_ + L"\\tool\\注意事项.txt", "notes", false);
    fake_tool::WriteBytes(program_ + L"\\PE\\data.Ty", "data archive", false);
    fake_archive::Write(PeIso(), {{L"RORE\\RORE64.WIM", "the WinPE image"}, {L"RORE\\other.txt", "x"}});
    for (wchar_t letter : {L'E', L'F', L'G'}) ClearStick(letter);

    world_.disks.push_back(SystemDisk());
    world_.disks.push_back(Stick(2, L'E', 7600));
  }
  ~StickRig() {
    for (wchar_t letter : {L'E', L'F', L'G'}) ClearStick(letter);
  }

  // A stick of `sizeMiB` on `letter`, Gdisk's number disk + 1, with one
  // FAT32 partition from sector 2048.
  static stick_world::Disk Stick(uint32_t number, wchar_t letter, int32_t sizeMiB) {
    stick_world::Disk d;
    d.number = number;
    d.gdisk = static_cast<int>(number) + 1;
    d.vendor = L"Kingston";
    d.product = L"DataTraveler";
    d.serial = L"AA" + std::to_wstring(number);
    d.sizeMiB = sizeMiB;
    d.letter = letter;
    d.folder = StickFolder(letter);
    stick_world::Partition p;
    p.sizeMiB = sizeMiB - 1;
    p.label = L"KINGSTON";
    d.parts.push_back(p);
    return d;
  }
  static stick_world::Disk SystemDisk() {
    stick_world::Disk d;
    d.number = 0;
    d.usb = false;
    d.removable = false;
    d.gdisk = 1;
    d.vendor = L"WDC";
    d.product = L"WD5000AAKX";
    d.serial = L"WD-1";
    d.sizeMiB = 476940;
    d.letter = L'C';
    stick_world::Partition p;
    p.sizeMiB = 476939;
    p.fs = L"NTFS";
    d.parts.push_back(p);
    return d;
  }

  stick_world::World& world() { return world_; }
  stick_world::Disk& disk(uint32_t number) { return *world_.FindDisk(number); }
  const std::wstring& program() const { return program_; }
  std::wstring Tool(const std::wstring& name) const { return program_ + L"\\tool\\" + name; }
  std::wstring PeIso() const { return program_ + L"\\PE\\x64pe.iso"; }
  std::wstring WorldPath() const { return root_ / L"world.txt"; }

  // The world as the tools left it.
  stick_world::World Now() const {
    stick_world::World w;
    stick_world::Load(WorldPath(), &w);
    return w;
  }
  std::vector<FakeToolCall> Calls() const { return tools_.Calls(); }
  std::string WindowEvents() const { return fake_tool::ReadBytes(root_ / L"windows.log"); }

  // Writes the world as described now (the fake tools and the fake machine read it).
  void SaveWorld() const { stick_world::Save(WorldPath(), world_); }

  // Writes the world and runs one job in the driver, bounded by `boundMs`.
  StickJobRun Run(const std::wstring& job, wchar_t letter, const std::wstring& options = L"", DWORD boundMs = 120000) {
    SaveWorld();
    const std::wstring outPath = root_ / L"driver.out";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"" + program_ + L"\\" + driverName_ + L"\" \"" + WorldPath() + L"\" " + job + L" " +
                           std::wstring(1, letter) + L" --pe \"" + PeIso() + L"\" " + options;
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    const std::wstring env = Environment();
    PROCESS_INFORMATION pi = {};
    StickJobRun run;
    const DWORD start = GetTickCount();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        const_cast<wchar_t*>(env.c_str()), program_.c_str(), &si, &pi)) {
      CloseHandle(out);
      ADD_FAILURE() << "the driver did not start";
      return run;
    }
    CloseHandle(out);
    run.ended = WaitForSingleObject(pi.hProcess, boundMs) == WAIT_OBJECT_0;
    run.elapsedMs = GetTickCount() - start;
    if (!run.ended) TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    run.output = fake_tool::ReadBytes(outPath);
    const size_t at = run.output.rfind("result ");
    if (at != std::string::npos) run.result = std::strtol(run.output.c_str() + at + 7, nullptr, 10);
    return run;
  }

  // An environment block for a program run over the world: this one's, with
  // the world named and the fakes of format, convert and chkdsk first on the
  // PATH.
  std::wstring Environment() const {
    std::wstring env;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring entry = p;
      if (_wcsnicmp(entry.c_str(), L"PATH=", 5) == 0) entry = L"PATH=" + program_ + L"\\path;" + entry.substr(5);
      if (_wcsnicmp(entry.c_str(), L"VARDELO_STICK_WORLD=", 20) == 0) continue;
      env += entry;
      env.push_back(0);
    }
    FreeEnvironmentStringsW(block);
    env += L"VARDELO_STICK_WORLD=" + WorldPath();
    env.push_back(0);
    env.push_back(0);
    return env;
  }

  // Runs the driver under another name (e.g. one Wine treats as XP's).
  void UseDriverName(const std::wstring& name) {
    CopyFileW((program_ + L"\\stick_driver.exe").c_str(), (program_ + L"\\" + name).c_str(), FALSE);
    driverName_ = name;
  }

  // Empties a stick letter's scratch folder and its parked partitions.
  static void ClearStick(wchar_t letter) {
    const std::wstring folder = StickFolder(letter);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        const std::wstring path = std::wstring(L"C:\\vardelo-sticks\\") + name;
        if (path != folder && path.compare(0, folder.size() + 1, folder + L".") != 0) continue;
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    CreateDirectoryW(folder.c_str(), nullptr);
  }

 private:
  static std::wstring BinFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1);
  }
  void Install(const std::wstring& relative) {
    CopyFileW((BinFolder() + L"fake_stick.exe").c_str(), (program_ + L"\\" + relative).c_str(), FALSE);
  }
  static std::string BiosStore() {
    return "object {bootmgr} bootmgr\ntimeout 30\nobject {E2F00EF7-AF5F-48D4-99A2-7B1C6F57E63D} osloader\n"
           "description WinPE\n";
  }
  static std::string EfiStore() {
    return "object {bootmgr} bootmgr\ntimeout 30\nobject {2b27e930-f7ab-11df-aeb8-c641fe7f0057} osloader\n"
           "description WinPE\n";
  }

  TempFolder root_;
  FakeTools tools_;
  std::wstring program_;
  std::wstring driverName_ = L"stick_driver.exe";
  stick_world::World world_;
};
