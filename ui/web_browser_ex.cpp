#include "ui/web_browser_ex.h"

#include <cwchar>

namespace {
// The handler's host flags: dialog, no help menu, no 3D border, no scroll bars, themed, no outer
// 3D border.
constexpr DWORD kHandlerHostFlags = DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_DISABLE_HELP_MENU |
                                    DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_THEME |
                                    DOCHOSTUIFLAG_NO3DOUTERBORDER;
static_assert(kHandlerHostFlags == 0x24000F, "host flags");
constexpr ULONG kHostInfoSize = 20;  // the record as the browser first knew it

// Clears an out-parameter the browser hands us; false when it gave none.
template <class T>
bool ClearOut(T** out) {
  if (!out) return false;
  *out = nullptr;
  return true;
}
}  // namespace

// --- CCustomWebEventHandler --------------------------------------------------------------------

HRESULT CCustomWebEventHandler::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) {
  return S_OK;  // shown by us, that is: none at all
}

HRESULT CCustomWebEventHandler::GetHostInfo(DOCHOSTUIINFO* pInfo) {
  if (!pInfo) return S_OK;
  pInfo->cbSize = kHostInfoSize;
  pInfo->dwFlags |= kHandlerHostFlags;
  pInfo->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
  return S_OK;
}

HRESULT CCustomWebEventHandler::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                       IOleInPlaceUIWindow*) {
  return S_FALSE;
}
HRESULT CCustomWebEventHandler::HideUI() { return S_OK; }
HRESULT CCustomWebEventHandler::UpdateUI() { return S_OK; }
HRESULT CCustomWebEventHandler::EnableModeless(BOOL) { return S_OK; }
HRESULT CCustomWebEventHandler::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT CCustomWebEventHandler::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT CCustomWebEventHandler::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }

HRESULT CCustomWebEventHandler::TranslateAccelerator(LPMSG, const GUID*, DWORD) {
  return S_OK;  // every key counts as handled: the page gets no accelerators
}

// The questions below have no answer of ours: the out-parameter is cleared and the browser is
// told to use its own behaviour, as the interface asks.
HRESULT CCustomWebEventHandler::GetOptionKeyPath(LPOLESTR* pchKey, DWORD) {
  return ClearOut(pchKey) ? S_FALSE : E_INVALIDARG;
}
HRESULT CCustomWebEventHandler::GetDropTarget(IDropTarget*, IDropTarget** ppDropTarget) {
  return ClearOut(ppDropTarget) ? E_NOTIMPL : E_INVALIDARG;
}
HRESULT CCustomWebEventHandler::GetExternal(IDispatch** ppDispatch) {
  return ClearOut(ppDispatch) ? S_FALSE : E_INVALIDARG;
}
HRESULT CCustomWebEventHandler::TranslateUrl(DWORD, OLECHAR*, OLECHAR** ppchURLOut) {
  return ClearOut(ppchURLOut) ? S_FALSE : E_INVALIDARG;
}
HRESULT CCustomWebEventHandler::FilterDataObject(IDataObject*, IDataObject** ppDORet) {
  return ClearOut(ppDORet) ? S_FALSE : E_INVALIDARG;
}

HRESULT CCustomWebEventHandler::Download(IMoniker*, IBindCtx*, DWORD, LONG, BINDINFO*, LPCOLESTR, LPCOLESTR, UINT) {
  return S_OK;  // taken over: the browser downloads nothing
}

// --- CWebBrowserExUI ---------------------------------------------------------------------------

CWebBrowserExUI::CWebBrowserExUI() : m_pHandler(new CCustomWebEventHandler) {
  SetWebBrowserEventHandler(m_pHandler);
}

CWebBrowserExUI::~CWebBrowserExUI() {
  // The browser goes first: it may still ask the handler while it closes.
  ReleaseBrowser();
  SetWebBrowserEventHandler(nullptr);
  delete m_pHandler;
}

const wchar_t* CWebBrowserExUI::GetClass() const { return L"WebBrowserExUI"; }

LPVOID CWebBrowserExUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, L"WebBrowserEx") == 0) return this;
  return CWebBrowserUI::GetInterface(pstrName);
}

STDMETHODIMP CWebBrowserExUI::GetHostInfo(DOCHOSTUIINFO* pInfo) {
  if (!pInfo) return S_OK;
  pInfo->cbSize = kHostInfoSize;
  pInfo->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
  pInfo->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
  return S_OK;
}
