// The install-flow controller of the reinstall module: it starts and replaces
// the system check and the download workers, decides what must still be
// downloaded and keeps the pages in step with that, through the views the
// module hands it (engine/install_views.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "engine/install_views.h"
#include "engine/records.h"

class CGlobalParam;
class CThunder;
class CFixedPoint;

// What the controller and its workers reach outside themselves. Null and
// empty members stand for the program's own: the singletons, the registry,
// the machine.
struct InstallEnvironment {
  std::shared_ptr<CGlobalParam> params;
  std::shared_ptr<CThunder> thunder;
  std::shared_ptr<CFixedPoint> sender;

  // The key the Windows product name and edition are read from.
  HKEY versionRoot = HKEY_LOCAL_MACHINE;
  std::wstring versionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  // The process runs under WOW64 (a 64-bit Windows); empty: IsWow64Process.
  std::function<bool()> isWow64;
  // Installed memory in bytes, -1 when unknown; empty: QueryPhysicalMemory.
  std::function<int64_t()> installedMemory;
  // The longest wait for the network test.
  DWORD networkTimeoutMs = 5000;

  // The download worker's poll period, and the zero-speed polls that count
  // as one stall.
  DWORD pollMs = 50;
  int stallPolls = 200;
};

// A view slot: the page's view while the page exists, null otherwise. A call
// through the slot holds the slot's lock, so once Set(null) has returned no
// call reaches the old view any more. View calls never wait for the UI
// thread, so the lock is held only briefly.
template <class View>
class ViewSlot {
 public:
  void Set(View* view) {
    std::lock_guard<std::mutex> lock(mu_);
    view_ = view;
  }
  // Runs f(view) when a view is there; false otherwise.
  template <class F>
  bool Call(F&& f) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!view_) return false;
    f(*view_);
    return true;
  }
  // For the modal asks, on the UI thread only (which is the thread that sets
  // the slot): the view without the lock, so a worker's call is not held up
  // while the user answers.
  View* UiThreadView() {
    std::lock_guard<std::mutex> lock(mu_);
    return view_;
  }

 private:
  std::mutex mu_;
  View* view_ = nullptr;
};

class CInstallSession {
 public:
  // `imageList` and `peInfo` are the application object's; they outlive the
  // controller.
  CInstallSession(std::list<DownloadTaskRecord*>* imageList, PeComponentInfo* peInfo,
                  InstallEnvironment environment = InstallEnvironment());
  ~CInstallSession();
  CInstallSession(const CInstallSession&) = delete;
  CInstallSession& operator=(const CInstallSession&) = delete;

  // What the system check found; written by the check worker, read by the
  // pages once the check is done.
  std::wstring m_sBootMode;  // "UEFI", "MBR" or empty
  std::wstring m_sOsText;    // e.g. "Win10 64位 专业版"
  bool m_bNetwork = false;

  // The pages' views, handed in by the reinstall module when it has made its
  // pages and taken back (null) before it frees them. Any may be null.
  void SetViews(ICheckView* check, IChoiceView* choice, IDownloadView* download);

 private:
  std::list<DownloadTaskRecord*>* m_pImageList;
  PeComponentInfo* m_pPeInfo;
  InstallEnvironment m_env;

  ViewSlot<ICheckView> m_checkView;
  ViewSlot<IChoiceView> m_choiceView;
  ViewSlot<IDownloadView> m_downloadView;
};
