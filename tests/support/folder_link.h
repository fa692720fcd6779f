// A folder link for one test (a symbolic link to a folder, as a junction or a folder symbolic link
// is on Windows), taken away when the test ends.
//
// Wine 8 makes no reparse point through CreateSymbolicLinkW, but shows a symbolic link of the host
// that leads to a folder as a folder reparse point. Under Wine the link is therefore made by the
// host's own call: the test runs inside the Wine process, so the 32-bit Linux system calls
// symlink and unlink reach the host's file system directly, on the path Wine names for the
// Windows one. On Windows CreateSymbolicLinkW makes it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

class FolderLink {
 public:
  // `link` is the link's full path; `target` is where it leads, relative to the link's folder
  // ("..", "elsewhere\\inner").
  FolderLink(const std::wstring& link, std::wstring target) : link_(link) {
    if (char* unixLink = UnixPath(link)) {
      std::replace(target.begin(), target.end(), L'\\', L'/');
      const std::string unixTarget(target.begin(), target.end());  // ASCII names only
      made_ = LinuxCall(kSymlink, unixTarget.c_str(), unixLink) == 0;
      unix_ = unixLink;
      HeapFree(GetProcessHeap(), 0, unixLink);
    } else {
      made_ = CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2) != FALSE;
    }
  }
  ~FolderLink() {
    if (!made_) return;
    if (!unix_.empty())
      LinuxCall(kUnlink, unix_.c_str(), nullptr);
    else
      RemoveDirectoryW(link_.c_str());
  }
  FolderLink(const FolderLink&) = delete;
  FolderLink& operator=(const FolderLink&) = delete;

  bool made() const { return made_; }

 private:
  static constexpr long kUnlink = 10;
  static constexpr long kSymlink = 83;

  // Wine's name of the path on the host (freed with HeapFree); null outside Wine.
  static char* UnixPath(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    return toUnix ? toUnix(path.c_str()) : nullptr;
  }

  static long LinuxCall(long number, const void* first, const void* second) {
    long result = -1;
#if defined(__i386__)
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(first), "c"(second) : "memory");
#endif
    return result;
  }

  std::wstring link_;
  std::string unix_;
  bool made_ = false;
};

// Opens a folder without sharing, as a program that holds it that way: while the handle is held,
// nobody else can open the folder, so it cannot be listed (ERROR_SHARING_VIOLATION).
inline HANDLE HoldFolderUnshared(const std::wstring& folder) {
  return CreateFileW(folder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
