#include "usbmaker/udisk_session.h"

#include <cstdio>

#include "core/disk_platform.h"
#include "core/global_param.h"
#include "core/text.h"
#include "engine/thunder.h"
#include "stats/sender.h"
#include "usbmaker/multi_down_thread.h"
#include "usbmaker/stick_partition.h"
#include "usbmaker/stick_tools.h"
#include "usbmaker/test_boot.h"
#include "usbmaker/umake_thread.h"
#include "usbmaker/usb_cancel.h"

// A listed stick: what EnumUsbDrives said of it, and who its disk is. The
// DriveInfo is the key of its row.
struct CUDiskSession::Stick {
  DriveInfo info;
  bool identified = false;
  DiskIdentityFacts identity;

  UsbStickKey Key() const { return UsbStickKey{info.root, info.diskNumber, identified, identity, {}}; }
  // The same stick on the same letters: a stick swapped in on the letters of
  // another differs in its disk number or in who its disk is.
  bool SameAs(const Stick& o) const { return Key().SameStick(o.Key()); }
  // It lies on the disk of `job`.
  bool IsDiskOf(const UsbStickChoice& job) const {
    return identified && info.diskNumber == job.diskNumber && identity == job.identity;
  }
};

namespace {

// The letters of a stick's root: "E,F" of "E,F:\\".
std::wstring RootLetters(const std::wstring& root) { return root.substr(0, root.find(L':')); }

// The text of a stick's row: "E:(hd2) KINGSTON".
std::wstring RowText(const DriveInfo& info) {
  const std::wstring letters = RootLetters(info.root);
  wchar_t text[400];
  swprintf(text, 400, L"%ls:(hd%d) %ls", letters.c_str(), static_cast<int>(info.diskNumber), info.label.c_str());
  return text;
}

// The volumes on the letters of `root` ("E,F:\\"), in their order.
std::vector<StickVolumeMark> VolumeMarks(const std::wstring& root) {
  std::vector<StickVolumeMark> marks;
  for (wchar_t letter : RootLetters(root)) {
    if (letter == L',') continue;
    const std::wstring volume = std::wstring(1, letter) + L":\\";
    StickVolumeMark mark;
    std::wstring fileSystem;
    mark.read = DiskPlatform().VolumeInformation(volume, &mark.label, &fileSystem) &&
                DiskPlatform().VolumeSerialNumber(volume, &mark.serialNumber);
    marks.push_back(mark);
  }
  return marks;
}

}  // namespace

CUDiskSession::CUDiskSession(std::list<DownloadTaskRecord*>* tasks, PeComponentInfo* peInfo, CInstallSession* install,
                             InstallEnvironment environment, UDiskEnvironment usb)
    : m_pTasks(tasks),
      m_pPeInfo(peInfo),
      m_pInstall(install),
      m_env(std::move(environment)),
      m_usb(std::move(usb)),
      m_format(m_usb.restore, m_usb.convert) {
  if (!m_usb.makeUsb) m_usb.makeUsb = [](const UsbStickChoice& stick, std::atomic<HWND>* target) {
    return MakeUsb(stick, target);
  };
}

CUDiskSession::~CUDiskSession() {
  // The download worker hands over to the make worker: it stops first.
  m_pMultiDown.reset();
  std::unique_ptr<CUMakeThread> make;
  {
    std::lock_guard<std::mutex> lock(m_makeLock);
    make.swap(m_pMakeWorker);
  }
  make.reset();
  m_pSelected = nullptr;
}

CGlobalParam& CUDiskSession::Params() { return m_env.Params(); }
CThunder& CUDiskSession::Thunder() { return m_env.Thunder(); }
CFixedPoint& CUDiskSession::Sender() { return m_env.Sender(); }

std::list<const DriveInfo*> CUDiskSession::Sticks() const {
  std::list<const DriveInfo*> keys;
  for (const auto& s : m_sticks) keys.push_back(&s->info);
  return keys;
}

std::optional<UsbStickKey> CUDiskSession::KeyOf(const DriveInfo* key) const {
  for (const auto& s : m_sticks) {
    if (&s->info != key) continue;
    UsbStickKey chosen = s->Key();
    chosen.volumes = VolumeMarks(s->info.root);
    return chosen;
  }
  return std::nullopt;
}

const CUDiskSession::Stick* CUDiskSession::FindStick(const UsbStickKey& key) const {
  for (const auto& s : m_sticks)
    if (s->Key().SameStick(key)) return s.get();
  return nullptr;
}

bool CUDiskSession::JobRuns() const {
  return (m_pMakeWorker && m_pMakeWorker->IsRunning()) || m_format.Running();
}

void CUDiskSession::RefreshUsbList() {
  DriveList drives;
  EnumUsbDrives(drives);
  std::list<std::unique_ptr<Stick>> now;
  for (const DriveInfo* d : drives) {
    auto s = std::make_unique<Stick>();
    s->info = *d;
    // The root of a stick with several letters ("E,F:\\") names no volume:
    // the label is its first letter's.
    if (s->info.label.empty() && !s->info.root.empty()) {
      std::wstring fileSystem;
      DiskPlatform().VolumeInformation(s->info.root.substr(0, 1) + L":\\", &s->info.label, &fileSystem);
    }
    s->identified = DiskPlatform().DiskIdentity(d->diskNumber, &s->identity);
    now.push_back(std::move(s));
  }
  FreeDriveList(drives);

  // Sticks gone, or replaced by another on their letters.
  const UsbStickChoice* job = JobRuns() && m_jobDisk ? &*m_jobDisk : nullptr;
  for (auto it = m_sticks.begin(); it != m_sticks.end();) {
    const Stick* same = nullptr;
    for (const auto& n : now)
      if (n && (*it)->SameAs(*n)) same = n.get();
    if (same) {
      // The running job's stick shows what the job made of it (labels, sizes).
      if (job && (*it)->IsDiskOf(*job)) ShowAnew(**it, same->info);
      ++it;
      continue;
    }
    if (job && (*it)->IsDiskOf(*job)) {
      if (FollowJobStick(**it, now)) {
        ++it;
        continue;
      }
      // The job's stick went away: the job fails at its next step, and the
      // cancel ends the tool it runs now. Nothing else is ended: the tools
      // that run without a job are another's (the boot preparation's). A
      // stick put in later on the disk's number, even one that tells the same
      // identity, is not the job's: nothing is followed for the job any more,
      // and a make box that opens now finds no stick of the make.
      g_usbCancel.Set();
      m_jobDisk.reset();
      m_jobStick.reset();
      job = nullptr;
    }
    const DriveInfo* key = &(*it)->info;
    if (key == m_pSelected) m_pSelected = nullptr;
    if (m_pPage) m_pPage->RemoveRowOf(key);
    it = m_sticks.erase(it);
  }
  // New sticks, in the order they were listed.
  for (auto& n : now) {
    if (!n) continue;
    bool known = false;
    for (const auto& s : m_sticks) known = known || s->SameAs(*n);
    if (known) continue;
    m_sticks.push_back(std::move(n));
    const DriveInfo& info = m_sticks.back()->info;
    if (m_pPage) m_pPage->AddRow(RowText(info), info.totalBytes, &info);
  }

  if (!m_pPage) return;
  if (!m_pSelected && !m_sticks.empty()) {
    m_pPage->SetListBackground(std::wstring());
    const DriveInfo* first = &m_sticks.front()->info;
    if (m_pPage->IsMainWindowEnabled() && m_pPage->SelectRowByKey(first)) m_pSelected = first;
  }
  if (m_sticks.empty()) m_pPage->SetListBackground(kNoStickBackground);
}

bool CUDiskSession::FollowJobStick(Stick& stick, std::list<std::unique_ptr<Stick>>& now) {
  const UsbStickChoice& job = *m_jobDisk;
  for (auto& n : now) {
    if (!n || !n->IsDiskOf(job)) continue;
    const UsbStickKey before = stick.Key();
    ShowAnew(stick, n->info);
    n.reset();
    if (m_jobStick && m_jobStick->SameStick(before)) m_jobStick = stick.Key();
    return true;
  }
  // Not listed: between the wipe and the new partitions the disk has no
  // letters.
  return VerifyUsbStick(job, 0);
}

void CUDiskSession::ShowAnew(Stick& stick, const DriveInfo& now) {
  if (RowText(now) == RowText(stick.info) && now.totalBytes == stick.info.totalBytes) return;
  stick.info = now;
  if (m_pPage) m_pPage->ChangeRow(&stick.info, RowText(stick.info), stick.info.totalBytes);
}

void CUDiskSession::SelectStick(const DriveInfo* key) {
  m_pSelected = nullptr;
  for (const auto& s : m_sticks)
    if (&s->info == key) m_pSelected = key;
}

bool CUDiskSession::ChooseStick(const Stick& stick, const UsbStickKey& chosen, UsbStickChoice& choice) {
  const wchar_t letter = stick.info.root.empty() ? 0 : stick.info.root[0];
  if (!letter || !ChooseUsbStick(letter, choice)) return false;
  // The disk behind the letter now must be the one the row shows, with the
  // volumes it had when the user was asked.
  return choice.diskNumber == stick.info.diskNumber && stick.identified && choice.identity == stick.identity &&
         VolumeMarks(stick.info.root) == chosen.volumes;
}

bool CUDiskSession::StartMake() {
  if (!m_pPage) return false;
  const std::optional<UsbStickKey> chosen = KeyOf(m_pSelected);
  if (!chosen) {
    m_pPage->AskSelectUDisk();
    return false;
  }
  // Nothing is confirmed until the user answers for this stick.
  m_job = UsbMakeJob();
  m_jobStick.reset();
  if (!m_pPage->ConfirmMake()) return false;
  // The question's message loop may have changed the list: the stick is
  // looked up again by who it is, and the job works on a copy of it.
  const Stick* stick = FindStick(*chosen);
  UsbMakeJob job;
  if (!stick || !ChooseStick(*stick, *chosen, job.stick)) {
    std::printf("%s", WideToAnsi(L"选定的U盘已无法识别：" + chosen->root + L"\n").c_str());
    m_pPage->ShowMakeBox();  // "没找到U盘"
    return false;
  }
  job.stickKnown = true;
  job.label = stick->info.label;
  m_job = job;
  m_jobStick = chosen;
  makeDone = false;
  peOnly = true;
  m_job.peOnly = true;

  if (!m_pInstall || !m_pInstall->IsPeComponentReady()) {
    DownloadTaskList tasks;
    tasks.push_back(new DownloadTaskRecord(kPeRowName, L"", m_pPeInfo->sFileName, m_pPeInfo->nFileSize,
                                           m_pPeInfo->sUrl, 64));
    if (!m_pPage->ShowDownloadBox(tasks)) return false;
  }
  if (m_pInstall && m_pInstall->IsPeComponentReady()) m_pPage->ShowMakeBox();
  return true;
}

bool CUDiskSession::StartFormat(bool format, bool ntfs, const std::optional<UsbStickKey>& chosen, HWND box) {
  if (m_format.Running()) return false;
  std::optional<UsbStickChoice> stick;
  if (const Stick* s = chosen ? FindStick(*chosen) : nullptr) {
    UsbStickChoice choice;
    if (ChooseStick(*s, *chosen, choice)) stick = choice;
  }
  if (!stick)
    std::printf("%s", WideToAnsi(L"选定的U盘已无法识别：" + (chosen ? chosen->root : std::wstring()) + L"\n").c_str());
  NoteStickRefusal(StickRefusal::kNone);
  if (!m_format.Start(format, ntfs, stick, box)) return false;
  m_jobDisk = stick;
  return true;
}

bool CUDiskSession::HasMakeStick() const {
  const Stick* stick = m_jobStick ? FindStick(*m_jobStick) : nullptr;
  // Until the make begins the stick keeps the volumes it had at the question;
  // from then on the make's own steps change them.
  return stick && (m_pMakeWorker || VolumeMarks(stick->info.root) == m_jobStick->volumes);
}

bool CUDiskSession::StartMakeThread() {
  std::lock_guard<std::mutex> lock(m_makeLock);
  if (m_pMakeWorker || !HasMakeStick()) return false;
  // Cleared here, before the worker exists: a cancel from now on (a box that
  // ends as the make starts) is this job's and stays.
  g_usbCancel.Clear();
  NoteStickRefusal(StickRefusal::kNone);
  uDiskState = 0;
  UsbMakeJob job = m_job;
  job.peOnly = peOnly;
  job.peIsoPath = Params().m_sPeFolder + m_pPeInfo->sFileName;
  m_jobDisk = job.stick;
  const HWND target = m_pPage ? m_pPage->MainWindow() : nullptr;
  m_pMakeWorker = std::make_unique<CUMakeThread>(this, target, std::move(job), m_usb.makeUsb, m_usb.copy);
  makeDone = false;
  makeResult = false;
  return m_pMakeWorker->Start();
}

uint64_t CUDiskSession::GetMadeBytes() const {
  std::lock_guard<std::mutex> lock(m_makeLock);
  return m_pMakeWorker ? m_pMakeWorker->GetMadeBytes() : 0;
}

uint64_t CUDiskSession::GetQueuedBytes() const {
  std::lock_guard<std::mutex> lock(m_makeLock);
  return m_pMakeWorker ? m_pMakeWorker->GetTotalBytes() : 0;
}

void CUDiskSession::AbandonMake() {
  std::unique_ptr<CUMakeThread> make;
  {
    std::lock_guard<std::mutex> lock(m_makeLock);
    make.swap(m_pMakeWorker);
  }
  if (!make) return;
  // Asked first: a worker that has not begun its step does not begin it, and
  // its tool runs end on the stop. The cancel then ends the tool that runs
  // now, so the wait is short.
  make->RequestStop();
  g_usbCancel.Set();
  make.reset();
}

bool CUDiskSession::StartMultiDown(const std::list<DownloadTaskRecord*>& tasks, IDownloadRows* rows) {
  if (m_pMultiDown) return false;
  m_pMultiDown = std::make_unique<CMultiDownThread>(this, tasks, rows);
  return m_pMultiDown->Start();
}

void CUDiskSession::DeleteMultiDownWorker() { m_pMultiDown.reset(); }

bool CUDiskSession::HandToMakeWorker(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(m_makeLock);
  return m_pMakeWorker && m_pMakeWorker->AddFile(path);
}

bool CUDiskSession::EndMakeQueue() {
  std::lock_guard<std::mutex> lock(m_makeLock);
  return m_pMakeWorker && m_pMakeWorker->AddEndMark();
}
