/*
 * Embeds the system WebBrowser ActiveX control in the paint window as an in-place object sized to
 * the control's rectangle. The class is its own COM site: QueryInterface hands out client site,
 * in-place site and frame, document host UI handler, service provider, download manager and event
 * sink views of the same object, and most of these callbacks pass to the optional
 * CWebBrowserEventHandler. CreateBrowser runs lazily from Navigate2, resize and visibility changes
 * go through UpdatePlace so the browser tracks m_rcItem, and ReleaseBrowser undoes the setup and
 * also runs from the destructor. Navigate2, SetVisible and SetAttribute first offer themselves to
 * MarshalToUIThread with owned copies of their arguments.
 */
#include "duilib/UIWebBrowser.h"

#include <exdispid.h>

#include <cwchar>

namespace DuiLib {

namespace {
// The same ID serves as the interface ID in QueryInterface and as the service ID in QueryService.
const IID kIidDownloadManager = {0x988934A4, 0x064B, 0x11D3, {0xBB, 0x80, 0x00, 0x10, 0x4B, 0x35, 0xE7, 0xF9}};
}

CWebBrowserUI::CWebBrowserUI() = default;

CWebBrowserUI::~CWebBrowserUI() { ReleaseBrowser(); }

const wchar_t* CWebBrowserUI::GetClass() const { return L"WebBrowserUI"; }
LPVOID CWebBrowserUI::GetInterface(const wchar_t* pstrName) {
  if (wcscmp(pstrName, DUI_CTR_WEBBROWSER) == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

void CWebBrowserUI::SetWebBrowserEventHandler(CWebBrowserEventHandler* pEventHandler) {
  m_pEventHandler = pEventHandler;
}

// An existing browser returns true at once; creation needs a manager with a paint window because
// the browser is activated inside that window.
bool CWebBrowserUI::CreateBrowser() {
  if (m_pOleObject) return true;
  if (!m_pManager || !m_pManager->GetPaintWindow()) return false;
  if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                              reinterpret_cast<void**>(&m_pOleObject))))
    return false;
  // The client site is set before DoVerb so the browser can reach its site and window context
  // while it activates.
  m_pOleObject->SetClientSite(static_cast<IOleClientSite*>(this));
  RECT rc = m_rcItem;
  // The result of DoVerb is checked only after the interface queries and the event hookup, so on
  // failure ReleaseBrowser undoes whatever did succeed, including the event advise.
  const HRESULT hr = m_pOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0,
                                          m_pManager->GetPaintWindow(), &rc);
  m_pOleObject->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_pWebBrowser2));
  m_pOleObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_pInPlaceObject));
  IConnectionPointContainer* container = nullptr;
  if (SUCCEEDED(m_pOleObject->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
    IConnectionPoint* point = nullptr;
    if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
      // The cookie is kept for Unadvise in ReleaseBrowser.
      point->Advise(static_cast<IDispatch*>(this), &m_dwCookie);
      point->Release();
    }
    container->Release();
  }
  if (FAILED(hr) || !m_pWebBrowser2) {
    ReleaseBrowser();
    return false;
  }
  UpdatePlace();
  return true;
}

// Each pointer is nulled after release, so a second call does nothing; the order is unadvise
// events, deactivate in place, release the browser interface, then close, detach and release the
// OLE object.
void CWebBrowserUI::ReleaseBrowser() {
  // The connection point was released after Advise, so it is looked up again to unadvise.
  if (m_dwCookie && m_pOleObject) {
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(m_pOleObject->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
      IConnectionPoint* point = nullptr;
      if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
        point->Unadvise(m_dwCookie);
        point->Release();
      }
      container->Release();
    }
  }
  m_dwCookie = 0;
  if (m_pInPlaceObject) {
    m_pInPlaceObject->InPlaceDeactivate();
    m_pInPlaceObject->Release();
    m_pInPlaceObject = nullptr;
  }
  if (m_pWebBrowser2) {
    m_pWebBrowser2->Release();
    m_pWebBrowser2 = nullptr;
  }
  if (m_pOleObject) {
    // The object is closed while it still has its site, then detached from it, then released.
    m_pOleObject->Close(OLECLOSE_NOSAVE);
    m_pOleObject->SetClientSite(nullptr);
    m_pOleObject->Release();
    m_pOleObject = nullptr;
  }
}

void CWebBrowserUI::UpdatePlace() {
  if (!m_pInPlaceObject) return;
  // A hidden control gets a zero-size rectangle rather than deactivation, so the browser stays
  // loaded.
  RECT rc = IsVisible() ? m_rcItem : RECT{0, 0, 0, 0};
  m_pInPlaceObject->SetObjectRects(&rc, &rc);
}

bool CWebBrowserUI::Navigate2(const wchar_t* lpszUrl) {
  // The lambda owns a CDuiString copy of the URL, so it outlives the caller's buffer; true is
  // returned once the call is handed over, before any navigation result exists.
  if (MarshalToUIThread([this, s = CDuiString(lpszUrl)] { Navigate2(s); })) return true;
  if (!lpszUrl || !CreateBrowser()) return false;
  VARIANT url;
  url.vt = VT_BSTR;
  // VariantClear frees this BSTR; the VT_EMPTY variants leave flags, target frame, post data and
  // headers unset.
  url.bstrVal = SysAllocString(lpszUrl);
  VARIANT empty;
  VariantInit(&empty);
  const HRESULT hr = m_pWebBrowser2->Navigate2(&url, &empty, &empty, &empty, &empty);
  VariantClear(&url);
  return SUCCEEDED(hr);
}

void CWebBrowserUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // UpdatePlace runs after the base call so m_rcItem and visibility are already current; the same
  // holds in the two visibility setters below.
  CControlUI::SetPos(rc, bNeedInvalidate);
  UpdatePlace();
}
void CWebBrowserUI::SetVisible(bool bVisible) {
  if (MarshalToUIThread([this, bVisible] { SetVisible(bVisible); })) return;
  CControlUI::SetVisible(bVisible);
  UpdatePlace();
}
void CWebBrowserUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  UpdatePlace();
}
void CWebBrowserUI::DoInit() {
  // This navigation is what creates the browser when a home page is set.
  if (!m_sHomePage.IsEmpty()) Navigate2(m_sHomePage);
}
void CWebBrowserUI::SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) {
  if (MarshalToUIThread([this, n = CDuiString(pstrName), v = CDuiString(pstrValue)] { SetAttribute(n, v); })) return;
  if (wcscmp(pstrName, L"homepage") == 0) SetHomePage(pstrValue);
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

// IUnknown -------------------------------------------------------------------------------------

STDMETHODIMP CWebBrowserUI::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown always maps to the client-site pointer, so every view of this object reports one
  // identity.
  if (riid == IID_IUnknown || riid == IID_IOleClientSite) *ppv = static_cast<IOleClientSite*>(this);
  else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite) *ppv = static_cast<IOleInPlaceSite*>(this);
  else if (riid == IID_IOleInPlaceUIWindow || riid == IID_IOleInPlaceFrame) *ppv = static_cast<IOleInPlaceFrame*>(this);
  else if (riid == IID_IDocHostUIHandler) *ppv = static_cast<IDocHostUIHandler*>(this);
  else if (riid == IID_IServiceProvider) *ppv = static_cast<IServiceProvider*>(this);
  else if (riid == kIidDownloadManager) *ppv = static_cast<IDownloadManager*>(this);
  else if (riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2) *ppv = static_cast<IDispatch*>(this);
  return *ppv ? S_OK : E_NOINTERFACE;
}
// Reference counts are not kept: COM callers' Release never deletes the control, whose lifetime is
// managed outside COM.
STDMETHODIMP_(ULONG) CWebBrowserUI::AddRef() { return 1; }
STDMETHODIMP_(ULONG) CWebBrowserUI::Release() { return 1; }

// IOleWindow, IOleClientSite, IOleInPlaceSite ---------------------------------------------------

STDMETHODIMP CWebBrowserUI::GetWindow(HWND* phwnd) {
  if (!phwnd) return E_POINTER;
  *phwnd = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
  return *phwnd ? S_OK : E_FAIL;
}
STDMETHODIMP CWebBrowserUI::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUI::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUI::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
  if (ppmk) *ppmk = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP CWebBrowserUI::GetContainer(IOleContainer** ppContainer) {
  if (ppContainer) *ppContainer = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP CWebBrowserUI::ShowObject() { return S_OK; }
STDMETHODIMP CWebBrowserUI::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP CWebBrowserUI::RequestNewObjectLayout() { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUI::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP CWebBrowserUI::OnInPlaceActivate() {
  m_bInPlaceActive = true;
  return S_OK;
}
STDMETHODIMP CWebBrowserUI::OnUIActivate() { return S_OK; }
STDMETHODIMP CWebBrowserUI::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                             LPRECT lprcPosRect, LPRECT lprcClipRect,
                                             LPOLEINPLACEFRAMEINFO lpFrameInfo) {
  // This object acts as the frame; position and clip are both m_rcItem, and no accelerator table
  // is supplied.
  if (ppFrame) *ppFrame = static_cast<IOleInPlaceFrame*>(this);
  if (ppDoc) *ppDoc = nullptr;
  if (lprcPosRect) *lprcPosRect = m_rcItem;
  if (lprcClipRect) *lprcClipRect = m_rcItem;
  if (lpFrameInfo) {
    lpFrameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
    lpFrameInfo->fMDIApp = FALSE;
    lpFrameInfo->hwndFrame = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
    lpFrameInfo->haccel = nullptr;
    lpFrameInfo->cAccelEntries = 0;
  }
  return S_OK;
}
STDMETHODIMP CWebBrowserUI::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUI::OnUIDeactivate(BOOL) { return S_OK; }
STDMETHODIMP CWebBrowserUI::OnInPlaceDeactivate() {
  m_bInPlaceActive = false;
  return S_OK;
}
STDMETHODIMP CWebBrowserUI::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUI::DeactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP CWebBrowserUI::OnPosRectChange(LPCRECT lprcPosRect) {
  // The browser's requested rectangle is accepted as given.
  if (m_pInPlaceObject && lprcPosRect) m_pInPlaceObject->SetObjectRects(lprcPosRect, lprcPosRect);
  return S_OK;
}

// IOleInPlaceFrame ------------------------------------------------------------------------------

STDMETHODIMP CWebBrowserUI::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }
// No toolbar space is offered to the browser.
STDMETHODIMP CWebBrowserUI::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP CWebBrowserUI::SetBorderSpace(LPCBORDERWIDTHS) { return S_OK; }
STDMETHODIMP CWebBrowserUI::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }
STDMETHODIMP CWebBrowserUI::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return S_OK; }
STDMETHODIMP CWebBrowserUI::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
STDMETHODIMP CWebBrowserUI::RemoveMenus(HMENU) { return S_OK; }
STDMETHODIMP CWebBrowserUI::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP CWebBrowserUI::EnableModeless(BOOL fEnable) {
  return m_pEventHandler ? m_pEventHandler->EnableModeless(fEnable) : S_OK;
}
// S_FALSE reports the message as not handled.
STDMETHODIMP CWebBrowserUI::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }

// IDocHostUIHandler: each question goes to the event handler when one is set ---------------------

STDMETHODIMP CWebBrowserUI::ShowContextMenu(DWORD dwID, POINT* ppt, IUnknown* pcmdtReserved,
                                            IDispatch* pdispReserved) {
  // With no handler, S_FALSE lets the browser show its own context menu, and E_NOTIMPL answers
  // elsewhere leave the browser's default behaviour.
  return m_pEventHandler ? m_pEventHandler->ShowContextMenu(dwID, ppt, pcmdtReserved, pdispReserved) : S_FALSE;
}
STDMETHODIMP CWebBrowserUI::GetHostInfo(DOCHOSTUIINFO* pInfo) {
  return m_pEventHandler ? m_pEventHandler->GetHostInfo(pInfo) : E_NOTIMPL;
}
STDMETHODIMP CWebBrowserUI::ShowUI(DWORD dwID, IOleInPlaceActiveObject* pActiveObject,
                                   IOleCommandTarget* pCommandTarget, IOleInPlaceFrame* pFrame,
                                   IOleInPlaceUIWindow* pDoc) {
  return m_pEventHandler ? m_pEventHandler->ShowUI(dwID, pActiveObject, pCommandTarget, pFrame, pDoc) : S_FALSE;
}
STDMETHODIMP CWebBrowserUI::HideUI() { return m_pEventHandler ? m_pEventHandler->HideUI() : S_OK; }
STDMETHODIMP CWebBrowserUI::UpdateUI() { return m_pEventHandler ? m_pEventHandler->UpdateUI() : S_OK; }
STDMETHODIMP CWebBrowserUI::OnDocWindowActivate(BOOL fActivate) {
  return m_pEventHandler ? m_pEventHandler->OnDocWindowActivate(fActivate) : S_OK;
}
STDMETHODIMP CWebBrowserUI::OnFrameWindowActivate(BOOL fActivate) {
  return m_pEventHandler ? m_pEventHandler->OnFrameWindowActivate(fActivate) : S_OK;
}
STDMETHODIMP CWebBrowserUI::ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fRameWindow) {
  return m_pEventHandler ? m_pEventHandler->ResizeBorder(prcBorder, pUIWindow, fRameWindow) : S_OK;
}
STDMETHODIMP CWebBrowserUI::TranslateAccelerator(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID) {
  return m_pEventHandler ? m_pEventHandler->TranslateAccelerator(lpMsg, pguidCmdGroup, nCmdID) : S_FALSE;
}
STDMETHODIMP CWebBrowserUI::GetOptionKeyPath(LPOLESTR* pchKey, DWORD dw) {
  return m_pEventHandler ? m_pEventHandler->GetOptionKeyPath(pchKey, dw) : E_NOTIMPL;
}
STDMETHODIMP CWebBrowserUI::GetDropTarget(IDropTarget* pDropTarget, IDropTarget** ppDropTarget) {
  return m_pEventHandler ? m_pEventHandler->GetDropTarget(pDropTarget, ppDropTarget) : E_NOTIMPL;
}
STDMETHODIMP CWebBrowserUI::GetExternal(IDispatch** ppDispatch) {
  return m_pEventHandler ? m_pEventHandler->GetExternal(ppDispatch) : E_NOTIMPL;
}
STDMETHODIMP CWebBrowserUI::TranslateUrl(DWORD dwTranslate, OLECHAR* pchURLIn, OLECHAR** ppchURLOut) {
  return m_pEventHandler ? m_pEventHandler->TranslateUrl(dwTranslate, pchURLIn, ppchURLOut) : S_FALSE;
}
STDMETHODIMP CWebBrowserUI::FilterDataObject(IDataObject* pDO, IDataObject** ppDORet) {
  return m_pEventHandler ? m_pEventHandler->FilterDataObject(pDO, ppDORet) : S_FALSE;
}

// IServiceProvider, IDownloadManager -------------------------------------------------------------

STDMETHODIMP CWebBrowserUI::QueryService(REFGUID guidService, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only a request whose service ID and interface ID are both the download manager ID is answered.
  if (guidService == kIidDownloadManager && riid == kIidDownloadManager) {
    *ppv = static_cast<IDownloadManager*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP CWebBrowserUI::Download(IMoniker* pmk, IBindCtx* pbc, DWORD dwBindVerb, LONG grfBINDF,
                                     BINDINFO* pBindInfo, LPCOLESTR pszHeaders, LPCOLESTR pszRedir, UINT uiCP) {
  return m_pEventHandler ? m_pEventHandler->Download(pmk, pbc, dwBindVerb, grfBINDF, pBindInfo, pszHeaders,
                                                     pszRedir, uiCP)
                         : E_NOTIMPL;
}

// IDispatch: DWebBrowserEvents2 ----------------------------------------------------------------

STDMETHODIMP CWebBrowserUI::GetTypeInfoCount(UINT* pctinfo) {
  // No type information is offered; events reach Invoke by DISPID only, so name lookup is not
  // implemented either.
  if (pctinfo) *pctinfo = 0;
  return S_OK;
}
STDMETHODIMP CWebBrowserUI::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP CWebBrowserUI::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP CWebBrowserUI::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                                   UINT*) {
  // Without a handler every event is acknowledged and dropped.
  if (!m_pEventHandler || !p) return S_OK;
  // Arguments arrive last first.
  auto arg = [p](UINT i) -> VARIANT* { return i < p->cArgs ? &p->rgvarg[p->cArgs - 1 - i] : nullptr; };
  // byRef unwraps a VT_BYREF|VT_VARIANT to the VARIANT it points at and leaves other types as they
  // are; arg(i) maps the event's own order to rgvarg, so with 7 arguments arg(0) is rgvarg[6] and
  // arg(6) is rgvarg[0].
  auto byRef = [](VARIANT* v) -> VARIANT* { return v && (v->vt & VT_BYREF) && v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v; };
  auto dispatch = [](VARIANT* v) -> IDispatch* { return v && v->vt == VT_DISPATCH ? v->pdispVal : nullptr; };
  // A writable VARIANT_BOOL is given only for a by-reference bool, so the handler can set it to
  // cancel; any other type gives null.
  auto cancel = [](VARIANT* v) -> VARIANT_BOOL* { return v && v->vt == (VT_BYREF | VT_BOOL) ? v->pboolVal : nullptr; };
  switch (dispIdMember) {
    case DISPID_BEFORENAVIGATE2:
      // Each event checks its argument count before indexing, so a short list skips the event.
      if (p->cArgs >= 7)
        m_pEventHandler->BeforeNavigate2(dispatch(arg(0)), byRef(arg(1)), byRef(arg(2)), byRef(arg(3)),
                                         byRef(arg(4)), byRef(arg(5)), cancel(arg(6)));
      break;
    case DISPID_NAVIGATEERROR:
      if (p->cArgs >= 5)
        m_pEventHandler->NavigateError(dispatch(arg(0)), byRef(arg(1)), byRef(arg(2)), byRef(arg(3)),
                                       cancel(arg(4)));
      break;
    case DISPID_NAVIGATECOMPLETE2:
      if (p->cArgs >= 2) m_pEventHandler->NavigateComplete2(dispatch(arg(0)), byRef(arg(1)));
      break;
    case DISPID_PROGRESSCHANGE:
      if (p->cArgs >= 2) m_pEventHandler->ProgressChange(arg(0)->lVal, arg(1)->lVal);
      break;
    case DISPID_NEWWINDOW3:
      // The first argument must also be a by-reference dispatch pointer, through which the handler
      // may supply a new browser.
      if (p->cArgs >= 5 && arg(0)->vt == (VT_BYREF | VT_DISPATCH))
        m_pEventHandler->NewWindow3(arg(0)->ppdispVal, cancel(arg(1)), arg(2)->ulVal, arg(3)->bstrVal,
                                    arg(4)->bstrVal);
      break;
    case DISPID_COMMANDSTATECHANGE:
      if (p->cArgs >= 2) m_pEventHandler->CommandStateChange(arg(0)->lVal, arg(1)->boolVal);
      break;
    default:
      break;
  }
  // S_OK is returned for every DISPID, including those not handled.
  return S_OK;
}

}  // namespace DuiLib
