/*
 * Runs one window's controls: it turns window messages into control events, paints the control
 * tree through an offscreen bitmap, and keeps the window's timers, fonts, focus, hover and capture
 * state. Most calls do nothing until Init has stored the window handle and the owning thread.
 * Notifications go to the registered notifiers, and work from other threads goes through a locked
 * queue that is drained on the window's thread when a private posted message arrives. Controls
 * taken out of the tree are hidden and deleted later through a second posted message. Decoded
 * images are cached for the whole process, and a probe switched on by an environment variable can
 * dump every control's state as text or replay a click.
 */
#include "duilib/UIManager.h"

#include <algorithm>
#include <cwchar>

#include "duilib/UICommonControls.h"
#include "duilib/UIContainer.h"
#include "duilib/UIControl.h"
#include "duilib/UIList.h"
#include "duilib/UIProbe.h"

namespace DuiLib {

namespace {

// Private message ids: the first drains the cross-thread call queue, the second deletes the
// controls handed to AddDelayedCleanup.
constexpr UINT WM_DUI_RUNQUEUED = WM_APP + 0x3A0;
constexpr UINT WM_DUI_CLEANUP = WM_APP + 0x3A1;

HINSTANCE g_instance = nullptr;
// A function-local static, so the path exists on first use whatever order globals are built in.
CDuiString& ResourceRoot() {
  static CDuiString root;
  return root;
}

// Read once at start-up: the probe is on only when the variable exists and its value begins with
// '1'. EnableProbe can change it later.
bool g_probeEnabled = [] {
  wchar_t value[8] = {};
  return GetEnvironmentVariableW(kProbeEnvironment, value, 8) > 0 && value[0] == L'1';
}();

// Notifiers and message filters: each listed once, in the order they came.
template <class T>
bool AddOnce(std::vector<T*>& list, T* entry) {
  // A null entry and an entry already listed are both refused with false, so a second add does not
  // make a notifier or filter run twice.
  if (!entry || std::find(list.begin(), list.end(), entry) != list.end()) return false;
  list.push_back(entry);
  return true;
}
template <class T>
bool RemoveOne(std::vector<T*>& list, T* entry) {
  // Removes only the first match; removing an entry that is not listed returns false and changes
  // nothing.
  auto it = std::find(list.begin(), list.end(), entry);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Decoded images, shared by every window of the process.
struct ImageCache {
  std::mutex lock;
  std::map<std::wstring, TImageInfo*> images;
  // Runs at static destruction and frees every cached image, so pointers from GetImage must not be
  // used after that.
  ~ImageCache() {
    for (auto& entry : images) CRenderEngine::FreeImage(entry.second);
  }
};
ImageCache& Images() {
  static ImageCache cache;
  return cache;
}

// Returns every control it sees, so the choice of the control under the point rests wholly on the
// hit-test flags FindControl passes.
CControlUI* CALLBACK FindByPoint(CControlUI* control, LPVOID) { return control; }

CControlUI* CALLBACK FindByName(CControlUI* control, LPVOID data) {
  return control->GetName() == static_cast<const wchar_t*>(data) ? control : nullptr;
}

struct GroupQuery {
  const wchar_t* group;
  std::vector<CControlUI*>* found;
};
// Always returns null, so the walk never stops early and visits every control; only options whose
// group matches exactly are collected.
CControlUI* CALLBACK CollectGroup(CControlUI* control, LPVOID data) {
  auto* query = static_cast<GroupQuery*>(data);
  auto* option = static_cast<COptionUI*>(control->GetInterface(DUI_CTR_OPTION));
  if (option && wcscmp(option->GetGroup(), query->group) == 0) query->found->push_back(control);
  return nullptr;
}

// Returns null for every control so the walk goes on to the end, collecting each control it
// reaches.
CControlUI* CALLBACK CollectAll(CControlUI* control, LPVOID data) {
  static_cast<std::vector<CControlUI*>*>(data)->push_back(control);
  return nullptr;
}

void FillFont(TFontInfo& info, const wchar_t* face, int size, bool bold, bool underline, bool italic) {
  // Any font already held by this slot is deleted first, so refilling a slot does not leak the old
  // handle.
  if (info.hFont) DeleteObject(info.hFont);
  LOGFONTW lf = {};
  // A negative height asks GDI for a character height of size pixels, not a cell height.
  lf.lfHeight = -size;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfUnderline = underline;
  lf.lfItalic = italic;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  // lf was zero-filled, so copying at most LF_FACESIZE - 1 characters leaves the face name
  // terminated even when it is too long.
  wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  info.hFont = CreateFontIndirectW(&lf);
  wcsncpy(info.sFontName, face, LF_FACESIZE - 1);
  info.iSize = size;
  info.bBold = bold;
  info.bUnderline = underline;
  info.bItalic = italic;
  // Clearing the metrics makes GetFontInfo measure the new font again the next time it is asked
  // for.
  info.tm = TEXTMETRICW{};
}

// Appends an escaped copy of text to out. Tab and newline separate probe fields and lines, so they
// become \t and \n, a backslash doubles, and carriage returns are dropped; "a<TAB>b" becomes a\tb.
// A null text appends nothing.
void Escape(std::wstring& out, const wchar_t* text) {
  for (const wchar_t* p = text; p && *p; ++p) {
    if (*p == L'\\') out += L"\\\\";
    else if (*p == L'\t') out += L"\\t";
    else if (*p == L'\n') out += L"\\n";
    else if (*p == L'\r') continue;
    else out += *p;
  }
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() { FillFont(m_defaultFont, L"微软雅黑", 12, false, false, false); }

CPaintManagerUI::~CPaintManagerUI() {
  // Closes the queue first, so no call can run on this manager while it is torn down; each dropped
  // call's onDrop still runs.
  DropAllQueued();
  for (const TimerInfo& t : m_timers)
    if (m_hWndPaint) ::KillTimer(m_hWndPaint, t.winId);
  m_timers.clear();
  DoCleanup();
  // m_pRoot is cleared before the delete, so the manager no longer points at the tree while that
  // tree is destroyed.
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  delete root;
  // Runs a second time for controls handed to AddDelayedCleanup while the tree was being deleted.
  DoCleanup();
  std::vector<CControlUI*> kept;
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    // Taken under the lock because KeepUntilEnd appends to m_kept while holding it.
    kept.swap(m_kept);
  }
  for (CControlUI* control : kept) delete control;
  for (auto& font : m_fonts)
    if (font.second->hFont) DeleteObject(font.second->hFont);
  if (m_defaultFont.hFont) DeleteObject(m_defaultFont.hFont);
  DestroyOffscreen();
}

HINSTANCE CPaintManagerUI::GetInstance() { return g_instance ? g_instance : GetModuleHandleW(nullptr); }
void CPaintManagerUI::SetInstance(HINSTANCE hInst) { g_instance = hInst; }

CDuiString CPaintManagerUI::GetInstancePath() {
  wchar_t path[MAX_PATH + 1] = {};
  // Keeps the directory with its trailing backslash: a module file in some folder yields that
  // folder ending in a backslash. With no backslash the whole name is returned.
  GetModuleFileNameW(GetInstance(), path, MAX_PATH);
  wchar_t* slash = wcsrchr(path, L'\\');
  if (slash) slash[1] = 0;
  return CDuiString(path);
}

CDuiString CPaintManagerUI::GetCurrentPath() {
  wchar_t path[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, path);
  return CDuiString(path);
}

void CPaintManagerUI::SetCurrentPath(const wchar_t* pStrPath) {
  SetCurrentDirectoryW(pStrPath);
  SetResourcePath(pStrPath);
}

void CPaintManagerUI::SetResourcePath(const wchar_t* pStrPath) {
  CDuiString& root = ResourceRoot();
  root = pStrPath;
  // Appends a backslash unless the path already ends in one of the two separators; an empty path
  // stays empty.
  if (!root.IsEmpty() && root[root.GetLength() - 1] != L'\\' && root[root.GetLength() - 1] != L'/') root += L'\\';
}

const CDuiString& CPaintManagerUI::GetResourcePath() {
  CDuiString& root = ResourceRoot();
  // An unset root is filled lazily with the module's directory on first read.
  if (root.IsEmpty()) SetResourcePath(GetInstancePath());
  return root;
}

CDuiString CPaintManagerUI::ResolvePath(const wchar_t* path) {
  if (!path || !*path) return CDuiString();
  // Only a drive form (a letter then a colon) or a path starting with two backslashes counts as
  // absolute; everything else, a single leading backslash included, is put after the resource
  // root.
  const bool absolute = (path[0] && path[1] == L':') || (path[0] == L'\\' && path[1] == L'\\');
  if (absolute) return CDuiString(path);
  return GetResourcePath() + path;
}

void CPaintManagerUI::Init(HWND hWnd) {
  m_hWndPaint = hWnd;
  // Calls are judged to be on the UI thread by comparing with this id.
  m_dwThreadId = GetWindowThreadProcessId(hWnd, nullptr);
  std::lock_guard<std::mutex> guard(m_queueLock);
  // Reopens the queue, which DropAllQueued closed, so a manager given a window again accepts
  // queued calls.
  m_bQueueClosed = false;
}

// Before Init the id is 0, and every thread counts as the UI thread.
bool CPaintManagerUI::IsUIThread() const { return m_dwThreadId == 0 || GetCurrentThreadId() == m_dwThreadId; }

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = {cx, cy};
  // The size is stored even without a window; it is applied now only when both sides are positive.
  if (m_hWndPaint && cx > 0 && cy > 0)
    SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void CPaintManagerUI::SetTransparent(int nOpacity) {
  if (!m_hWndPaint) return;
  // Clamped to 0–255 before the cast to BYTE, so 300 becomes 255 rather than wrapping.
  nOpacity = std::max(0, std::min(nOpacity, 255));
  const LONG ex = GetWindowLongW(m_hWndPaint, GWL_EXSTYLE);
  SetWindowLongW(m_hWndPaint, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  SetLayeredWindowAttributes(m_hWndPaint, 0, static_cast<BYTE>(nOpacity), LWA_ALPHA);
}

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  if (!pControl) return false;
  // Attaching the current root again only re-runs the setup below; a different old root is
  // detached from the hover, press and focus pointers and deleted later, not now.
  if (m_pRoot && m_pRoot != pControl) {
    ForgetControl(m_pRoot);
    AddDelayedCleanup(m_pRoot);
  }
  m_pRoot = pControl;
  InitControls(pControl, nullptr);
  NeedUpdate();
  return true;
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (!pControl) return false;
  // With no parent given, the control keeps the parent it already has.
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  return true;
}

void CPaintManagerUI::ForgetControl(CControlUI* control) {
  // True when c is the control itself or lies anywhere below it, found by walking c's parent chain
  // upward.
  auto within = [control](CControlUI* c) {
    for (; c; c = c->GetParent())
      if (c == control) return true;
    return false;
  };
  if (within(m_pEventHover)) m_pEventHover = nullptr;
  if (within(m_pEventClick)) m_pEventClick = nullptr;
  if (within(m_pLastPressed)) m_pLastPressed = nullptr;
  if (within(m_pFocus)) m_pFocus = nullptr;
}

void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
  if (!pControl) return;
  ForgetControl(pControl);
  // Also stops every timer the control owns, so no WM_TIMER reaches it afterwards.
  KillTimer(pControl);
  if (pControl == m_pRoot) m_pRoot = nullptr;
}

CControlUI* CPaintManagerUI::FindControl(const wchar_t* pstrName) const {
  if (!m_pRoot || !pstrName) return nullptr;
  // const_cast only because the callback takes an untyped pointer; FindByName only reads the name.
  return m_pRoot->FindControl(FindByName, const_cast<wchar_t*>(pstrName), UIFIND_ALL | UIFIND_ME_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (!m_pRoot) return nullptr;
  return m_pRoot->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, const wchar_t* pstrName) const {
  // A null parent searches from the root.
  if (!pParent) pParent = m_pRoot;
  if (!pParent || !pstrName) return nullptr;
  return pParent->FindControl(FindByName, const_cast<wchar_t*>(pstrName), UIFIND_ALL | UIFIND_ME_FIRST);
}

std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(const wchar_t* pStrGroupName) const {
  std::vector<CControlUI*> found;
  // A null or empty group name returns an empty list without walking the tree.
  if (!m_pRoot || !pStrGroupName || !*pStrGroupName) return found;
  GroupQuery query = {pStrGroupName, &found};
  m_pRoot->FindControl(CollectGroup, &query, UIFIND_ALL);
  return found;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* pNotifier) { return AddOnce(m_notifiers, pNotifier); }
bool CPaintManagerUI::RemoveNotifier(INotifyUI* pNotifier) { return RemoveOne(m_notifiers, pNotifier); }

void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
  // The mouse position is filled in here, in client coordinates, so every notifier sees where the
  // cursor was when the notification was sent.
  Msg.dwTimestamp = GetTickCount();
  if (m_hWndPaint) {
    GetCursorPos(&Msg.ptMouse);
    ScreenToClient(m_hWndPaint, &Msg.ptMouse);
  }
  // The window's handlers run on its own thread: from any other, a notification is queued.
  if ((bAsync && Msg.pSender) || !IsUIThread()) {
    // The type must outlive the call: keep a copy with the queued notification.
    const CDuiString type(Msg.sType);
    TNotifyUI copy = Msg;
    RunOnUIThread(Msg.pSender, [this, copy, type]() mutable {
      copy.sType = type.GetData();
      SendNotify(copy, false);
    });
    // A notification queued on the window's own thread still waits for the next message.
    if (IsUIThread() && m_hWndPaint) ::PostMessageW(m_hWndPaint, WM_DUI_RUNQUEUED, 0, 0);
    return;
  }
  // Notifiers run from a copy, and each is checked against the live list before it is called, so
  // one removed by an earlier notifier is skipped; one added during the loop is not called this
  // time.
  const std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* notifier : notifiers)
    if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end()) notifier->Notify(Msg);
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, const wchar_t* pstrMessage, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = pstrMessage;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync);
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) { return AddOnce(m_filters, pFilter); }
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) { return RemoveOne(m_filters, pFilter); }

HFONT CPaintManagerUI::AddFont(int id, const wchar_t* pStrFontName, int nSize, bool bBold, bool bUnderline,
                               bool bItalic) {
  // operator[] creates an empty slot for a new id; an existing id has its font rebuilt in place,
  // so earlier TFontInfo pointers stay valid.
  auto& slot = m_fonts[id];
  if (!slot) slot = std::make_unique<TFontInfo>();
  FillFont(*slot, pStrFontName, nSize, bBold, bUnderline, bItalic);
  return slot->hFont;
}

void CPaintManagerUI::SetDefaultFont(const wchar_t* pStrFontName, int nSize, bool bBold, bool bUnderline,
                                     bool bItalic) {
  FillFont(m_defaultFont, pStrFontName, nSize, bBold, bUnderline, bItalic);
}

HFONT CPaintManagerUI::GetFont(int id) { return GetFontInfo(id)->hFont; }

TFontInfo* CPaintManagerUI::GetFontInfo(int id) {
  auto it = m_fonts.find(id);
  // An id with no registered font gets the default font rather than null.
  TFontInfo* info = it != m_fonts.end() ? it->second.get() : &m_defaultFont;
  // Metrics are measured once, on first use, using a DC of the manager's window.
  if (info->tm.tmHeight == 0 && info->hFont) {
    HDC dc = GetDC(m_hWndPaint);
    HGDIOBJ old = SelectObject(dc, info->hFont);
    GetTextMetricsW(dc, &info->tm);
    SelectObject(dc, old);
    ReleaseDC(m_hWndPaint, dc);
  }
  return info;
}

// Returns whatever font is registered under this id, and the default font when none is.
TFontInfo* CPaintManagerUI::GetDefaultFontInfo() { return GetFontInfo(-0x7FFF); }

const TImageInfo* CPaintManagerUI::GetImage(const wchar_t* bitmap) {
  if (!bitmap || !*bitmap) return nullptr;
  // The key is the resolved path with forward slashes turned to backslashes and lowered, so two
  // spellings of one file share an entry.
  CDuiString path = ResolvePath(bitmap);
  path.Replace(L"/", L"\\");
  path.MakeLower();
  ImageCache& cache = Images();
  std::lock_guard<std::mutex> guard(cache.lock);
  auto it = cache.images.find(path.GetData());
  if (it != cache.images.end()) return it->second;
  TImageInfo* image = CRenderEngine::LoadImage(path);
  cache.images[path.GetData()] = image;  // a missing file is remembered as such
  return image;
}

void CPaintManagerUI::AddDefaultAttributeList(const wchar_t* pStrControlName, const wchar_t* pStrControlAttrList) {
  m_defaultAttrs[pStrControlName] = pStrControlAttrList;
}
const wchar_t* CPaintManagerUI::GetDefaultAttributeList(const wchar_t* pStrControlName) const {
  auto it = m_defaultAttrs.find(pStrControlName);
  return it == m_defaultAttrs.end() ? nullptr : it->second.c_str();
}

void CPaintManagerUI::NeedUpdate() {
  m_bUpdateNeeded = true;
  if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::UpdateLayout() {
  // Runs only when NeedUpdate or WM_SIZE has marked the layout stale; the flag is cleared even
  // when the window has no area yet.
  if (!m_bUpdateNeeded || !m_pRoot || !m_hWndPaint) return;
  m_bUpdateNeeded = false;
  RECT client;
  GetClientRect(m_hWndPaint, &client);
  // A zero-width or zero-height client area leaves the old layout in place.
  if (client.right > client.left && client.bottom > client.top) m_pRoot->SetPos(client, false);
  ::InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(const RECT& rcItem) {
  if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

void CPaintManagerUI::Render(HDC hDC, const RECT& rcPaint) {
  UpdateLayout();
  if (!m_pRoot) return;
  // The clip added for this paint is undone afterwards, so the next paint starts from an unclipped
  // DC.
  const int saved = SaveDC(hDC);
  IntersectClipRect(hDC, rcPaint.left, rcPaint.top, rcPaint.right, rcPaint.bottom);
  m_pRoot->DoPaint(hDC, rcPaint);
  RestoreDC(hDC, saved);
}

void CPaintManagerUI::DestroyOffscreen() {
  if (m_hDcOffscreen) DeleteDC(m_hDcOffscreen);
  if (m_hbmOffscreen) DeleteObject(m_hbmOffscreen);
  m_hDcOffscreen = nullptr;
  m_hbmOffscreen = nullptr;
  m_szOffscreen = {0, 0};
}

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
  if (!m_hWndPaint || !pControl) return false;
  for (TimerInfo& t : m_timers) {
    // A control that reuses a local id restarts its existing window timer with the new interval
    // rather than adding a second one.
    if (t.control == pControl && t.localId == nTimerID) return ::SetTimer(m_hWndPaint, t.winId, uElapse, nullptr) != 0;
  }
  // Window timer ids are handed out in sequence and wrap back to a lower start; a failed
  // ::SetTimer still uses up the id.
  const UINT winId = m_nextTimerId++;
  if (m_nextTimerId > 0x7FFF0000) m_nextTimerId = 0x1000;
  if (!::SetTimer(m_hWndPaint, winId, uElapse, nullptr)) return false;
  m_timers.push_back({pControl, nTimerID, winId});
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
    if (it->control == pControl && it->localId == nTimerID) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->winId);
      m_timers.erase(it);
      return true;
    }
  }
  return false;
}

void CPaintManagerUI::KillTimer(CControlUI* pControl) {
  // Stops and removes every timer of the control, whatever its local id.
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->control == pControl) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->winId);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
}

void CPaintManagerUI::SetFocus(CControlUI* pControl) {
  if (pControl == m_pFocus) return;
  // The old control gets KILLFOCUS before m_pFocus changes, and the new one gets SETFOCUS after;
  // asking for the control that already has focus does nothing.
  if (m_pFocus) SendEvent(m_pFocus, UIEVENT_KILLFOCUS, POINT{0, 0});
  m_pFocus = pControl;
  if (m_pFocus) SendEvent(m_pFocus, UIEVENT_SETFOCUS, POINT{0, 0});
}

void CPaintManagerUI::SetCapture() {
  if (m_hWndPaint) ::SetCapture(m_hWndPaint);
  m_bMouseCapture = true;
}
void CPaintManagerUI::ReleaseCapture() {
  const bool captured = m_bMouseCapture;
  m_bMouseCapture = false;  // before the capture-changed message this sends
  // The system capture is released only when this manager took it.
  if (captured) ::ReleaseCapture();
}

void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
  if (!pControl) return;
  ForgetControl(pControl);
  // The control is hidden and forgotten now, so it is no longer painted, hovered or focused while
  // it waits to be deleted.
  pControl->SetVisible(false);
  m_delayedCleanup.push_back(pControl);
  // At most one cleanup message is pending; the flag is set only when the post succeeds, so a
  // failed post is tried again on the next call.
  if (!m_bCleanupPosted && m_hWndPaint && ::PostMessageW(m_hWndPaint, WM_DUI_CLEANUP, 0, 0)) m_bCleanupPosted = true;
}

void CPaintManagerUI::DoCleanup() {
  m_bCleanupPosted = false;
  // Loops because deleting one control may queue more for cleanup; it stops only when a pass finds
  // the list empty.
  while (!m_delayedCleanup.empty()) {
    std::vector<CControlUI*> items;
    items.swap(m_delayedCleanup);
    for (CControlUI* item : items) delete item;
  }
}

bool CPaintManagerUI::RunOnUIThread(CControlUI* pTarget, std::function<void()> call, std::function<void()> onDrop) {
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (!m_bQueueClosed) {
      // While the queue is open, only the first call after a drain posts the wake-up message;
      // later calls ride on the message already pending.
      m_queue.push_back({pTarget, std::move(call), std::move(onDrop)});
      if (!m_bQueuePosted && m_hWndPaint && ::PostMessageW(m_hWndPaint, WM_DUI_RUNQUEUED, 0, 0))
        m_bQueuePosted = true;
      return true;
    }
  }
  // A closed queue runs onDrop at once on the caller's thread, outside the lock, and reports
  // false.
  if (onDrop) onDrop();
  return false;
}

void CPaintManagerUI::KeepUntilEnd(CControlUI* pControl) {
  if (!pControl) return;
  // Only the thread that holds the control walks it: the worker while the add never reached the
  // window, the window's thread once it did.
  std::vector<CControlUI*> inside;
  pControl->FindControl(CollectAll, &inside, UIFIND_ALL);
  // Queued calls aimed at the control or anything inside it are dropped first, running their
  // onDrop, before the control is kept for the destructor to delete.
  for (CControlUI* control : inside) DropQueuedFor(control);
  std::lock_guard<std::mutex> guard(m_queueLock);
  m_kept.push_back(pControl);
}

void CPaintManagerUI::RunQueuedCalls() {
  for (;;) {
    QueuedCall item;
    {
      std::lock_guard<std::mutex> guard(m_queueLock);
      if (m_queue.empty()) {
        // The flag is cleared under the same lock that RunOnUIThread checks, so a call queued at
        // the same time is either picked up by this loop or posts a fresh message.
        m_bQueuePosted = false;
        return;
      }
      item = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // Runs outside the lock, so a call may queue further calls; those are run in this same loop.
    item.call();
  }
}

void CPaintManagerUI::DropQueuedFor(CControlUI* pTarget) {
  std::vector<std::function<void()>> drops;
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    for (auto it = m_queue.begin(); it != m_queue.end();) {
      if (it->target == pTarget) {
        if (it->onDrop) drops.push_back(std::move(it->onDrop));
        it = m_queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  // onDrop callbacks run after the lock is released, so one may call RunOnUIThread without
  // blocking on the non-recursive mutex.
  for (auto& drop : drops) drop();
}

void CPaintManagerUI::DropAllQueued() {
  std::deque<QueuedCall> dropped;
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    // Closing comes before the swap, so a call arriving afterwards is dropped at once instead of
    // being queued again.
    m_bQueueClosed = true;
    dropped.swap(m_queue);
  }
  for (auto& item : dropped)
    if (item.onDrop) item.onDrop();
}

void CPaintManagerUI::SendEvent(CControlUI* control, int type, POINT pt, WPARAM wParam, LPARAM lParam) {
  if (!control) return;
  TEventUI event;
  event.Type = type;
  event.pSender = control;
  event.dwTimestamp = GetTickCount();
  event.ptMouse = pt;
  event.wParam = wParam;
  event.lParam = lParam;
  // The key state is the low word of wParam, which mouse messages fill with their MK_ flags.
  event.wKeyState = static_cast<WORD>(wParam);
  control->Event(event);
}

void CPaintManagerUI::SetHot(CControlUI* control, POINT pt) {
  if (control == m_pEventHover) return;
  CControlUI* old = m_pEventHover;
  // m_pEventHover is updated before MOUSELEAVE is sent, so the leaving control already sees itself
  // as not hovered.
  m_pEventHover = control;
  if (old) SendEvent(old, UIEVENT_MOUSELEAVE, pt);
  // Checked again because the MOUSELEAVE handler may have changed the hovered control; then the
  // stale control gets no MOUSEENTER.
  if (control && control == m_pEventHover) SendEvent(control, UIEVENT_MOUSEENTER, pt);
}

bool CPaintManagerUI::FilterMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  // Filters run from a copy, so one may remove itself while handling; the first filter that
  // reports the message handled ends the loop.
  const std::vector<IMessageFilterUI*> filters = m_filters;
  for (IMessageFilterUI* filter : filters) {
    bool handled = false;
    const LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = result;
      return true;
    }
  }
  return false;
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (!m_hWndPaint) return false;
  // Filters see every message before the manager's own handling.
  if (FilterMessage(uMsg, wParam, lParam, lRes)) return true;
  switch (uMsg) {
    case WM_DUI_RUNQUEUED:
      RunQueuedCalls();
      lRes = 0;
      return true;
    case WM_DUI_CLEANUP:
      DoCleanup();
      lRes = 0;
      return true;
    case WM_ERASEBKGND:
      // Reports the background as erased, because WM_PAINT fills and copies the whole painted area
      // itself.
      lRes = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(m_hWndPaint, &ps);
      RECT client;
      GetClientRect(m_hWndPaint, &client);
      const SIZE size = {client.right - client.left, client.bottom - client.top};
      if (size.cx > 0 && size.cy > 0) {
        // The offscreen bitmap is rebuilt only when the client size changes; it is always exactly
        // the client size.
        if (!m_hDcOffscreen || size.cx != m_szOffscreen.cx || size.cy != m_szOffscreen.cy) {
          DestroyOffscreen();
          m_hDcOffscreen = CreateCompatibleDC(dc);
          m_hbmOffscreen = CreateCompatibleBitmap(dc, size.cx, size.cy);
          SelectObject(m_hDcOffscreen, m_hbmOffscreen);
          m_szOffscreen = size;
        }
        UpdateLayout();
        RECT rcPaint = ps.rcPaint;
        // Layout may have invalidated more than this paint covers: repaint the window wholly then.
        RECT pending;
        if (GetUpdateRect(m_hWndPaint, &pending, FALSE)) {
          UnionRect(&rcPaint, &rcPaint, &pending);
          ValidateRect(m_hWndPaint, nullptr);
        }
        // The area is filled white before controls paint, and only rcPaint is copied to the
        // window.
        CRenderEngine::DrawColor(m_hDcOffscreen, rcPaint, 0xFFFFFFFF);
        Render(m_hDcOffscreen, rcPaint);
        BitBlt(dc, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left, rcPaint.bottom - rcPaint.top,
               m_hDcOffscreen, rcPaint.left, rcPaint.top, SRCCOPY);
      }
      EndPaint(m_hWndPaint, &ps);
      lRes = 0;
      return true;
    }
    case WM_SIZE:
      if (m_pRoot) {
        m_bUpdateNeeded = true;
        ::InvalidateRect(m_hWndPaint, nullptr, FALSE);
      }
      // Returns false so the window's default handling of the size change still runs.
      return false;
    case WM_TIMER:
      for (const TimerInfo& t : m_timers) {
        if (t.winId == wParam) {
          // The control gets its own local id as wParam, not the window timer id; ids the manager
          // did not hand out are left to default handling.
          SendEvent(t.control, UIEVENT_TIMER, POINT{0, 0}, t.localId);
          lRes = 0;
          return true;
        }
      }
      return false;
    case WM_MOUSEMOVE: {
      if (!m_bMouseTracking) {
        // Asks for WM_MOUSELEAVE once; the flag is cleared when that message arrives, so tracking
        // is set up again on the next move.
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWndPaint, 0};
        TrackMouseEvent(&tme);
        m_bMouseTracking = true;
      }
      UpdateLayout();
      // Cast through short so positions left of or above the window, which capture can deliver,
      // stay negative.
      const POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      CControlUI* control = FindControl(pt);
      // While a button is held, moves go only to the pressed control and the hovered control does
      // not change.
      if (m_pEventClick) {
        SendEvent(m_pEventClick, UIEVENT_MOUSEMOVE, pt, wParam);
      } else {
        SetHot(control, pt);
        if (m_pEventHover) SendEvent(m_pEventHover, UIEVENT_MOUSEMOVE, pt, wParam);
      }
      return false;
    }
    case WM_MOUSELEAVE: {
      m_bMouseTracking = false;
      // With a button held the hover stays, since the pressed control still owns the mouse.
      if (!m_pEventClick) SetHot(nullptr, POINT{-1, -1});
      return false;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      UpdateLayout();
      const POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      CControlUI* control = FindControl(pt);
      if (uMsg == WM_LBUTTONDOWN) {
        m_pLastPressed = control;
      } else if (control != m_pLastPressed) {
        // The second press of a double-click acts only on the control the first one pressed: when
        // that click changed what lies under the mouse (a page switch), the new control never gets
        // a click the user aimed at the old one.
        m_pLastPressed = nullptr;
        lRes = 0;
        return true;
      }
      // A press on nothing or on a disabled control is left to default handling and starts no
      // capture.
      if (!control || !control->IsEnabled()) return false;
      SetHot(control, pt);
      m_pEventClick = control;
      SetCapture();
      SetFocus(control);
      // Checked again because the focus events just sent may have cleared or changed
      // m_pEventClick.
      if (control == m_pEventClick)
        SendEvent(control, uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, pt, wParam);
      lRes = 0;
      return true;
    }
    case WM_LBUTTONUP: {
      const POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ReleaseCapture();
      // BUTTONUP goes to the control that was pressed, even when the mouse has left it.
      CControlUI* control = m_pEventClick;
      m_pEventClick = nullptr;
      if (!control) return false;
      SendEvent(control, UIEVENT_BUTTONUP, pt, wParam);
      lRes = 0;
      return true;
    }
    case WM_RBUTTONDOWN: {
      UpdateLayout();
      const POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      CControlUI* control = FindControl(pt);
      // A right press sends its event but takes no capture, focus or hover.
      if (control && control->IsEnabled()) SendEvent(control, UIEVENT_RBUTTONDOWN, pt, wParam);
      return false;
    }
    case WM_CAPTURECHANGED:
      // When another window takes the capture mid-press, the pressed control gets a BUTTONUP at
      // (-1, -1) so it does not stay pushed.
      if (m_bMouseCapture && reinterpret_cast<HWND>(lParam) != m_hWndPaint) {
        m_bMouseCapture = false;
        if (m_pEventClick) {
          CControlUI* control = m_pEventClick;
          m_pEventClick = nullptr;
          SendEvent(control, UIEVENT_BUTTONUP, POINT{-1, -1});
        }
      }
      return false;
    case WM_MOUSEWHEEL: {
      UpdateLayout();
      POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      // Wheel positions come in screen coordinates and are turned into client ones before the hit
      // test.
      ScreenToClient(m_hWndPaint, &pt);
      CControlUI* control = FindControl(pt);
      if (!control) return false;
      SendEvent(control, UIEVENT_SCROLLWHEEL, pt, wParam);
      lRes = 0;
      return true;
    }
    case WM_SETCURSOR: {
      // Outside the client area the cursor is left to default handling.
      if (LOWORD(lParam) != HTCLIENT) return false;
      POINT pt;
      GetCursorPos(&pt);
      ScreenToClient(m_hWndPaint, &pt);
      CControlUI* control = FindControl(pt);
      // The hand is shown only over an enabled control whose flags ask for it; anywhere else in
      // the client area the arrow is set.
      if (control && control->IsEnabled() && (control->GetControlFlags() & UIFLAG_SETCURSOR_HAND)) {
        ::SetCursor(LoadCursor(nullptr, IDC_HAND));
      } else {
        ::SetCursor(LoadCursor(nullptr, IDC_ARROW));
      }
      lRes = TRUE;
      return true;
    }
    case kProbeClickMessage: {
      if (!g_probeEnabled) return false;
      // Sent to the window itself: each is handled before the next, with no message loop in between.
      const HWND window = m_hWndPaint;
      ::SendMessageW(window, WM_MOUSEMOVE, 0, lParam);
      // Each later step is sent only while the window still exists, since an earlier step's
      // handler may have destroyed it.
      if (::IsWindow(window)) ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, lParam);
      if (::IsWindow(window)) ::SendMessageW(window, WM_LBUTTONUP, 0, lParam);
      lRes = 0;
      return true;
    }
    case WM_COPYDATA: {
      const auto* request = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (g_probeEnabled && request && request->dwData == kProbeRequest) {
        // wParam carries the window that asked, and the reply goes back to it.
        lRes = AnswerProbe(reinterpret_cast<HWND>(wParam), request) ? TRUE : FALSE;
        return true;
      }
      return false;
    }
    case WM_DESTROY:
      // Calls still queued for this window are dropped: nobody may touch its controls any more.
      DropAllQueued();
      // Timers are stopped while the window handle is still valid.
      for (const TimerInfo& t : m_timers) ::KillTimer(m_hWndPaint, t.winId);
      m_timers.clear();
      return false;
    default:
      return false;
  }
}

void CPaintManagerUI::EnableProbe(bool enable) { g_probeEnabled = enable; }
bool CPaintManagerUI::IsProbeEnabled() { return g_probeEnabled; }

bool CPaintManagerUI::AnswerProbe(HWND replyTo, const COPYDATASTRUCT*) {
  // Without a live window to reply to, nothing is gathered and false is returned.
  if (!IsWindow(replyTo)) return false;
  // Brings the layout up to date first, so the reported positions match the current window size.
  UpdateLayout();
  std::wstring text = L"window\t";
  wchar_t buffer[512] = {};
  GetClassNameW(m_hWndPaint, buffer, 512);
  Escape(text, buffer);
  text += L'\t';
  GetWindowTextW(m_hWndPaint, buffer, 512);
  Escape(text, buffer);
  RECT client;
  GetClientRect(m_hWndPaint, &client);
  // The header line holds the window's class, title and client width and height.
  text += L'\t' + std::to_wstring(client.right) + L',' + std::to_wstring(client.bottom) + L'\n';
  std::vector<CControlUI*> controls;
  // One line is written for each control the walk reaches, the root included: name, class, text,
  // visible, enabled, selected, position, value, background image and, for labels only, the text
  // colour.
  if (m_pRoot) m_pRoot->FindControl(CollectAll, &controls, UIFIND_ALL | UIFIND_ME_FIRST);
  for (CControlUI* c : controls) {
    Escape(text, c->GetName());
    text += L'\t';
    Escape(text, c->GetClass());
    text += L'\t';
    Escape(text, c->GetText());
    bool selected = false;
    std::wstring value;
    if (auto* option = static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION))) selected = option->IsSelected();
    // A row's selection is checked after an option's, so the row's answer wins when a control is
    // both.
    if (auto* item = static_cast<IListItemUI*>(c->GetInterface(DUI_CTR_LISTITEM))) selected = item->IsSelected();
    // Only the first interface that matches gives the value: progress value first, then tab page,
    // then list selection; other controls leave it empty.
    if (auto* progress = static_cast<CProgressUI*>(c->GetInterface(DUI_CTR_PROGRESS)))
      value = std::to_wstring(progress->GetValue());
    else if (auto* tab = static_cast<CTabLayoutUI*>(c->GetInterface(DUI_CTR_TABLAYOUT)))
      value = std::to_wstring(tab->GetCurSel());
    else if (auto* list = static_cast<IListOwnerUI*>(c->GetInterface(L"IListOwner")))
      value = std::to_wstring(list->GetCurSel());
    const RECT& rc = c->GetPos();
    text += L'\t';
    text += c->IsVisible() ? L'1' : L'0';
    text += L'\t';
    text += c->IsEnabled() ? L'1' : L'0';
    text += L'\t';
    text += selected ? L'1' : L'0';
    text += L'\t' + std::to_wstring(rc.left) + L',' + std::to_wstring(rc.top) + L',' + std::to_wstring(rc.right) +
            L',' + std::to_wstring(rc.bottom) + L'\t' + value + L'\t';
    Escape(text, c->GetBkImage());
    text += L'\t';
    if (auto* label = static_cast<CLabelUI*>(c->GetInterface(DUI_CTR_LABEL))) {
      wchar_t colour[16] = {};
      // Printed as eight hex digits.
      swprintf(colour, 16, L"%08X", static_cast<unsigned>(label->GetTextColor()));
      text += colour;
    }
    text += L'\n';
  }
  // The size is in bytes, and the text is not null-terminated.
  COPYDATASTRUCT reply = {kProbeReply, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                          const_cast<wchar_t*>(text.data())};
  ::SendMessageW(replyTo, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWndPaint), reinterpret_cast<LPARAM>(&reply));
  return true;
}

}  // namespace DuiLib
