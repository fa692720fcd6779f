// One folder whose content a test describes, for the folder listing (core/folder_platform.h): a
// folder of countless files, or one holding a file larger than any drive. Every other folder
// lists as it is. In place while the object lives.
#pragma once

#include <windows.h>

#include <atomic>
#include <cwctype>
#include <functional>
#include <string>

#include "core/folder_platform.h"
#include "core/handle.h"

class DescribedFolder : public IFolderPlatform {
 public:
  // Gives the n-th entry of the folder (n from 0); false when there are no more.
  using EntryFunction = std::function<bool(int64_t n, FolderEntry& entry)>;

  DescribedFolder(const std::wstring& folder, EntryFunction entry)
      : folder_(Key(folder)), entry_(std::move(entry)), real_(FolderPlatform()) {
    previous_ = SetFolderPlatform(this);
  }
  ~DescribedFolder() override { SetFolderPlatform(previous_); }
  DescribedFolder(const DescribedFolder&) = delete;
  DescribedFolder& operator=(const DescribedFolder&) = delete;

  // A folder that never ends: one more small file after every file, one every millisecond or
  // so (the listing's memory stays small), until End.
  static EntryFunction Endless(const std::atomic<bool>& end) {
    return [&end](int64_t n, FolderEntry& entry) {
      if (end) return false;
      Sleep(1);
      entry.name = L"file" + std::to_wstring(n) + L".txt";
      entry.attributes = FILE_ATTRIBUTE_ARCHIVE;
      entry.size = 1;
      return true;
    };
  }

  DWORD ListFolder(const std::wstring& folder, const std::function<bool(const FolderEntry&)>& each) override {
    if (Key(folder) != folder_) return real_.ListFolder(folder, each);
    SetEvent(entered_.get());
    for (int64_t n = 0;; ++n) {
      FolderEntry entry;
      if (!entry_(n, entry) || !each(entry)) break;
    }
    return ERROR_SUCCESS;
  }

  // Set once the listing has entered the folder.
  HANDLE Entered() const { return entered_.get(); }

 private:
  // The folder without "\\?\" and trailing backslashes, in lower case.
  static std::wstring Key(std::wstring path) {
    if (path.compare(0, 4, L"\\\\?\\") == 0) path.erase(0, 4);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(c));
    return path;
  }

  const std::wstring folder_;
  const EntryFunction entry_;
  IFolderPlatform& real_;
  IFolderPlatform* previous_ = nullptr;
  UniqueHandle entered_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};
