// The in-place host of the system's web browser control, with the host interfaces the browser
// asks (IDocHostUIHandler, the download manager) and its event sink (DWebBrowserEvents2).
#pragma once

#include <ole2.h>
#include <docobj.h>
#include <exdisp.h>
#include <mshtmhst.h>
#include <servprov.h>
#include <downloadmgr.h>

#include "duilib/UIControl.h"

namespace DuiLib {

// What a program may customise about the embedded browser. Every answer has a neutral default.
class UILIB_API CWebBrowserEventHandler {
 public:
  // Virtual, so a handler deleted through a CWebBrowserEventHandler pointer runs its subclass's
  // destructor.
  virtual ~CWebBrowserEventHandler() = default;
  // Navigation events.
  virtual void BeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* flags, VARIANT* targetFrameName,
                               VARIANT* postData, VARIANT* headers, VARIANT_BOOL* cancel) {}
  // Setting *cancel to VARIANT_TRUE keeps the browser from showing its own error page. The default
  // leaves it untouched, so the browser shows that page.
  virtual void NavigateError(IDispatch* pDisp, VARIANT* url, VARIANT* frame, VARIANT* statusCode,
                             VARIANT_BOOL* cancel) {}
  // pDisp is the frame that finished, so a page with frames raises this once per frame and not
  // only for the top window.
  virtual void NavigateComplete2(IDispatch* pDisp, VARIANT* url) {}
  // nProgressMax may be zero, so a percentage worked out from these two values must check for it
  // before dividing.
  virtual void ProgressChange(LONG nProgress, LONG nProgressMax) {}
  // Handing a browser back through *pDisp opens the new window there, and VARIANT_TRUE in *cancel
  // suppresses it. The default does neither, so the browser opens its own window.
  virtual void NewWindow3(IDispatch** pDisp, VARIANT_BOOL* cancel, DWORD dwFlags, BSTR bstrUrlContext,
                          BSTR bstrUrl) {}
  // enable tells whether the command, such as going back or forward, can now be used, which suits
  // enabling navigation buttons.
  virtual void CommandStateChange(long command, VARIANT_BOOL enable) {}
  // Host questions, passed on from IDocHostUIHandler.
  virtual HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD dwID, POINT* ppt, IUnknown* pcmdtReserved,
                                                    IDispatch* pdispReserved) { return S_FALSE; }
  // E_NOTIMPL leaves the browser on its own defaults. An override fills pInfo, whose flags and
  // double-click setting change the browser's look and behaviour.
  virtual HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* pInfo) { return E_NOTIMPL; }
  // S_FALSE means the host showed no menus or toolbars of its own, so the browser shows its own.
  virtual HRESULT STDMETHODCALLTYPE ShowUI(DWORD dwID, IOleInPlaceActiveObject* pActiveObject,
                                           IOleCommandTarget* pCommandTarget, IOleInPlaceFrame* pFrame,
                                           IOleInPlaceUIWindow* pDoc) { return S_FALSE; }
  // This default and the next four accept the call and do nothing, which is enough for a host
  // without frame UI.
  virtual HRESULT STDMETHODCALLTYPE HideUI() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE UpdateUI() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE EnableModeless(BOOL fEnable) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL fActivate) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL fActivate) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow,
                                                 BOOL fRameWindow) { return S_OK; }
  // S_FALSE lets the browser handle the key itself. S_OK would tell it the handler has consumed
  // the message.
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID) {
    return S_FALSE;
  }
  // E_NOTIMPL makes the browser read its usual registry settings rather than a key path of the
  // host's.
  virtual HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* pchKey, DWORD dw) { return E_NOTIMPL; }
  // E_NOTIMPL keeps the browser's own drop target. Returning another one in *ppDropTarget replaces
  // it.
  virtual HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget* pDropTarget, IDropTarget** ppDropTarget) {
    return E_NOTIMPL;
  }
  // Page script sees the object returned here as window.external. With E_NOTIMPL it gets none.
  virtual HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** ppDispatch) { return E_NOTIMPL; }
  // S_FALSE keeps the URL as it is. On S_OK, *ppchURLOut must hold a string allocated with
  // CoTaskMemAlloc, because the browser frees it.
  virtual HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD dwTranslate, OLECHAR* pchURLIn, OLECHAR** ppchURLOut) {
    return S_FALSE;
  }
  // S_FALSE passes the clipboard or drag data object on unchanged.
  virtual HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject* pDO, IDataObject** ppDORet) { return S_FALSE; }
  // The download manager's question: S_OK takes the download over (the browser then does nothing).
  virtual HRESULT STDMETHODCALLTYPE Download(IMoniker* pmk, IBindCtx* pbc, DWORD dwBindVerb, LONG grfBINDF,
                                             BINDINFO* pBindInfo, LPCOLESTR pszHeaders, LPCOLESTR pszRedir,
                                             UINT uiCP) { return E_NOTIMPL; }
};

// The control. It is its own host site; its COM identity lives as long as the control does.
class UILIB_API CWebBrowserUI : public CControlUI,
                                public IOleClientSite,
                                public IOleInPlaceSite,
                                public IOleInPlaceFrame,
                                public IDocHostUIHandler,
                                public IServiceProvider,
                                public IDownloadManager,
                                public IDispatch {
 public:
  CWebBrowserUI();
  ~CWebBrowserUI() override;
  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;

  // Creates the browser in place (once the control sits in a window) and opens the address.
  bool Navigate2(const wchar_t* lpszUrl);
  void SetWebBrowserEventHandler(CWebBrowserEventHandler* pEventHandler);
  CWebBrowserEventHandler* GetWebBrowserEventHandler() const { return m_pEventHandler; }
  IWebBrowser2* GetWebBrowser2() const { return m_pWebBrowser2; }
  void SetHomePage(const wchar_t* url) { m_sHomePage = url; }

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void DoInit() override;
  void SetAttribute(const wchar_t* pstrName, const wchar_t* pstrValue) override;

  // IUnknown (the control owns itself: no reference counting).
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  // IOleWindow
  STDMETHOD(GetWindow)(HWND* phwnd) override;
  STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;
  // IOleClientSite
  STDMETHOD(SaveObject)() override;
  STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) override;
  STDMETHOD(GetContainer)(IOleContainer** ppContainer) override;
  STDMETHOD(ShowObject)() override;
  STDMETHOD(OnShowWindow)(BOOL fShow) override;
  STDMETHOD(RequestNewObjectLayout)() override;
  // IOleInPlaceSite
  STDMETHOD(CanInPlaceActivate)() override;
  STDMETHOD(OnInPlaceActivate)() override;
  STDMETHOD(OnUIActivate)() override;
  // Under the OLE in-place rules, *ppFrame must receive an AddRef'd frame. The position and clip
  // rectangles and the frame info must be filled in, since the browser sizes its window from them.
  STDMETHOD(GetWindowContext)(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                              LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) override;
  STDMETHOD(Scroll)(SIZE scrollExtant) override;
  STDMETHOD(OnUIDeactivate)(BOOL fUndoable) override;
  STDMETHOD(OnInPlaceDeactivate)() override;
  STDMETHOD(DiscardUndoState)() override;
  STDMETHOD(DeactivateAndUndo)() override;
  // The browser asks here for a new position. The host decides what rectangle the browser then
  // gets.
  STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) override;
  // IOleInPlaceUIWindow / IOleInPlaceFrame
  STDMETHOD(GetBorder)(LPRECT lprectBorder) override;
  STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS pborderwidths) override;
  STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS pborderwidths) override;
  STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR pszObjName) override;
  STDMETHOD(InsertMenus)(HMENU hmenuShared, LPOLEMENUGROUPWIDTHS lpMenuWidths) override;
  STDMETHOD(SetMenu)(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) override;
  STDMETHOD(RemoveMenus)(HMENU hmenuShared) override;
  STDMETHOD(SetStatusText)(LPCOLESTR pszStatusText) override;
  // IOleInPlaceFrame and IDocHostUIHandler both declare EnableModeless(BOOL), so this single
  // override answers both interfaces.
  STDMETHOD(EnableModeless)(BOOL fEnable) override;
  // Same name as the IDocHostUIHandler method below but different parameters: this is
  // IOleInPlaceFrame's version, keyed by a menu command ID.
  STDMETHOD(TranslateAccelerator)(LPMSG lpmsg, WORD wID) override;
  // IDocHostUIHandler
  STDMETHOD(ShowContextMenu)(DWORD dwID, POINT* ppt, IUnknown* pcmdtReserved, IDispatch* pdispReserved) override;
  STDMETHOD(GetHostInfo)(DOCHOSTUIINFO* pInfo) override;
  STDMETHOD(ShowUI)(DWORD dwID, IOleInPlaceActiveObject* pActiveObject, IOleCommandTarget* pCommandTarget,
                    IOleInPlaceFrame* pFrame, IOleInPlaceUIWindow* pDoc) override;
  STDMETHOD(HideUI)() override;
  STDMETHOD(UpdateUI)() override;
  STDMETHOD(OnDocWindowActivate)(BOOL fActivate) override;
  STDMETHOD(OnFrameWindowActivate)(BOOL fActivate) override;
  STDMETHOD(ResizeBorder)(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fRameWindow) override;
  // The IDocHostUIHandler version. Its return value tells the browser whether the key was
  // consumed.
  STDMETHOD(TranslateAccelerator)(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID) override;
  STDMETHOD(GetOptionKeyPath)(LPOLESTR* pchKey, DWORD dw) override;
  STDMETHOD(GetDropTarget)(IDropTarget* pDropTarget, IDropTarget** ppDropTarget) override;
  STDMETHOD(GetExternal)(IDispatch** ppDispatch) override;
  STDMETHOD(TranslateUrl)(DWORD dwTranslate, OLECHAR* pchURLIn, OLECHAR** ppchURLOut) override;
  STDMETHOD(FilterDataObject)(IDataObject* pDO, IDataObject** ppDORet) override;
  // IServiceProvider
  STDMETHOD(QueryService)(REFGUID guidService, REFIID riid, void** ppv) override;
  // IDownloadManager
  STDMETHOD(Download)(IMoniker* pmk, IBindCtx* pbc, DWORD dwBindVerb, LONG grfBINDF, BINDINFO* pBindInfo,
                      LPCOLESTR pszHeaders, LPCOLESTR pszRedir, UINT uiCP) override;
  // IDispatch: the DWebBrowserEvents2 sink.
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
  // The event source calls the sink through Invoke with DISPIDs, so type information and name
  // lookup are not needed for events to arrive.
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  // DISPPARAMS::rgvarg holds the arguments in reverse order, so an event's first parameter is the
  // last element. Out parameters such as cancel arrive by reference, as VT_BYREF variants.
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

 protected:
  bool CreateBrowser();
  void ReleaseBrowser();
  void UpdatePlace();

  CWebBrowserEventHandler* m_pEventHandler = nullptr;
  IOleObject* m_pOleObject = nullptr;
  IOleInPlaceObject* m_pInPlaceObject = nullptr;
  IWebBrowser2* m_pWebBrowser2 = nullptr;
  // The connection-point cookie for the event sink, needed to unadvise it. It stays 0 until a
  // connection is made.
  DWORD m_dwCookie = 0;
  // Whether the browser is in place active, kept apart from the interface pointers above.
  bool m_bInPlaceActive = false;
  // The address held by SetHomePage. It is copied, so the caller's string need not outlive the
  // call.
  CDuiString m_sHomePage;
};

}  // namespace DuiLib
