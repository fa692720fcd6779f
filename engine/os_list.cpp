#include "engine/os_list.h"

#include <cstdio>
#include <cwchar>
#include <memory>

#include <json/json.h>

#include "core/aes.h"
#include "core/file_io.h"
#include "core/global_param.h"
#include "core/http_client.h"
#include "core/text.h"
#include "engine/image_list.h"
#include "engine/json_member.h"

namespace {

// Characters that Windows reserves in file names, and those cmd.exe reads as
// syntax (operators, escapes, expansion, blocks, argument separators, quotes).
const wchar_t kRefused[] = L"\\/:*?\"<>|&^%!();,=`'";

bool IsDeviceName(const std::wstring& name) {
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
  for (const wchar_t* device : kDevices)
    if (base == device) return true;
  return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
         base[3] >= L'0' && base[3] <= L'9';
}

// A catalogue text: JSON string (UTF-8) -> code page 936 -> UTF-16, as the
// program keeps every text. A missing key reads as the empty text; false for a
// value of any other type.
bool TextMember(const Json::Value& object, const char* key, std::wstring& out) {
  std::string text;
  if (!StringMember(object, key, text)) return false;
  out = AnsiToWide(Utf8ToAnsi(text));
  return true;
}

// A number carried as text ("size", "digit", "pe_size"): leading blanks, then
// decimal digits up to the first other character; 0 when there is none.
bool NumberMember(const Json::Value& object, const char* key, int64_t& out) {
  std::string text;
  if (!StringMember(object, key, text)) return false;
  out = StringToInt64(text);
  return true;
}

// One image entry as a record, or null when it is not acceptable.
std::unique_ptr<DownloadTaskRecord> ReadImageEntry(const Json::Value& entry) {
  if (!entry.isObject()) return nullptr;
  std::wstring name, fileName, fileTime, url, md5;
  int64_t size = 0, digit = 0;
  if (!TextMember(entry, "os_name", name) || !TextMember(entry, "file_name", fileName) ||
      !TextMember(entry, "file_time", fileTime) || !TextMember(entry, "url", url) ||
      !TextMember(entry, "md5", md5) || !NumberMember(entry, "size", size) || !NumberMember(entry, "digit", digit))
    return nullptr;
  if (!IsPlainFileName(fileName, {L".gho", L".iso"}) || !IsWebUrl(url) || size <= 0) return nullptr;
  auto record = std::make_unique<DownloadTaskRecord>(name, fileTime, fileName, size, url,
                                                     static_cast<int32_t>(digit));
  record->md5 = md5;
  return record;
}

// The WinPE component of "pe_row"; false when there is no acceptable one.
bool ReadPeRow(const Json::Value& root, PeComponentInfo& pe) {
  const Json::Value& row = root["pe_row"];
  if (!row.isArray() || row.empty() || !row[0u].isObject()) return false;
  const Json::Value& first = row[0u];
  std::wstring name, url;
  int64_t size = 0;
  if (!TextMember(first, "pe_name", name) || !TextMember(first, "pe_url", url) ||
      !NumberMember(first, "pe_size", size))
    return false;
  if (!IsPlainFileName(name, {L".iso"}) || !IsWebUrl(url) || size <= 0) return false;
  pe.sFileName = name;
  pe.sUrl = url;
  pe.nFileSize = size;
  return true;
}

}  // namespace

bool IsPlainFileName(const std::wstring& name, std::initializer_list<const wchar_t*> extensions) {
  if (name.empty() || name.size() > kMaxCatalogueFileName) return false;
  for (const wchar_t c : name) {
    if (c < 0x20 || c == 0x7F || std::wcschr(kRefused, c)) return false;
  }
  if (name.find(L"..") != std::wstring::npos) return false;
  if (name.front() == L' ' || name.front() == L'.' || name.back() == L' ' || name.back() == L'.') return false;
  if (IsDeviceName(name)) return false;
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0) return false;
  const std::wstring extension = name.substr(dot);
  for (const wchar_t* wanted : extensions) {
    if (extension.size() == std::wcslen(wanted) && ContainsNoCaseW(extension, wanted)) return true;
  }
  return false;
}

bool IsWebUrl(const std::wstring& url) {
  std::size_t rest = 0;
  if (url.size() > 7 && ContainsNoCaseW(url.substr(0, 7), L"http://")) rest = 7;
  else if (url.size() > 8 && ContainsNoCaseW(url.substr(0, 8), L"https://")) rest = 8;
  else return false;
  if (url[rest] == L'/' || url.size() > 2048) return false;
  for (const wchar_t c : url) {
    if (c <= 0x20 || c == 0x7F || c == L'"' || c == L'<' || c == L'>' || c == L'\\') return false;
  }
  return true;
}

bool ParseOsListJson(const std::string& text, const OsListMachine& machine, std::list<DownloadTaskRecord*>& images,
                     PeComponentInfo& pe) {
  const bool uefi = ContainsNoCaseW(machine.bootMode, L"UEFI");
  FreeRecords(images);

  Json::Value root;
  if (!ParseJson(text, root) || !root.isObject()) return false;

  // A count that is no whole number reads as no entries; a huge one is cut.
  const Json::Value& countValue = root["count"];
  int32_t count = 0;
  if (countValue.isInt()) count = countValue.asInt();
  else if (countValue.isDouble() && countValue.asDouble() > 0) count = kMaxCatalogueEntries;
  if (count > kMaxCatalogueEntries) count = kMaxCatalogueEntries;

  bool anyImage = false;
  for (int32_t i = 0; i < count; ++i) {
    const std::string key = IntToString(i);
    if (!root.isMember(key)) continue;
    std::unique_ptr<DownloadTaskRecord> record = ReadImageEntry(root[key]);
    if (!record) continue;
    anyImage = true;
    if (uefi && (ContainsNoCaseW(record->os_name, L"xp") || record->digit == 32)) continue;
    images.push_back(record.release());
  }

  OrderOsList(images, machine.osText, machine.osBits);
  ReadPeRow(root, pe);
  return anyImage;
}

std::string BuildOsListRequest(const CGlobalParam& params) {
  return "channel=" + EncryptAesText(WideToAnsi(params.m_sChannel), params.m_sReportKey);
}

std::string DecryptOsListReply(const std::string& reply, const std::string& key) {
  return DecryptAesText(reply, key);
}

void LoadOsList(bool network, const CGlobalParam& params, const OsListMachine& machine,
                std::list<DownloadTaskRecord*>& images, PeComponentInfo& pe, std::function<bool()> cancelled) {
  const std::wstring path = params.m_sTempFolder + L"os.json";
  std::string text;
  if (network) {
    std::string reply;
    CHttpClient client(false);
    if (cancelled) client.SetCancelCheck(std::move(cancelled));
    if (client.Post(WideToAnsi(params.GetCatalogUrl()), BuildOsListRequest(params), &reply) == CURLE_OK)
      text = DecryptOsListReply(reply, params.m_sReportKey);
    // Only a usable catalogue replaces the one kept for a start without network.
    if (ParseOsListJson(text, machine, images, pe)) ReplaceWholeFile(path, text);
  } else {
    ReadWholeFile(path, text);
    ParseOsListJson(text, machine, images, pe);
  }
  std::printf("%s\n", WideToAnsi(L"获取镜像列表!").c_str());
}
