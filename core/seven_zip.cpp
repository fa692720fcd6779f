#include "core/seven_zip.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/file_io.h"
#include "core/handle.h"
#include "core/text.h"

namespace {

// The name of the listing 7-Zip writes into the tool folder.
const wchar_t kSevenZipListingName[] = L"7zlist.txt";

void Log(const std::wstring& text) {
  std::fputs(WideToAnsi(text).c_str(), stdout);
  std::fflush(stdout);
}

// Puts what was written to the file on the disk, so that the name it takes
// next never stands for data still in the cache (a power loss after the
// rename).
bool Flush(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  return file && FlushFileBuffers(file.get());
}

std::string Normalized(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

// The listing's lines, without trailing carriage returns and spaces.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  for (std::string& line : lines)
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return lines;
}

// The value of a "<key> = <value>" line; false for another key.
bool ValueOf(const std::string& line, const char* key, std::string& value) {
  const std::string prefix = std::string(key) + " = ";
  if (line.compare(0, prefix.size(), prefix) == 0) {
    value = line.substr(prefix.size());
    return true;
  }
  if (line == std::string(key) + " =") {
    value.clear();
    return true;
  }
  return false;
}

// A size of decimal digits only; -1 otherwise.
int64_t SizeOf(const std::string& text) {
  if (text.empty() || text.size() > 18) return -1;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

int64_t ListedFileSize(const std::string& listing, const std::wstring& member) {
  const std::string wanted = Normalized(WideToAnsi(member));
  if (wanted.empty()) return -1;
  const std::vector<std::string> lines = Lines(listing);
  // The archive's own description comes first, up to a line of dashes; the
  // items follow, each from its "Path" line on.
  size_t i = 0;
  while (i < lines.size() && lines[i] != "----------") ++i;
  bool inWanted = false, folder = false;
  int64_t size = -1;
  for (++i; i <= lines.size(); ++i) {
    std::string value;
    const bool end = i == lines.size();
    if (end || ValueOf(lines[i], "Path", value)) {
      if (inWanted && !folder && size >= 0) return size;
      if (end) break;
      inWanted = Normalized(value) == wanted;
      folder = false;
      size = -1;
    } else if (!inWanted) {
      continue;
    } else if (ValueOf(lines[i], "Folder", value)) {
      folder = value == "+";
    } else if (ValueOf(lines[i], "Size", value)) {
      size = SizeOf(value);
    }
  }
  return -1;
}

bool ExtractArchiveMember(const ArchiveMember& job, const SevenZipRunner& run) {
  const size_t cut = job.member.find_last_of(L"\\/");
  const std::wstring name = cut == std::wstring::npos ? job.member : job.member.substr(cut + 1);
  if (name.empty() || job.target.empty() || job.toolFolder.empty() || !run) return false;
  const std::wstring work = job.target + L".part";
  const std::wstring extracted = work + L"\\" + name;
  const std::wstring listing = job.toolFolder + L"\\" + kSevenZipListingName;
  // Nothing an earlier run left is taken for this one's.
  const auto clear = [&] {
    DeleteFileAnyway(extracted);
    RemoveDirectoryW(work.c_str());
    DeleteFileAnyway(listing);
  };
  // A file that is not known whole does not stay under the target's name.
  const auto fail = [&](const std::wstring& why) {
    Log(why + L"\r\n");
    clear();
    DeleteFileAnyway(job.target);
    return false;
  };
  clear();

  std::wstring parameters;
  if (!FormatCommandLine(parameters, L"/c 7z.exe l -slt \"%s\" \"%s\" >%s",
                         {job.archive, job.member, kSevenZipListingName}))
    return fail(L"command line refused: a value holds a character it cannot carry");
  std::string bytes;
  const bool listed = run(L"cmd.exe", parameters, job.toolFolder) && ReadWholeFile(listing, bytes);
  const int64_t size = listed ? ListedFileSize(bytes, job.member) : -1;
  if (size < 0) return fail(L"7z.exe did not list " + job.member + L" in " + job.archive);
  if (SizeOfFile(job.target) == size) {
    clear();
    return true;
  }
  // Another size is what an earlier run left cut short.
  if (!DeleteFileAnyway(job.target)) return fail(L"cannot delete " + job.target);

  if (!FormatCommandLine(parameters, L"e \"%s\" -o\"%s\" \"%s\" -y", {job.archive, work, job.member}))
    return fail(L"command line refused: a value holds a character it cannot carry");
  CreateDirectoryW(work.c_str(), nullptr);
  const bool ended = run(job.toolFolder + L"\\7z.exe", parameters, L"");
  const int64_t got = SizeOfFile(extracted);
  if (!ended || got != size || !Flush(extracted) || !MoveFileExW(extracted.c_str(), job.target.c_str(), 0))
    return fail(std::wstring(L"7z.exe ") + (ended ? L"ended" : L"failed or was ended") + L": " +
                std::to_wstring(got < 0 ? 0 : got) + L" of " + std::to_wstring(size) + L" bytes of " + job.member);
  clear();
  return true;
}
