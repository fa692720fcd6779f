// The image-only download worker: the images of a list, all at once,
// without the WinPE component and without installing; the worker behind the
// image download box. It writes the box's rows through the controller's
// image rows (CInstallSession::IsoRows) and tells the box when every image
// is there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/thread_base.h"
#include "engine/records.h"

class CInstallSession;
struct DownTask;

class CDownOSThread : public CThreadBase {
 public:
  // A bad copy of an image is fetched again from the start this many times
  // in all before its row fails.
  static constexpr int kMaxCopies = 3;

  // Downloads the images of `images` not yet present into `saveFolder`. The
  // records belong to the application object and outlive the worker. Not
  // started.
  CDownOSThread(CInstallSession* owner, const std::list<DownloadTaskRecord*>& images, std::wstring saveFolder);
  // Stops the body; an unfinished image of its own is set aside for a later
  // resume and its record gets back the state it had.
  ~CDownOSThread() override;

 protected:
  void Run() override;

 private:
  struct Item;

  void Prepare();
  // One poll cycle; true while some row is still downloading.
  bool Cycle(bool refreshTexts);
  // An image the reinstall download fetches: its task is looked up afresh
  // (that worker may make it anew). When the task is gone the row ends with
  // the image that worker finished, or this worker takes the download over.
  // True when `item.task` is to be polled in this cycle.
  bool FollowSharedTask(Item& item);
  void Completed(Item& item);
  void Fail(Item& item, const wchar_t* text);
  void Finish(Item& item);
  DownTask* NewTask(Item& item);
  // Makes and starts the item's task (the record is then being downloaded),
  // or fails its row.
  void Fetch(Item& item);
  // A found file that gave nothing: the image is followed when the reinstall
  // download fetches it, fetched otherwise.
  void FollowOrFetch(Item& item);
  // The reinstall download fetches the item's image: the item is shown from
  // that download's task and left to it (true). Under the controller's lock.
  bool LeftToReinstall(Item& item);
  // The record is marked present (read under the controller's lock).
  bool IsPresent(const DownloadTaskRecord& record);

  CInstallSession* const m_pOwner;
  const std::wstring m_sSaveFolder;
  const DWORD m_pollMs;
  const int m_stallPolls;
  std::list<std::unique_ptr<Item>> m_items;
  int64_t m_speedSum = 0;
  int m_speedSamples = 0;
};
