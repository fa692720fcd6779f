#include "engine/install_session.h"

#include <algorithm>
#include <cwctype>
#include <utility>

#include "core/disk_platform.h"
#include "core/disks.h"
#include "core/file_io.h"
#include "core/files.h"
#include "core/global_param.h"
#include "core/shell.h"
#include "core/text.h"
#include "engine/download_thread.h"
#include "engine/sys_check_thread.h"
#include "engine/thunder.h"
#include "stats/sender.h"

namespace {

const wchar_t kWimName[] = L"RORE64.WIM";

int32_t Units(int64_t bytes) { return static_cast<int32_t>(bytes >> 12); }

// The room a file taken out of an archive of `archiveSize` bytes needs where
// `path` lies: at most the archive's size, less what the file it replaces
// there frees.
int64_t ExtractionRoom(int64_t archiveSize, const std::wstring& path) {
  const int64_t room = archiveSize - std::max<int64_t>(SizeOfFile(path), 0);
  return room > 0 ? room : 0;
}

bool IsIsoName(const std::wstring& name) {
  if (name.size() < 4) return false;
  std::wstring tail = name.substr(name.size() - 4);
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  return tail == L".iso";
}

}  // namespace

CInstallSession::CInstallSession(std::list<DownloadTaskRecord*>* imageList, PeComponentInfo* peInfo,
                                 InstallEnvironment environment)
    : m_pImageList(imageList), m_pPeInfo(peInfo), m_env(std::move(environment)) {
  ChooseBackupFolder();
}

CInstallSession::~CInstallSession() {
  // The views are no longer called once the workers are gone; they go first
  // so that nothing they report reaches a page the module is freeing.
  DeleteInstallWorkers();
  m_pSysCheck.reset();
  m_pDownload.reset();
}

CGlobalParam& InstallEnvironment::Params() {
  if (!params) params = CGlobalParam::GetInstance();
  return *params;
}

CThunder& InstallEnvironment::Thunder() {
  if (!thunder) thunder = CThunder::GetInstance();
  return *thunder;
}

CFixedPoint& InstallEnvironment::Sender() {
  if (!sender) sender = CFixedPoint::GetInstance();
  return *sender;
}

CGlobalParam& CInstallSession::Params() { return m_env.Params(); }
CThunder& CInstallSession::Thunder() { return m_env.Thunder(); }
CFixedPoint& CInstallSession::Sender() { return m_env.Sender(); }

void CInstallSession::SetViews(ICheckView* check, IChoiceView* choice, IDownloadView* download) {
  m_checkView.Set(check);
  m_choiceView.Set(choice);
  m_downloadView.Set(download);
}

bool CInstallSession::StartSysCheck() {
  if (m_pSysCheck && m_pSysCheck->IsRunning()) return false;
  // The singletons are fetched here, on the UI thread, before a worker needs
  // them.
  Params();
  m_checkView.Call([](ICheckView& v) { v.Reset(); });
  m_pSysCheck.reset();
  m_pSysCheck = std::make_unique<CSysCheckThread>(this);
  m_pSysCheck->Start();
  return true;
}

void CInstallSession::DeleteSysCheckWorker() { m_pSysCheck.reset(); }

bool CInstallSession::HasPeComponentInfo() const { return !m_pPeInfo->sFileName.empty(); }

bool CInstallSession::IsPeComponentReady() {
  if (m_pPeInfo->sFileName.empty()) return false;
  const std::wstring folder = Params().m_sPeFolder;
  const std::wstring path = folder + m_pPeInfo->sFileName;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  const int64_t size = static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  if (size == m_pPeInfo->nFileSize) return true;
  DeleteFileW(path.c_str());
  DeleteFileW((folder + kWimName).c_str());
  return false;
}

DownloadTaskRecord* CInstallSession::FindImage(const std::wstring& url) const {
  if (url.empty()) return nullptr;
  for (DownloadTaskRecord* r : *m_pImageList)
    if (r->url == url) return r;
  return nullptr;
}

bool CInstallSession::CheckFreeSpace(bool withPe) {
  const std::wstring root = Params().m_sProgramFolder.substr(0, 1) + L":\\";
  int64_t total = 0, free = 0;
  // Unreadable: no room known.
  if (!DiskPlatform().VolumeSpace(root, &total, &free)) free = 0;

  int64_t needed = 0;
  if (withPe && !IsPeComponentReady()) needed = m_pPeInfo->nFileSize;
  // A file already there that awaits its check needs no more room: a bad
  // one is deleted before the image is fetched again.
  if (m_pChosen && m_pChosen->state != DownloadTaskRecord::kPresent && m_pChosen->uncheckedPath.empty())
    needed += m_pChosen->size;
  if (withPe) {
    // The install's preparation takes the WIM out of the WinPE ISO into the
    // PE folder, and the image out of an ISO image into the tool folder;
    // with the program's drive as the install target the image goes to
    // another drive first, and is taken out there.
    needed += ExtractionRoom(m_pPeInfo->nFileSize, Params().m_sPeFolder + kWimName);
    if (m_pChosen && IsIsoName(m_pChosen->file_name) &&
        !SamePartition(Params().m_sProgramFolder[0], Params().m_cInstallTarget))
      needed += ExtractionRoom(m_pChosen->size, Params().m_sProgramFolder + L"tool\\ghost.gho");
  }
  if (needed <= free) return true;

  if (IChoiceView* view = m_choiceView.UiThreadView()) view->ShowLowDiskSpace();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_pDownload) {
    m_pPeDownload = nullptr;
    m_pImageDownload = nullptr;
  }
  return false;
}

bool CInstallSession::CheckOsChoice() {
  const std::wstring os = Params().GetOsText();
  if (!ContainsNoCaseW(os, L"win") || ContainsNoCaseW(os, L"xp") || ContainsNoCaseW(os, L"7")) return true;
  if (!ContainsNoCaseW(os, L"10") && !ContainsNoCaseW(os, L"8")) return true;
  if (!Params().IsUefi()) return true;
  if (!m_pChosen || !ContainsNoCaseW(m_pChosen->os_name, L"7")) return true;
  IChoiceView* view = m_choiceView.UiThreadView();
  return view && view->AskBiosUnlock() == 2;
}

bool CInstallSession::BeginDownloadPage() {
  // Never two workers on one download.
  DeleteDownloadWorker();
  CGlobalParam& params = Params();
  const bool peReady = IsPeComponentReady();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pPeDownload = m_pPeInfo;
    // A component marked present whose file has gone is downloaded again.
    if (peReady) m_pPeInfo->state = DownloadTaskRecord::kPresent;
    else if (m_pPeInfo->state == DownloadTaskRecord::kPresent) m_pPeInfo->state = 0;
    m_pImageDownload = m_pChosen;
  }
  DownloadTaskRecord* image = m_pChosen;
  if (image) {
    params.EnterFirstPage(image->os_name);
    if (image->state == DownloadTaskRecord::kPresent) {
      params.EnterSecondPage(image->os_name);
      std::lock_guard<std::mutex> lock(m_mutex);
      image->ResetIfFileMissing();
    }
  }
  const bool peDone = m_pPeInfo->state == DownloadTaskRecord::kPresent;
  const bool imageDone = image && image->state == DownloadTaskRecord::kPresent;
  const std::wstring name = image ? image->os_name : std::wstring();
  const int64_t imageSize = image ? image->size : 0;
  const int64_t peSize = m_pPeInfo->nFileSize;

  m_downloadView.Call([&](IDownloadView& v) {
    v.SetSpeed(0);
    if (peDone && imageDone) {
      v.SetProgressRange(100);
      v.SetProgressValue(100);
      v.SetDownloadName(name);
      v.SetTotalSize(imageSize);
      v.SetPercent(100);
      return;
    }
    const int64_t total = (peDone ? 0 : peSize) + (imageDone ? 0 : imageSize);
    v.SetProgressRange(Units(total));
    v.SetProgressValue(0);
    v.SetDownloadName(imageDone ? name + L"(PE组件)" : name);
    v.SetTotalSize(total);
    v.SetPercent(0);
  });
  {
    std::lock_guard<std::mutex> lock(m_flagLock);
    m_bDownloadsComplete = peDone && imageDone;
    m_bCountdownArmed = false;
    // Everything already on disk: "btnInstall" is enabled at once, but no countdown starts here. Only
    // the end of a download or of a backup arms it; the user installs a ready image by the button.
    ApplyInstallRule(false);
  }
  if (!(peDone && imageDone)) StartDownload();
  return true;
}

void CInstallSession::StartDownload() {
  DeleteDownloadWorker();
  Params();
  Thunder();
  Sender();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bDownloadEnded = false;
  }
  m_pDownload = std::make_unique<CDownloadThread>(this);
  m_pDownload->Start();
}

void CInstallSession::DeleteDownloadWorker() { m_pDownload.reset(); }

void CInstallSession::OnDownloadFinished(DownloadOutcome outcome) {
  if (outcome == DownloadOutcome::kStopped) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bDownloadEnded = true;
    if (outcome == DownloadOutcome::kComplete) {
      // Complete means both files are there and were checked.
      const bool peDone = !m_pPeDownload || m_pPeDownload->state == DownloadTaskRecord::kPresent;
      const bool imageDone = m_pImageDownload && m_pImageDownload->state == DownloadTaskRecord::kPresent;
      if (!peDone || !imageDone) outcome = DownloadOutcome::kFailed;
    }
  }
  if (outcome == DownloadOutcome::kFailed) {
    m_downloadView.Call([](IDownloadView& v) {
      v.SetSpeed(0);
      v.ShowDownloadFailed(L"下载失败，请检查网络后重新选择系统下载！");
    });
    std::lock_guard<std::mutex> lock(m_flagLock);
    m_bDownloadsComplete = false;
    ApplyInstallRule(false);
    return;
  }
  m_downloadView.Call([](IDownloadView& v) {
    v.SetProgressRange(100);
    v.SetProgressValue(100);
    v.SetSpeed(0);
    v.SetPercent(100);
  });
  std::lock_guard<std::mutex> lock(m_flagLock);
  m_bDownloadsComplete = true;
  ApplyInstallRule(true);
}

void CInstallSession::ApplyInstallRule(bool mayArm) {
  const bool ready = m_bDownloadsComplete && m_bBackupDone;
  // After an incomplete backup the install waits for the user.
  const bool arm = mayArm && ready && m_bAutoInstall && !m_bCountdownArmed && m_nBackupNotCopied == 0;
  if (arm) m_bCountdownArmed = true;
  m_downloadView.Call([&](IDownloadView& v) {
    v.EnableInstall(ready);
    if (arm) v.ArmInstallCountdown();
  });
}

void CInstallSession::SetAutoInstall(bool autoInstall) {
  std::lock_guard<std::mutex> lock(m_flagLock);
  m_bAutoInstall = autoInstall;
}

void CInstallSession::SetBackupDone(bool done) {
  std::lock_guard<std::mutex> lock(m_flagLock);
  m_bBackupDone = done;
  ApplyInstallRule(done);
}

bool CInstallSession::IsDownloadComplete() const {
  std::lock_guard<std::mutex> lock(m_flagLock);
  return m_bDownloadsComplete;
}

bool CInstallSession::IsInstallCountdownDue() const {
  if (IsInstallBusy()) return false;
  std::lock_guard<std::mutex> lock(m_flagLock);
  return m_bCountdownArmed && m_bDownloadsComplete && m_bBackupDone && m_bAutoInstall && m_nBackupNotCopied == 0;
}

void CInstallSession::ReselectOs() {
  IDownloadView* box = m_downloadView.UiThreadView();
  if (!box) return;
  // The box names the picked image by its address: its record is found again after the box's
  // message loop.
  DownloadTaskRecord* chosen = FindImage(box->ShowReSelectOSBox(*m_pImageList));
  if (!chosen || chosen == m_pChosen) return;
  CGlobalParam& params = Params();
  m_pChosen = chosen;
  params.EnterFirstPage(chosen->os_name);
  if (chosen->state == DownloadTaskRecord::kPresent) params.EnterSecondPage(chosen->os_name);

  bool begin = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing set up yet, or a download that ended without completing (it
    // failed; its thread may still be returning): the download step starts
    // afresh for the new image.
    begin = (!m_pPeDownload && !m_pImageDownload) ||
            ((!m_pDownload || !m_pDownload->IsRunning() || m_bDownloadEnded) && !IsDownloadComplete());
  }
  if (begin) {
    BeginDownloadPage();
  } else {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (chosen->state == DownloadTaskRecord::kPresent) chosen->ResetIfFileMissing();
    CThunder& thunder = Thunder();
    if (m_pPeDownload && m_pPeDownload->state != DownloadTaskRecord::kPresent) {
      // The worker goes on with the WinPE component and takes the new image
      // afterwards.
      m_pImageDownload = chosen;
      int64_t total = m_pPeDownload->nFileSize;
      const bool present = chosen->state == DownloadTaskRecord::kPresent;
      if (!present) total += chosen->size;
      if (m_pDownload) m_pDownload->m_totalBytes = total;
      m_downloadView.Call([&](IDownloadView& v) {
        v.SetDownloadName(present ? chosen->os_name + L"(PE组件)" : chosen->os_name);
        v.SetProgressRange(Units(total));
        v.SetTotalSize(total);
      });
    } else if (m_pImageDownload && m_pImageDownload->state == DownloadTaskRecord::kDownloading) {
      // The image being downloaded is abandoned for the new one.
      m_pImageDownload->state = DownloadTaskRecord::kNothing;
      DownTask* old = m_pImageTask;
      if (old) thunder.StopTask(old);
      m_pImageDownload = chosen;
      m_pImageTask = nullptr;
      const int64_t total = chosen->size;
      if (m_pDownload) {
        m_pDownload->m_totalBytes = total;
        m_pDownload->m_finishedBytes = 0;
      }
      const bool present = chosen->state == DownloadTaskRecord::kPresent;
      m_downloadView.Call([&](IDownloadView& v) {
        v.SetProgressRange(present ? 100 : Units(total));
        v.SetProgressValue(present ? 100 : 0);
        v.SetDownloadName(chosen->os_name);
        v.SetSpeed(0);
        v.SetTotalSize(total);
      });
      if (!present) {
        m_pImageTask = thunder.CreateTask(chosen->file_name, params.m_sImageFolder, chosen->url);
        if (m_pImageTask) thunder.StartTask(m_pImageTask);
        chosen->state = DownloadTaskRecord::kDownloading;
      }
      if (old) thunder.RemoveTask(old);
    } else if (m_pImageDownload && m_pImageDownload->state == DownloadTaskRecord::kPresent) {
      // The image had finished: the whole download step starts again.
      lock.unlock();
      DeleteDownloadWorker();
      {
        std::lock_guard<std::mutex> relock(m_mutex);
        m_pPeDownload = nullptr;
        m_pImageDownload = nullptr;
      }
      BeginDownloadPage();
    }
  }
  if (m_pDownload) {
    m_pDownload->Pause(false);
    m_downloadView.Call([](IDownloadView& v) { v.SetDownButtonState(false); });
  }
}

void CInstallSession::SavePeComponent(const std::wstring& fileName) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pPeInfo->sFileName = fileName;
  m_pPeInfo->state = DownloadTaskRecord::kPresent;
  PeComponentInfo::SaveTo(Params().m_sTempFolder + L"pe.json", *m_pPeInfo);
}

bool CInstallSession::HoldsDownloadTask(const std::wstring& url) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return (m_pPeTask && m_pPeDownload && m_pPeDownload->sUrl == url) ||
         (m_pImageTask && m_pImageDownload && m_pImageDownload->url == url);
}

bool CInstallSession::IsPeComponentPresent() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pPeInfo->state == DownloadTaskRecord::kPresent;
}

bool CInstallSession::PauseDownload(bool pause) {
  if (!m_pDownload) return false;
  m_pDownload->Pause(pause);
  m_downloadView.Call([pause](IDownloadView& v) { v.SetDownButtonState(pause); });
  return true;
}

void CInstallSession::OpenFolderInExplorer() {
  if (m_pChosen && m_pChosen->state == DownloadTaskRecord::kPresent) SelectFileInExplorer(m_pChosen->localPath);
  else ::OpenFolderInExplorer(Params().m_sImageFolder);
}

std::wstring CInstallSession::GetBackupFolder() const {
  std::lock_guard<std::mutex> lock(m_backupFolderLock);
  return m_sBackupFolder;
}

void CInstallSession::SetBackupFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(m_backupFolderLock);
  m_sBackupFolder = folder;
}
