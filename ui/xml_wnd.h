// The window base of every own window, the dimming mask and the one way to run a window modally.
#pragma once

#include "core/window_messages.h"
#include "duilib/UIlib.h"

// Every own window: a DirectUI window whose layout comes from a skin file under the program folder.
class CXMLWnd : public DuiLib::WindowImplBase {
 public:
  // The skin path is the folder followed directly by the file name ("skin\\" + "Frame.xml").
  CXMLWnd(const wchar_t* skinFolder, const wchar_t* skinFile);
  ~CXMLWnd() override;

  const wchar_t* GetWindowClassName() const override;
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CDuiString GetSkinFolder() override;

 protected:
  // What every box does first in InitWindow: no sizing frame, no maximise box, centred on its owner.
  void ApplyBoxStyle();

 private:
  DuiLib::CDuiString m_skinPath;
};

// Dims the owner of a modal box for the time of its modal loop; takes no input.
class CMaskWnd : public DuiLib::WindowImplBase {
 public:
  const wchar_t* GetWindowClassName() const override;
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CDuiString GetSkinFolder() override;
  void InitWindow() override;
};

// The caption of every box: the product name followed by "弹窗".
extern const wchar_t* const kBoxCaption;
// Style and extended style boxes and the main windows are created with.
constexpr DWORD kBoxStyle = 0x10CF0000;  // WS_VISIBLE | WS_OVERLAPPEDWINDOW
constexpr DWORD kBoxExStyle = 0x100;     // WS_EX_WINDOWEDGE

// Runs a created window modally; while it runs, its owner (if any) is covered by a mask.
// Returns what the window was closed with.
UINT ShowModalWithMask(DuiLib::CWindowWnd* dialog);

// Marks, for its lifetime, a loop on this thread that handles messages while code of a window
// waits further up the stack: a box's modal loop (ShowModalWithMask makes one), a system dialog
// or a wait that keeps the windows painting. `runner` is the window whose modal loop it is, or
// null for any other loop.
class CModalScope {
 public:
  explicit CModalScope(const DuiLib::CWindowWnd* runner = nullptr);
  ~CModalScope();
  CModalScope(const CModalScope&) = delete;
  CModalScope& operator=(const CModalScope&) = delete;
};

// True while the innermost such loop of this thread is not `window`'s own modal loop: something
// opened from the window (or over it) is waiting for its answer, and the window must not go.
bool IsModalLoopAbove(const DuiLib::CWindowWnd* window);
// The same for the window with the handle `window`.
bool IsModalLoopAbove(HWND window);
