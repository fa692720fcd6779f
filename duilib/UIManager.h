// CPaintManagerUI: the DirectUI side of one window: its control tree, painting, layout, mouse
// routing, fonts, images, timers, notifications and the thread rule for control calls.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duilib/UIRender.h"

namespace DuiLib {

class UILIB_API CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Process-wide settings.
  static HINSTANCE GetInstance();
  static void SetInstance(HINSTANCE hInst);
  // The folder of the program file, with a trailing backslash.
  static CDuiString GetInstancePath();
  static CDuiString GetCurrentPath();
  // Makes the folder the process's current folder and the root that relative skin paths resolve under.
  static void SetCurrentPath(const wchar_t* pStrPath);
  static void SetResourcePath(const wchar_t* pStrPath);
  static const CDuiString& GetResourcePath();
  // Resolves a skin-relative path to a full one.
  static CDuiString ResolvePath(const wchar_t* path);

  void Init(HWND hWnd);
  HWND GetPaintWindow() const { return m_hWndPaint; }
  HDC GetPaintDC() const { return m_hDcPaint; }
  DWORD GetThreadId() const { return m_dwThreadId; }
  bool IsUIThread() const;

  // Window settings read from the skin.
  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  const RECT& GetCaptionRect() const { return m_rcCaption; }
  void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
  SIZE GetMinInfo() const { return m_szMinWindow; }
  void SetMinInfo(int cx, int cy) { m_szMinWindow = {cx, cy}; }
  void SetTransparent(int nOpacity);

  // The control tree.
  bool AttachDialog(CControlUI* pControl);
  CControlUI* GetRoot() const { return m_pRoot; }
  bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
  void ReapObjects(CControlUI* pControl);
  // First control in tree order with that name (names need not be unique); null when absent.
  CControlUI* FindControl(const wchar_t* pstrName) const;
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* pParent, const wchar_t* pstrName) const;
  // Every control whose option group is the given one.
  std::vector<CControlUI*> GetOptionGroup(const wchar_t* pStrGroupName) const;

  // Notifications: delivered at once to every notifier, in the order they were added; queued for
  // the window's thread when asked to (bAsync) or when sent from another thread.
  bool AddNotifier(INotifyUI* pControl);
  bool RemoveNotifier(INotifyUI* pControl);
  void SendNotify(TNotifyUI& Msg, bool bAsync = false);
  void SendNotify(CControlUI* pControl, const wchar_t* pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool bAsync = false);
  bool AddMessageFilter(IMessageFilterUI* pFilter);
  bool RemoveMessageFilter(IMessageFilterUI* pFilter);

  // Fonts declared in the skin, by id; id -1 or an unknown id gives the default font.
  HFONT AddFont(int id, const wchar_t* pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  void SetDefaultFont(const wchar_t* pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  HFONT GetFont(int id);
  TFontInfo* GetFontInfo(int id);
  TFontInfo* GetDefaultFontInfo();

  // Images by path, decoded once per process.
  const TImageInfo* GetImage(const wchar_t* bitmap);

  // Default attributes of a control class ("Button" ...), applied before the control's own.
  void AddDefaultAttributeList(const wchar_t* pStrControlName, const wchar_t* pStrControlAttrList);
  const wchar_t* GetDefaultAttributeList(const wchar_t* pStrControlName) const;

  // Layout and painting.
  void NeedUpdate();
  // Lays the tree out now when something changed since the last layout.
  void UpdateLayout();
  void Invalidate(const RECT& rcItem);
  // Lays out (when needed) and paints the whole tree into the device context.
  void Render(HDC hDC, const RECT& rcPaint);

  // Control timers, delivered as UIEVENT_TIMER.
  bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
  bool KillTimer(CControlUI* pControl, UINT nTimerID);
  void KillTimer(CControlUI* pControl);

  CControlUI* GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI* pControl);
  void SetCapture();
  void ReleaseCapture();
  bool IsCaptured() const { return m_bMouseCapture; }

  // A control removed from its container is deleted later, after the current message.
  void AddDelayedCleanup(CControlUI* pControl);

  // The thread rule: a call made on another thread is queued here and run on the window's thread,
  // in order. Queued calls for a control vanish when the control is deleted; everything queued is
  // dropped when the window goes away. onDrop runs (on any thread) for a call that is dropped.
  // Only calls that change a control are carried over; whatever needs to know the state of a
  // control or a container (an index, a count, a position) finds it on the window's thread. What a
  // control answers (getters, counts, items) is for the window's thread alone: a worker keeps its
  // own copy of what it needs.
  // False when the window is already gone: the call was dropped at once (onDrop has run).
  bool RunOnUIThread(CControlUI* pTarget, std::function<void()> call, std::function<void()> onDrop = nullptr);
  void DropQueuedFor(CControlUI* pTarget);
  // A control a worker added that never took its place (its window or its container went first,
  // or the insert failed): the calls queued for it and for the controls inside it are dropped, and
  // it is kept, still valid for the worker that holds it, until this manager goes, which frees it.
  // Any thread.
  void KeepUntilEnd(CControlUI* pControl);

  // The window's message handling; true when the message was consumed.
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  // Runs the message filters; true when one consumed the message.
  bool FilterMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  // The test probe (see UIProbe.h): answers state requests when the process enabled it.
  static void EnableProbe(bool enable);
  static bool IsProbeEnabled();

 private:
  struct QueuedCall {
    CControlUI* target;
    std::function<void()> call;
    std::function<void()> onDrop;
  };
  struct TimerInfo {
    CControlUI* control;
    UINT localId;
    UINT winId;
  };

  void RunQueuedCalls();
  void DropAllQueued();
  void DoCleanup();
  void SendEvent(CControlUI* control, int type, POINT pt, WPARAM wParam = 0, LPARAM lParam = 0);
  void SetHot(CControlUI* control, POINT pt);
  void ForgetControl(CControlUI* control);
  bool AnswerProbe(HWND replyTo, const COPYDATASTRUCT* request);
  void DestroyOffscreen();

  HWND m_hWndPaint = nullptr;
  HDC m_hDcPaint = nullptr;
  DWORD m_dwThreadId = 0;
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventClick = nullptr;
  // What the last WM_LBUTTONDOWN landed on (null: nothing): a double-click's second press goes
  // nowhere else.
  CControlUI* m_pLastPressed = nullptr;
  bool m_bMouseTracking = false;
  bool m_bMouseCapture = false;
  bool m_bUpdateNeeded = true;
  SIZE m_szInitWindowSize = {0, 0};
  SIZE m_szMinWindow = {0, 0};
  RECT m_rcCaption = {0, 0, 0, 0};
  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_filters;
  std::map<int, std::unique_ptr<TFontInfo>> m_fonts;
  TFontInfo m_defaultFont;
  std::map<std::wstring, std::wstring> m_defaultAttrs;
  std::vector<TimerInfo> m_timers;
  UINT m_nextTimerId = 0x1000;
  std::vector<CControlUI*> m_delayedCleanup;
  bool m_bCleanupPosted = false;
  HBITMAP m_hbmOffscreen = nullptr;
  HDC m_hDcOffscreen = nullptr;
  SIZE m_szOffscreen = {0, 0};

  std::mutex m_queueLock;
  std::deque<QueuedCall> m_queue;
  std::vector<CControlUI*> m_kept;  // see KeepUntilEnd
  bool m_bQueueClosed = false;
  bool m_bQueuePosted = false;
};

}  // namespace DuiLib
