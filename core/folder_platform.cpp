/*
 * Lists one folder's entries through FindFirstFileW and FindNextFileW for the default platform,
 * and keeps an atomic override pointer that, while null, routes FolderPlatform() to that default.
 */
#include "core/folder_platform.h"

#include <atomic>

#include "core/handle.h"

namespace {

class WindowsFolderPlatform : public IFolderPlatform {
 public:
  DWORD ListFolder(const std::wstring& folder, const std::function<bool(const FolderEntry&)>& each) override {
    WIN32_FIND_DATAW found = {};
    UniqueFindHandle find(FindFirstFileW((folder + L"*").c_str(), &found));
    if (!find) return GetLastError();
    do {
      const wchar_t* name = found.cFileName;
      if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) continue;
      FolderEntry entry;
      entry.name = name;
      entry.attributes = found.dwFileAttributes;
      entry.size = (static_cast<int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      // dwReserved0 carries the reparse tag only for reparse points; other entries keep 0.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) entry.reparseTag = found.dwReserved0;
      // Stopping early is reported as success, as is running out of entries below.
      if (!each(entry)) return ERROR_SUCCESS;
    } while (FindNextFileW(find.get(), &found));
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
  }
};

WindowsFolderPlatform g_windows;
std::atomic<IFolderPlatform*> g_platform{nullptr};

}  // namespace

IFolderPlatform& FolderPlatform() {
  IFolderPlatform* p = g_platform.load();
  return p ? *p : g_windows;
}

// The exchange returns the previous override, null when the default was in use.
IFolderPlatform* SetFolderPlatform(IFolderPlatform* platform) { return g_platform.exchange(platform); }
