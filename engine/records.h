// The records the reinstall engine shares with the windows and the USB maker:
// one installable system image of the catalogue, and the WinPE component that
// every install and every rescue stick needs.
#pragma once

#include <cstdint>
#include <list>
#include <string>

// One system image of the catalogue with its download state. While download
// workers run, they change state, localPath, uncheckedPath and checkingBy
// only under the install controller's lock (CInstallSession::RecordLock).
struct DownloadTaskRecord {
  // The image's download state.
  enum State : int32_t {
    kNothing = 0,      // no file on disk
    kRecommended = 1,  // the recommended image, nothing on disk
    kDownloading = 2,
    kPresent = 3,      // complete on disk; localPath names the file
  };

  DownloadTaskRecord(const std::wstring& os_name, const std::wstring& file_time, const std::wstring& file_name,
                     int64_t size, const std::wstring& url, int32_t digit);

  // When the file at localPath is gone (or localPath is empty): falls back to
  // state 1 (recommended) or 0, clears localPath and returns true. False when
  // the file is still there.
  bool ResetIfFileMissing();
  // The state without a file on disk: 1 (recommended) or 0.
  int32_t StateWithoutFile() const { return recommended ? kRecommended : kNothing; }

  std::wstring os_name;    // display name; also the key the pages remember it by
  std::wstring file_time;  // update time text
  std::wstring file_name;  // plain file name the image is stored under
  int64_t size;            // bytes
  std::wstring url;
  int32_t digit;  // bitness of the image's system: 32 or 64
  std::wstring localPath;
  int32_t state = kNothing;
  bool recommended = false;  // never changes after the image list is ordered
  std::wstring md5;          // the catalogue's checksum text of the file; empty when it gave none
  // A file of the image's size in the image folder that has not passed its
  // check since it was written; empty when none. Not yet downloaded: the
  // download workers check it before they fetch the image.
  std::wstring uncheckedPath;
  // The download worker that checks the file at uncheckedPath now; null
  // while none does. The others wait for its result (CheckFoundImage).
  const void* checkingBy = nullptr;
};

// Deletes every record of `records` and empties it.
void FreeRecords(std::list<DownloadTaskRecord*>& records);

// A list of records that owns them: they are deleted with the list.
class DownloadTaskList : public std::list<DownloadTaskRecord*> {
 public:
  DownloadTaskList() = default;
  ~DownloadTaskList() { FreeRecords(*this); }
  DownloadTaskList(const DownloadTaskList&) = delete;
  DownloadTaskList& operator=(const DownloadTaskList&) = delete;
};

// The WinPE component named by the catalogue, and its file "pe.json" in the
// temp folder, which remembers the component last downloaded.
struct PeComponentInfo {
  std::wstring sFileName;  // plain file name in the PE folder; empty: no component known
  int64_t nFileSize = 0;   // exact size in bytes
  std::wstring sUrl;
  int32_t state = 0;  // 0 not yet tested, 2 being downloaded, 3 present with the right size

  // pe.json in CGlobalParam's temp folder.
  static bool Load(PeComponentInfo& out);
  static bool Save(const PeComponentInfo& record);

  // The same for the pe.json at `path`. Load leaves `out` untouched and
  // returns false when the file is missing, is not a JSON object with members,
  // or holds a value of the wrong type ("nFileSize" must be a string of
  // decimal digits). The texts are stored in code page 936; `state` is not
  // stored.
  static bool LoadFrom(const std::wstring& path, PeComponentInfo& out);
  static bool SaveTo(const std::wstring& path, const PeComponentInfo& record);
};
