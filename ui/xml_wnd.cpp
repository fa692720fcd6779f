/*
 * Gives the skin-driven window base and the mask, and keeps a per-thread stack of running loops.
 * ShowModalWithMask covers the dialog's owner with a disabled mask, pushes a CModalScope for the
 * dialog while ShowModal runs, then removes the mask. IsModalLoopAbove compares the stack's top
 * with a window, so a window can tell that a loop it did not start is still waiting.
 */
#include "ui/xml_wnd.h"

#include <vector>

using DuiLib::CDuiString;

const wchar_t* const kBoxCaption = L"Vardelo弹窗";

CXMLWnd::CXMLWnd(const wchar_t* skinFolder, const wchar_t* skinFile) : m_skinPath(skinFolder) {
  // No separator is added, so the folder must end in a backslash.
  m_skinPath += skinFile;
}

CXMLWnd::~CXMLWnd() = default;

const wchar_t* CXMLWnd::GetWindowClassName() const { return L"XMLWnd"; }
CDuiString CXMLWnd::GetSkinFile() { return m_skinPath; }
CDuiString CXMLWnd::GetSkinFolder() { return CDuiString(); }

void CXMLWnd::ApplyBoxStyle() {
  const LONG style = GetWindowLongW(GetHWND(), GWL_STYLE);
  SetWindowLongW(GetHWND(), GWL_STYLE, style & ~0x50000);  // WS_THICKFRAME | WS_MAXIMIZEBOX
  CenterWindow();
}

const wchar_t* CMaskWnd::GetWindowClassName() const { return L"MaskWnd"; }
CDuiString CMaskWnd::GetSkinFile() { return CDuiString(L"skin\\Mask.xml"); }
CDuiString CMaskWnd::GetSkinFolder() { return CDuiString(); }
void CMaskWnd::InitWindow() { CenterWindow(); }

namespace {
thread_local std::vector<const DuiLib::CWindowWnd*> t_modalLoops;
}

CModalScope::CModalScope(const DuiLib::CWindowWnd* runner) { t_modalLoops.push_back(runner); }
// It always pops the top entry, so scopes must end in the reverse order they began, as stack
// objects do.
CModalScope::~CModalScope() { t_modalLoops.pop_back(); }

bool IsModalLoopAbove(const DuiLib::CWindowWnd* window) {
  return !t_modalLoops.empty() && t_modalLoops.back() != window;
}

bool IsModalLoopAbove(HWND window) {
  // A null top entry, a loop of no window, counts as above every handle.
  return !t_modalLoops.empty() && (!t_modalLoops.back() || t_modalLoops.back()->GetHWND() != window);
}

UINT ShowModalWithMask(DuiLib::CWindowWnd* dialog) {
  HWND owner = GetWindow(dialog->GetHWND(), GW_OWNER);
  auto* mask = new CMaskWnd;
  RECT rc;
  // Without an owner, or when its rectangle cannot be read, no mask is created, but the dialog
  // still runs modally.
  if (owner && GetWindowRect(owner, &rc)) {
    const RECT size = {0, 0, rc.right - rc.left, rc.bottom - rc.top};
    mask->Create(owner, L"_*_mask_*_", 0x10080000, 0, size);  // WS_VISIBLE | WS_SYSMENU
    mask->ShowWindow(true, true);
    // Disabling the mask keeps clicks from reaching it or the owner beneath.
    EnableWindow(mask->GetHWND(), FALSE);
  }
  UINT result = 0;
  {
    CModalScope loop(dialog);
    result = dialog->ShowModal();
  }
  // The mask window may already be gone with its owner; destroying a null handle does nothing.
  if (HWND maskWnd = mask->GetHWND()) DestroyWindow(maskWnd);
  delete mask;
  return result;
}
