// The install-flow controller's backup, install and image-only download.
#include <algorithm>
#include <cwctype>
#include <utility>

#include "core/disk_platform.h"
#include "core/disks.h"
#include "core/files.h"
#include "core/global_param.h"
#include "core/text.h"
#include "engine/down_os_thread.h"
#include "engine/file_check.h"
#include "engine/install_prep.h"
#include "engine/install_session.h"
#include "engine/install_thread.h"
#include "stats/points.h"
#include "stats/sender.h"

namespace {

const wchar_t kBackupFolderName[] = L"beifenshuju";
const wchar_t kInstallText[] = L"立即重装";
const wchar_t kWaitingText[] = L"等待安装...";
const wchar_t kBackupDoneText[] = L"备份成功！";
// The backup block's label while the worker lists the folders.
const wchar_t kBackupListingText[] = L"正在统计...";
// The image was deleted or changed since its download.
const wchar_t kImageGoneText[] = L"重装失败，镜像文件已不存在或不完整，请重新选择系统下载！";

// The room a drive must keep beyond the image before it receives the image
// copy: the copy may land on the drive Windows still runs from until the
// restart, which must not be filled to the last byte.
constexpr int64_t kImageCopyMargin = 1024LL * 1024 * 1024;

// CSIDL numbers of the backup sources.
constexpr int kCsidlDesktop = 0;
constexpr int kCsidlPersonal = 5;
constexpr int kCsidlFavorites = 6;

wchar_t Upper(wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); }

// The drive letter a path begins with ("d:\\x" -> 'D'); 0 for any other path.
wchar_t DriveOf(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0]) ? Upper(path[0]) : 0;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && StartsWithNoCase(text.substr(text.size() - tail.size()), tail);
}

// Where the image inside an ISO that lies on `drive` is taken out to: a
// folder of the program's own, so no file of the user's is replaced.
std::wstring ExtractedImagePathOn(wchar_t drive) { return std::wstring(1, drive) + L":\\gho-relm\\ghost.gho"; }

int64_t FreeBytesOf(wchar_t letter) {
  int64_t total = 0, free = 0;
  if (!DiskPlatform().VolumeSpace(std::wstring(1, letter) + L":\\", &total, &free)) return 0;
  return free;
}

int64_t FileSizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::wstring FileNameOf(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Releases the "starting" mark of StartInstall when it returns.
class StartingMark {
 public:
  explicit StartingMark(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
  ~StartingMark() { flag_ = false; }
  StartingMark(const StartingMark&) = delete;
  StartingMark& operator=(const StartingMark&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

IInstallPreparer& CInstallSession::Preparer() { return m_env.preparer ? *m_env.preparer : RealInstallPreparer(); }

bool CInstallSession::ChooseBackupFolder() {
  DriveList drives;
  EnumDrives(drives);
  std::vector<DriveInfo*> fixed, usb;
  for (DriveInfo* d : drives) (IsUsbDisk(GetDiskNumberOfDrive(d->root[0])) ? usb : fixed).push_back(d);
  const std::vector<DriveInfo*>& candidates = fixed.size() >= 2 ? fixed : usb;
  const DriveInfo* pick = nullptr;
  for (const DriveInfo* d : candidates) {
    if (d->isSystem) continue;
    // Only more room replaces the pick: the earlier letter wins a tie.
    if (!pick || d->freeBytes > pick->freeBytes) pick = d;
  }
  SetBackupFolder(pick ? pick->root.substr(0, 3) + kBackupFolderName : std::wstring());
  FreeDriveList(drives);
  return true;
}

bool CInstallSession::StartBackup(uint32_t mask) {
  // The old worker goes first.
  m_pBackup.reset();

  std::wstring folder = GetBackupFolder();
  while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  CGlobalParam& params = Params();
  const wchar_t drive = DriveOf(folder);
  const wchar_t* refusal = nullptr;
  if (folder.empty() || !drive) {
    refusal = L"没有可以存放备份的磁盘，请选择备份目录！";
  } else if (SamePartition(drive, params.m_cInstallTarget) || SamePartition(drive, params.m_cSystemDrive)) {
    refusal = L"备份目录在将要重装系统的磁盘上，重装时会被清除，请选择其他磁盘上的备份目录！";
  } else if (AnsiToWide(WideToAnsi(folder)) != folder) {
    // The WinPE side reads the folder in the ANSI code page.
    refusal = L"备份目录的名称含有无法识别的字符，请选择其他备份目录！";
  }
  if (refusal) {
    if (ICheckView* view = m_checkView.UiThreadView()) view->ShowBackupFolderRefused(refusal);
    return false;
  }

  struct Source {
    uint32_t bit;
    int csidl;
    const wchar_t* below;
  };
  const Source sources[] = {{1, kCsidlDesktop, L""},
                            {8, kCsidlPersonal, L""},
                            {2, kCsidlPersonal, L"\\Tencent Files"},
                            {4, kCsidlFavorites, L""}};
  std::vector<std::wstring> folders;
  for (const Source& s : sources) {
    if (!(mask & s.bit)) continue;
    // The chat files lie inside the documents.
    if (s.bit == 2 && (mask & 8)) continue;
    const std::wstring base = m_env.specialFolder ? m_env.specialFolder(s.csidl) : GetSpecialFolderPath(s.csidl);
    if (!base.empty()) folders.push_back(base + s.below);
  }

  // What else lands on the backup's drive, and its room, as they stand before the downloads
  // begin; the backup's own size is known once the worker has listed the folders.
  int64_t downloads = 0;
  if (SamePartition(drive, DriveOf(params.m_sProgramFolder))) {
    if (m_pChosen) downloads += m_pChosen->size;
    if (!IsPeComponentReady()) downloads += m_pPeInfo->nFileSize;
  }
  const int64_t free = FreeBytesOf(drive);

  m_downloadView.Call([&](IDownloadView& v) {
    v.ShowBackupProgress(folder);
    v.SetBackupLabel(kBackupListingText);
  });
  {
    std::lock_guard<std::mutex> lock(m_flagLock);
    m_nBackupNotCopied = 0;
    m_sBackupFailureList.clear();
  }
  // A backup that is still listing is a running backup: no install until it has ended.
  SetBackupDone(false);
  m_pBackup = std::make_unique<CBackupThread>(
      mask, std::move(folders), folder,
      [this](int32_t done, int32_t all) {
        m_downloadView.Call([&](IDownloadView& v) { v.SetBackupProgress(done, all); });
      },
      [this](const BackupResult& result) { OnBackupFinished(result); }, m_env.backupCopy,
      [this, downloads, free](int64_t bytes) {
        const int64_t needed = bytes + downloads;
        if (needed <= free) return true;
        m_downloadView.Call([&](IDownloadView& v) { v.ShowBackupRefused(needed - free); });
        return false;
      },
      m_env.backupListing);
  m_pBackup->Start();
  return true;
}

void CInstallSession::AbandonRefusedBackup() {
  // First the download: once it is gone no end of it can arm the countdown.
  DeleteDownloadWorker();
  m_pBackup.reset();
  std::lock_guard<std::mutex> lock(m_flagLock);
  m_bBackupDone = true;
}

void CInstallSession::OnBackupFinished(const BackupResult& result) {
  // The WinPE side learns where the backup is, also after an incomplete one.
  Preparer().WriteConfigBP(result.backupFolder);
  const int32_t missing = static_cast<int32_t>(result.failures.size());
  std::wstring label = kBackupDoneText;
  if (missing > 0) {
    label = L"有" + std::to_wstring(missing) + L"个文件未能备份";
    // Short enough for the panel's label, also with a numbered name ("未备份的文件 (2).txt"): the
    // list lies in the folder named beside it.
    label += result.failureListPath.empty() ? L"！" : L"，见“" + FileNameOf(result.failureListPath) + L"”";
  }
  m_downloadView.Call([&](IDownloadView& v) { v.SetBackupLabel(label); });
  {
    std::lock_guard<std::mutex> lock(m_flagLock);
    m_nBackupNotCopied = missing;
    m_sBackupFailureList = result.failureListPath;
  }
  SetBackupDone(true);
}

bool CInstallSession::IsInstallBusy() const {
  return m_bInstallBusy || m_bInstallStarting || (m_pInstall && m_pInstall->IsInstalling());
}

void CInstallSession::EndInstallWithoutWorker() {
  m_downloadView.Call([](IDownloadView& v) { v.SetInstallButtonText(kInstallText); });
  std::lock_guard<std::mutex> lock(m_flagLock);
  ApplyInstallRule(false);
}

DownloadTaskRecord* CInstallSession::FindVerifiedImage(const std::wstring& url) {
  std::lock_guard<std::mutex> lock(m_mutex);
  DownloadTaskRecord* r = FindImage(url);
  return r && r == m_pChosen && r == m_pImageDownload && r->state == DownloadTaskRecord::kPresent ? r : nullptr;
}

bool CInstallSession::IsImageStillOnDisk(const std::wstring& url) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    DownloadTaskRecord* image = FindImage(url);
    if (!image) return false;
    if (FileSizeOf(image->localPath) == image->size) return true;
    DownloadLog(L"镜像文件已不存在或不完整：" + image->localPath + L"\n");
    ForgetImageCheck(image->localPath);
    image->localPath.clear();
    image->state = image->StateWithoutFile();
  }
  {
    std::lock_guard<std::mutex> lock(m_flagLock);
    m_bDownloadsComplete = false;
  }
  m_downloadView.Call([](IDownloadView& v) { v.ShowDownloadFailed(kImageGoneText); });
  return false;
}

bool CInstallSession::MoveImageOffTarget(std::wstring& extractedImage) {
  CGlobalParam& params = Params();
  DownloadTaskRecord* image = m_pChosen;
  const std::wstring url = image->url;
  const wchar_t target = params.m_cInstallTarget;
  const wchar_t system = params.m_cSystemDrive;
  // The image inside an ISO is taken out beside the copy; it is no larger
  // than the ISO.
  const bool iso = EndsWithNoCase(image->localPath, L".iso");
  const int64_t size = FileSizeOf(image->localPath);
  if (iso && size < 0) return false;

  // Already off the target (a retry after a failed preparation): no copy,
  // only the room for what is taken out of an ISO.
  const wchar_t holder = DriveOf(image->localPath);
  if (holder && !SamePartition(holder, target)) {
    extractedImage.clear();
    if (!iso) return true;
    const std::wstring inside = ExtractedImagePathOn(holder);
    if (FreeBytesOf(holder) + std::max<int64_t>(FileSizeOf(inside), 0) < size + kImageCopyMargin) {
      if (IDownloadView* view = m_downloadView.UiThreadView()) view->ShowNoRoomForImage();
      return false;
    }
    extractedImage = inside;
    return true;
  }
  if (size < 0) return false;
  const int64_t extracted = iso ? size : 0;

  const int64_t room = size + extracted + kImageCopyMargin;
  const std::wstring name = FileNameOf(image->localPath).empty() ? image->file_name : FileNameOf(image->localPath);
  std::wstring copy;
  // The system drive first, unless the install overwrites it.
  if (!SamePartition(system, target) && FreeBytesOf(system) >= room)
    copy = std::wstring(1, Upper(system)) + L":\\" + name;
  if (copy.empty()) {
    DriveList drives;
    EnumFixedDrives(drives);
    for (const DriveInfo* d : drives) {
      const wchar_t letter = d->root[0];
      if (SamePartition(letter, system) || SamePartition(letter, target)) continue;
      if (d->freeBytes >= room) {
        copy = d->root.substr(0, 3) + name;
        break;
      }
    }
    FreeDriveList(drives);
  }
  if (copy.empty()) {
    if (IDownloadView* view = m_downloadView.UiThreadView()) view->ShowNoRoomForImage();
    return false;
  }
  // A file of the user's with the image's name stays: the copy goes beside it ("name (2).ext").
  copy = FreeName(copy);
  IDownloadView* view = m_downloadView.UiThreadView();
  if (!view || !view->CopyImage(image->localPath, copy)) return false;
  // The copy box's message loop ran: the image is looked up again.
  image = FindVerifiedImage(url);
  if (!image) return false;
  image->localPath = copy;
  extractedImage = iso ? ExtractedImagePathOn(DriveOf(copy)) : std::wstring();
  return true;
}

void CInstallSession::StartInstall() {
  // A countdown tick or a click while the copy box or a question is open
  // comes back here: one install at a time.
  if (IsInstallBusy()) return;
  StartingMark starting(m_bInstallStarting);
  m_downloadView.Call([](IDownloadView& v) {
    v.StopInstallCountdown();
    v.EnableInstall(false);
  });
  // The image is the one chosen, and the one whose download completed and was checked. It is
  // named by its address from here on and looked up again after every box: a box's message loop
  // may see the user pick another image, or the records change.
  const std::wstring imageUrl = m_pChosen ? m_pChosen->url : std::wstring();
  int32_t missing = 0;
  std::wstring list;
  bool ready = false;
  {
    std::lock_guard<std::mutex> lock(m_flagLock);
    ready = m_bDownloadsComplete && m_bBackupDone;
    missing = m_nBackupNotCopied;
    list = m_sBackupFailureList;
  }
  // Before anything is copied or prepared, the image is still there as it was downloaded.
  if (!ready || !FindVerifiedImage(imageUrl) || !IsImageStillOnDisk(imageUrl)) {
    EndInstallWithoutWorker();
    return;
  }
  CGlobalParam& params = Params();
  // The letter the check page listed may name a CD drive, a network drive or nothing by now.
  if (!IsFixedLocalPartition(params.m_cInstallTarget)) {
    if (IDownloadView* view = m_downloadView.UiThreadView()) view->ShowTargetNotUsable(Upper(params.m_cInstallTarget));
    EndInstallWithoutWorker();
    return;
  }
  if (missing > 0) {
    IDownloadView* view = m_downloadView.UiThreadView();
    if (!view || !view->AskInstallDespiteBackup(missing, list) || !FindVerifiedImage(imageUrl)) {
      EndInstallWithoutWorker();
      return;
    }
  }
  // Where the image inside an ISO is taken out to; empty: the program's tool
  // folder, which is then not on the target.
  std::wstring extractedImage;
  if (SamePartition(params.m_cInstallTarget, DriveOf(params.m_sProgramFolder)) && !MoveImageOffTarget(extractedImage)) {
    EndInstallWithoutWorker();
    return;
  }
  for (;;) {
    DriveList usb;
    const bool any = EnumUsbDrives(usb);
    FreeDriveList(usb);
    if (!any) break;
    IDownloadView* view = m_downloadView.UiThreadView();
    if (!view || view->AskRemoveUsb() == 0) {
      EndInstallWithoutWorker();
      return;
    }
  }
  DownloadTaskRecord* image = FindVerifiedImage(imageUrl);
  if (!image || !IsDownloadComplete()) {
    EndInstallWithoutWorker();
    return;
  }
  m_downloadView.Call([](IDownloadView& v) { v.SetInstallButtonText(kWaitingText); });

  InstallJob job;
  job.osName = image->os_name;
  job.imagePath = image->localPath;
  job.extractedImagePath = extractedImage;
  job.peIsoPath = params.m_sPeFolder + m_pPeInfo->sFileName;
  job.targetLetter = Upper(params.m_cInstallTarget);
  m_checkView.Call([&](ICheckView& v) { job.failureWindow = v.FrameWindow(); });
  job.preparer = &Preparer();
  Sender();
  job.sender = m_env.sender;
  job.rebootFailed = [this] { ReportRebootFail(); };
  job.bootNotRestored = [this](const std::wstring& keptPath) {
    m_downloadView.Call([&](IDownloadView& v) { v.ShowBootNotRestored(keptPath); });
  };
  m_pInstall.reset();
  m_pInstall = std::make_unique<CInstallThread>(std::move(job));
  if (!m_pInstall->Start()) {
    m_pInstall.reset();
    EndInstallWithoutWorker();
  }
}

void CInstallSession::ReportRebootFail() {
  m_downloadView.Call([](IDownloadView& v) { v.ShowRebootFailed(); });
  Sender().AddPoint(new FixedDldRebootFail(m_pChosen ? m_pChosen->os_name : std::wstring()));
  SetEvent(Sender().WakeEvent());
}

bool CInstallSession::OpenIsoDownloadBox(const std::list<DownloadTaskRecord*>& images, const std::wstring& folder) {
  for (DownloadTaskRecord* r : images)
    if (r->state == DownloadTaskRecord::kPresent) r->ResetIfFileMissing();
  if (IChoiceView* view = m_choiceView.UiThreadView()) view->ShowIsoDownloadBox(images, folder);
  m_choiceView.Call([](IChoiceView& v) { v.RefreshItemStates(); });
  return true;
}

bool CInstallSession::StartIsoDownload(const std::list<DownloadTaskRecord*>& images, const std::wstring& folder) {
  if (m_pIsoDownload) {
    if (m_pIsoDownload->IsRunning()) return false;
    m_pIsoDownload.reset();
  }
  if (m_env.isoDownloadWorker) {
    m_pIsoDownload = m_env.isoDownloadWorker(this, images, folder);
  } else {
    // The worker reads these on its thread.
    Params();
    Thunder();
    m_pIsoDownload = std::make_unique<CDownOSThread>(this, images, folder);
  }
  return m_pIsoDownload && m_pIsoDownload->Start();
}

void CInstallSession::DeleteIsoDownloadWorker() { m_pIsoDownload.reset(); }

void CInstallSession::DeleteInstallWorkers() {
  m_pBackup.reset();
  m_pInstall.reset();
  m_pIsoDownload.reset();
}
