// The next start into WinPE: the image to install is found (a ghost image as
// it is, or the largest image inside an ISO), the WinPE boot files go to the
// system drive, a boot entry that starts the WinPE WIM from a RAM disk is made
// the default (bcdedit on Vista and later, with the EFI boot manager on GPT;
// boot.ini and bootsect on XP), a support entry is added, and the image path is
// left for the WinPE side (ghostPe.In, engine/pe_files.h).
//
// Every step answers true or false; outside tools' exit codes are not read,
// success is judged from what they leave on disk. Each value that reaches a
// command line goes through FormatCommandLine; a refused value fails its step
// and no tool runs. File attributes, deletes, moves and copies are made with
// the Win32 calls, never through cmd.exe.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/seven_zip.h"

// The image-path state, shared with the USB maker. Written by InitImagePaths
// (and g_szPeLabel by the USB maker); no lock: the install and the USB make
// never run at the same time.
constexpr size_t kImagePathChars = 260;
extern wchar_t g_szPeIsoPath[kImagePathChars];  // the WinPE ISO; empty until InitImagePaths
extern wchar_t g_szWimPath[kImagePathChars];    // the ISO's folder + g_szWimName
extern wchar_t g_szWimName[kImagePathChars];    // "RORE64.WIM"
extern wchar_t g_szWimInIso[kImagePathChars];   // "RORE\\RORE64.WIM"
extern wchar_t g_szPeLabel[kImagePathChars];    // the WinPE entry's title, "Relm-10PE-1.0"

// The BCD ids of the WinPE entry and of the support entry.
extern const wchar_t kPeEntryId[];
extern const wchar_t kSupportEntryId[];
// The support entry's title (one word: it follows /d unquoted).
extern const wchar_t kSupportEntryTitle[];

// Runs one outside tool and waits for it: file, parameters, working folder
// (empty for none), and where its exit code goes (may be null). Answers as
// RunProcess with wait does.
using BootToolRunner = std::function<int(const std::wstring& file, const std::wstring& parameters,
                                         const std::wstring& folder, DWORD* exitCode)>;

// Where the preparation and the WinPE-side writers find what they need. An
// empty field takes its default: the program's folder and the report key
// and statistics address of CGlobalParam, and RunProcess.
struct BootPrepSettings {
  std::wstring programFolder;  // without a trailing backslash
  std::string reportKey;
  std::wstring statsUrl;
  BootToolRunner runner;
};
// Puts `settings` in place for the following calls (tests, and a program
// that lives elsewhere); BootPrepSettings() brings the defaults back.
void SetBootPrepSettings(const BootPrepSettings& settings);
// The settings in force, defaults filled in.
BootPrepSettings CurrentBootPrepSettings();

// Sets the WinPE ISO path and the WIM path beside it. False for a null or
// too long path.
bool InitImagePaths(const wchar_t* peIsoPath);

// The whole preparation for an install onto `targetLetter` of `imagePath`;
// the image inside an ISO goes to `extractedImagePath` (empty: tool\ghost.gho).
// Refused when the target is no partition of a local fixed disk with media
// (looked at first and again right before the first change), or the image
// to install is missing or would lie on the target's partition. Before each
// change it writes what the undo needs to the machine's boot record
// (engine/boot_record.h); over an earlier preparation still in place it
// keeps what that one kept. Refused, before any change, when the record
// cannot be used, or when the program's entry is in the boot store and no
// record says what the boot was before it. Once ghostPe.In is written, the
// record names that target alone.
bool PrepareInstallBoot(wchar_t targetLetter, const wchar_t* imagePath,
                        const std::wstring& extractedImagePath = std::wstring());

// Takes back what a preparation changed at boot, from the machine's record,
// in any run of the program and from any copy of it: the WinPE entry, the
// boot manager's default while it is still that entry (never leaving none),
// its timeout while it is still 10, {ramdiskoptions} while it is still the
// program's, the original EFI boot manager while the EFI partition holds one
// the program placed (by its digest), and the RAM-disk file once the entry is
// seen gone; on XP the boot.ini entry, its default and timeout, the loader and
// the WinPE ISO at the system root. Also ghostPe.In at the target root (and
// wherever the record says). What the user changed since is left; the
// support entry stays. Each reversal is read back (a listing bcdedit
// produced, file digests). True when all is back; the record is then
// removed. Otherwise (the state cannot be read, a check fails, the record
// cannot be trusted) the record and the files it names stay for a later
// undo, and the answer is false.
bool UndoInstallBoot(wchar_t targetLetter);
// What an undo that could not put everything back keeps for a later one:
// the original EFI boot manager when one is kept, else the record; empty
// when nothing is kept.
std::wstring KeptBootFilesPath();

// The image to install: a ".gho" path (lowercased) as it is; for an ".iso"
// the largest image inside it, copied to `extractedImagePath` (its folder
// made when missing; empty: tool\ghost.gho). `out` holds kImagePathChars
// characters.
bool ResolveImageFile(const wchar_t* imagePath, wchar_t* out,
                      const std::wstring& extractedImagePath = std::wstring());
// The largest ".gho", ".wim" or ".sdi" file (in whole MiB, above `bestMiB`)
// under `folder` (ANSI), subfolders included; `out` holds 1024 bytes. True
// when one was found.
bool FindImageFile(const char* folder, int32_t& bestMiB, char* out);

// The WinPE WIM taken out of the WinPE ISO into g_szWimPath with 7z.exe of
// `toolFolder`, for ExtractArchiveMember.
ArchiveMember WimExtraction(const std::wstring& toolFolder);
bool CopyPeFiles(wchar_t systemLetter, bool isXp);
bool WriteBootEntry(wchar_t systemLetter, bool isGpt, bool isXp);
bool VerifyBootEntry();
// The elements of a bcdedit listing of one object (the file its /enum wrote,
// in the ANSI code page), in order, as name and value: lines that begin with
// an element name (lower-case ASCII) and hold a value; the identifier line is
// left out.
std::vector<std::pair<std::wstring, std::wstring>> BcdListingElements(const std::wstring& listing);
bool AddSupportBootEntry(wchar_t systemLetter, bool isXp);
