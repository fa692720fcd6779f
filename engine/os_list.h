// The image catalogue: the encrypted request to the catalogue service, its
// answer kept as "os.json" in the temp folder, and the image records and
// WinPE record built from it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <string>

#include "engine/records.h"

class CGlobalParam;

// What the system check found that the catalogue is read for.
struct OsListMachine {
  std::wstring bootMode;  // "UEFI", "MBR" or empty
  std::wstring osText;    // the installed system, e.g. "Win10 64位 专业版"
  int32_t osBits = 64;    // 32 or 64
};

// The most image entries read from one catalogue.
constexpr int32_t kMaxCatalogueEntries = 1000;
// The longest file name accepted from the catalogue, in characters.
constexpr std::size_t kMaxCatalogueFileName = 100;

// True for a plain file name that can safely become a path below one of the
// program's folders and a part of a command line: no path separator, drive or
// "..", no character that Windows reserves in file names, no control
// character, none of the characters cmd.exe reads as syntax, no DOS device
// name, no leading or trailing blank or dot, at most kMaxCatalogueFileName
// characters, and an extension (compared without case) from `extensions`.
bool IsPlainFileName(const std::wstring& name, std::initializer_list<const wchar_t*> extensions);

// True for an absolute http or https address without blanks, quotes or control
// characters.
bool IsWebUrl(const std::wstring& url);

// Rebuilds `images` from the catalogue `text` (JSON, UTF-8): the records are
// freed, then one record is made per acceptable entry, in the catalogue's
// order, and the list is ordered with OrderOsList. On a UEFI machine the XP
// and 32-bit images are left out. An entry with a value of the wrong type, or
// whose file name, address or size is not acceptable, is left out. `pe` takes
// the catalogue's WinPE component when the catalogue names an acceptable one
// and keeps its values otherwise. Returns true when the catalogue held at
// least one acceptable image entry (on any machine).
bool ParseOsListJson(const std::string& text, const OsListMachine& machine, std::list<DownloadTaskRecord*>& images,
                     PeComponentInfo& pe);

// The request body: "channel=" followed by the encrypted channel, unchanged
// (no URL encoding).
std::string BuildOsListRequest(const CGlobalParam& params);
// The catalogue text in an answer; empty when the answer does not decrypt.
std::string DecryptOsListReply(const std::string& reply, const std::string& key);

// Fetches the catalogue and rebuilds `images` and `pe` from it (see
// ParseOsListJson). With `network`, the catalogue service is asked once; an
// answer that holds at least one acceptable image replaces "os.json" in the
// temp folder (as the service sent it, in one rename), any other answer
// leaves the file alone, and a failed request leaves the list empty without
// reading the file. Without `network`, the list is read from "os.json".
// `cancelled`, when given, is asked during the request; when it answers true
// the request ends as failed.
void LoadOsList(bool network, const CGlobalParam& params, const OsListMachine& machine,
                std::list<DownloadTaskRecord*>& images, PeComponentInfo& pe,
                std::function<bool()> cancelled = nullptr);
