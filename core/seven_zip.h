// Taking one file out of an archive with 7-Zip, by one rule wherever it is
// done: 7-Zip writes the file into a work folder beside its target, and the
// file takes the target's name only after a run that ended with success and
// at the size the archive lists for it; otherwise nothing is left under that
// name. A file already under the target's name is kept only when it has that
// size; any other is taken out again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Runs one program and waits for it: file, parameters, working folder
// (empty: none). True only when the program ended by itself with exit code
// 0 (a run ended from outside, at a time limit or by a cancel, is false).
using SevenZipRunner =
    std::function<bool(const std::wstring& file, const std::wstring& parameters, const std::wstring& folder)>;

struct ArchiveMember {
  std::wstring toolFolder;  // holds 7z.exe (no trailing backslash); the listing runs there
  std::wstring archive;     // the archive, an ISO image
  std::wstring member;      // the file's path inside it, such as "RORE\\RORE64.WIM"
  std::wstring target;      // where the file is wanted
};

// Makes `job.target` hold the whole member: keeps it when it has the listed
// size, otherwise takes it out again. True when it does afterwards. Every
// value must be one FormatCommandLine accepts in quotes.
bool ExtractArchiveMember(const ArchiveMember& job, const SevenZipRunner& run);

// The size that 7-Zip's technical listing ("7z l -slt") gives for the file
// `member` (paths compared without case, "/" taken as "\"); -1 when the
// listing holds no such file.
int64_t ListedFileSize(const std::string& listing, const std::wstring& member);
