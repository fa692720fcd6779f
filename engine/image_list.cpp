/*
 * Builds the list of images the user chooses from and ties it to files already on disk.
 * OrderOsList keeps only the records whose file name names a Windows family that fits the
 * installed system. It orders them by family, then by bitness, then newest first, marks the head
 * as recommended and deletes the records it drops. FindDownloadedImages scans the image folder for
 * gho files and ties each one to every record of the same size. A tied record becomes present when
 * its check mark still matches, and otherwise gets a file to check before anything is fetched.
 */
#include "engine/image_list.h"

#include <algorithm>
#include <array>
#include <set>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>

#include "core/text.h"
#include "engine/file_check.h"

namespace fs = boost::filesystem;

namespace {

// The family order for the installed system; empty when it names no family.
std::vector<const wchar_t*> FamilyOrder(const std::wstring& osText) {
  // The first match wins, so XP is tested before the digits. For example, "Windows 8.1" yields
  // win10, win7, winxp.
  if (ContainsNoCaseW(osText, L"XP")) return {L"winxp", L"win7", L"win10"};
  if (ContainsNoCaseW(osText, L"7")) return {L"win7", L"win10", L"winxp"};
  if (ContainsNoCaseW(osText, L"8") || ContainsNoCaseW(osText, L"10")) return {L"win10", L"win7", L"winxp"};
  return {};
}

}  // namespace

void SortRecordsByFileTime(std::vector<DownloadTaskRecord*>& records) {
  // The newest file time comes first. The sort is stable, so records with equal times keep their
  // list order.
  std::stable_sort(records.begin(), records.end(),
                   [](const DownloadTaskRecord* a, const DownloadTaskRecord* b) { return a->file_time > b->file_time; });
}

void OrderOsList(std::list<DownloadTaskRecord*>& images, const std::wstring& osText, int32_t osBits) {
  const std::vector<const wchar_t*> families = FamilyOrder(osText);
  if (families.empty()) return;
  // Any bitness other than 64 is treated as 32.
  const int32_t firstBits = osBits == 64 ? 64 : 32;
  const int32_t secondBits = firstBits == 64 ? 32 : 64;

  // Groups in display order. A file name that names two families joins the
  // first group it fits, so no record is listed twice.
  std::vector<std::vector<DownloadTaskRecord*>> groups;
  std::set<const DownloadTaskRecord*> placed;
  for (const wchar_t* family : families) {
    // For example, "Windows 7" at 64 bits yields six groups: win7/64, win7/32, win10/64, win10/32,
    // winxp/64, winxp/32.
    for (const int32_t bits : {firstBits, secondBits}) {
      std::vector<DownloadTaskRecord*> group;
      for (DownloadTaskRecord* record : images) {
        // A record whose digit is neither 32 nor 64 is never placed, so it is deleted below.
        if (record->digit == bits && ContainsNoCaseW(record->file_name, family) && placed.insert(record).second)
          group.push_back(record);
      }
      SortRecordsByFileTime(group);
      groups.push_back(std::move(group));
    }
  }
  // When no record fits any family, the list is left whole and nothing is deleted.
  if (placed.empty()) return;

  std::list<DownloadTaskRecord*> ordered;
  for (const auto& group : groups) ordered.insert(ordered.end(), group.begin(), group.end());
  DownloadTaskRecord* head = ordered.front();
  head->state = DownloadTaskRecord::kRecommended;
  head->recommended = true;

  // The list owns its records, so the ones not placed are deleted before the swap drops them.
  for (DownloadTaskRecord* record : images)
    if (!placed.count(record)) delete record;
  images.swap(ordered);
}

void FindDownloadedImages(const std::wstring& imageFolder, std::list<DownloadTaskRecord*>& images) {
  boost::system::error_code ec;
  const fs::path folder(imageFolder);
  const fs::file_status st = fs::status(folder, ec);
  if (st.type() == fs::status_error || st.type() == fs::file_not_found) return;

  std::wstring prefix = imageFolder;
  if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';

  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    boost::system::error_code entryError;
    const fs::path& entry = it->path();
    // An entry whose status or size cannot be read is passed over.
    const fs::file_status entryStatus = fs::status(entry, entryError);
    if (entryError || fs::is_directory(entryStatus)) continue;
    // The extension includes its dot, and its end is matched without regard to case, so both
    // ".gho" and ".GHO" pass.
    if (!boost::algorithm::iends_with(entry.extension().wstring(), L"gho")) continue;
    const boost::uintmax_t length = fs::file_size(entry, entryError);
    if (entryError) continue;
    const std::wstring path = prefix + entry.filename().wstring();
    for (DownloadTaskRecord* record : images) {
      // A file may match several records of the same size, and each is tied to it. For an
      // unchecked record, a later file of that size replaces an earlier one.
      if (record->size < 0 || static_cast<boost::uintmax_t>(record->size) != length) continue;
      // Read again only when no check has passed since the file was written.
      if (IsImageChecked(path, record->size, WideToAnsi(record->md5))) {
        record->state = DownloadTaskRecord::kPresent;
        record->localPath = path;
        record->uncheckedPath.clear();
      } else if (record->state != DownloadTaskRecord::kPresent) {
        record->uncheckedPath = path;
      }
    }
  }
}
