/*
 * Builds and resets the catalogue's image records, frees lists of raw record pointers, and stores
 * the WinPE component record in "pe.json". Load and Save take the path from CGlobalParam's temp
 * folder and pass it to LoadFrom and SaveTo. Texts cross between UTF-16 and the ANSI code page,
 * and the size is kept as a decimal string so that SaveTo's output passes LoadFrom's check.
 */
#include "engine/records.h"

#include <cstddef>

#include <boost/filesystem.hpp>
#include <json/json.h>

#include "core/file_io.h"
#include "core/global_param.h"
#include "core/text.h"
#include "engine/json_member.h"

namespace fs = boost::filesystem;

namespace {

const wchar_t kPeJson[] = L"pe.json";

std::wstring PeJsonPath() { return CGlobalParam::GetInstance()->m_sTempFolder + kPeJson; }

// Digits with an optional leading minus sign, as Int64ToString writes them.
bool IsDecimalText(const std::string& text) {
  // A leading minus is skipped; the check at 485 then refuses both "" and a lone "-". For example,
  // "-12" passes and "1a" fails on 'a'.
  std::size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

DownloadTaskRecord::DownloadTaskRecord(const std::wstring& os_name, const std::wstring& file_time,
                                       const std::wstring& file_name, int64_t size, const std::wstring& url,
                                       int32_t digit)
    : os_name(os_name), file_time(file_time), file_name(file_name), size(size), url(url), digit(digit) {}

bool DownloadTaskRecord::ResetIfFileMissing() {
  boost::system::error_code ec;
  const fs::file_status st = fs::status(fs::path(localPath), ec);
  // An empty localPath, a status error or a missing file all count as gone; any other file type, a
  // directory included, keeps the record unchanged.
  if (!localPath.empty() && st.type() != fs::status_error && st.type() != fs::file_not_found) return false;
  state = StateWithoutFile();
  localPath.clear();
  return true;
}

void FreeRecords(std::list<DownloadTaskRecord*>& records) {
  for (DownloadTaskRecord* record : records) delete record;
  records.clear();
}

bool PeComponentInfo::Load(PeComponentInfo& out) { return LoadFrom(PeJsonPath(), out); }

bool PeComponentInfo::Save(const PeComponentInfo& record) { return SaveTo(PeJsonPath(), record); }

bool PeComponentInfo::LoadFrom(const std::wstring& path, PeComponentInfo& out) {
  std::string text;
  if (!ReadWholeFile(path, text)) return false;

  Json::Value root;
  // An empty object "{}" is refused here, so `out` keeps its values.
  if (!ParseJson(text, root) || !root.isObject() || root.empty()) return false;

  std::string fileName, url, size;
  if (!StringMember(root, "sFileName", fileName) || !StringMember(root, "sUrl", url) ||
      !StringMember(root, "nFileSize", size))
    return false;
  // A missing "nFileSize" reads as empty text and is let through, so nFileSize becomes 0; any
  // other non-decimal text refuses the whole file.
  if (!size.empty() && !IsDecimalText(size)) return false;

  out.sFileName = AnsiToWide(fileName);
  out.sUrl = AnsiToWide(url);
  out.nFileSize = StringToInt64(size);
  return true;
}

bool PeComponentInfo::SaveTo(const std::wstring& path, const PeComponentInfo& record) {
  Json::Value root(Json::objectValue);
  root["sFileName"] = WideToAnsi(record.sFileName);
  root["sUrl"] = WideToAnsi(record.sUrl);
  // The size is written as text so that IsDecimalText in LoadFrom accepts it on reading back, e.g.
  // 512000 becomes "512000".
  root["nFileSize"] = Int64ToString(record.nFileSize);

  // One compact line. The texts are code page 936 bytes, not UTF-8: they must
  // be written as they are, not turned into \u escapes.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  std::string text = Json::writeString(builder, root);
  text += "\r\n";
  return ReplaceWholeFile(path, text);
}
