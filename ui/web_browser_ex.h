// The tutorial's embedded browser: the library's web control with its own answer to the host
// information question and an event handler that keeps the page plain: no border, scroll bars,
// context menu, accelerator keys or downloads.
#pragma once

#include "duilib/UIlib.h"

class CCustomWebEventHandler : public DuiLib::CWebBrowserEventHandler {
 public:
  // Navigation events: nothing to do.
  void BeforeNavigate2(IDispatch*, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL*) override {}
  void NavigateError(IDispatch*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL*) override {}
  void NavigateComplete2(IDispatch*, VARIANT*) override {}
  void ProgressChange(LONG, LONG) override {}
  void NewWindow3(IDispatch**, VARIANT_BOOL*, DWORD, BSTR, BSTR) override {}
  void CommandStateChange(long, VARIANT_BOOL) override {}

  HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD dwID, POINT* ppt, IUnknown* pcmdtReserved,
                                            IDispatch* pdispReserved) override;
  HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* pInfo) override;
  HRESULT STDMETHODCALLTYPE ShowUI(DWORD dwID, IOleInPlaceActiveObject* pActiveObject,
                                   IOleCommandTarget* pCommandTarget, IOleInPlaceFrame* pFrame,
                                   IOleInPlaceUIWindow* pDoc) override;
  HRESULT STDMETHODCALLTYPE HideUI() override;
  HRESULT STDMETHODCALLTYPE UpdateUI() override;
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL fEnable) override;
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL fActivate) override;
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL fActivate) override;
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow,
                                         BOOL fRameWindow) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID) override;
  HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* pchKey, DWORD dw) override;
  HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget* pDropTarget, IDropTarget** ppDropTarget) override;
  HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** ppDispatch) override;
  HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD dwTranslate, OLECHAR* pchURLIn, OLECHAR** ppchURLOut) override;
  HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject* pDO, IDataObject** ppDORet) override;
  HRESULT STDMETHODCALLTYPE Download(IMoniker* pmk, IBindCtx* pbc, DWORD dwBindVerb, LONG grfBINDF,
                                     BINDINFO* pBindInfo, LPCOLESTR pszHeaders, LPCOLESTR pszRedir,
                                     UINT uiCP) override;
};

// The skin's control type "WebBrowserEx".
class CWebBrowserExUI : public DuiLib::CWebBrowserUI {
 public:
  CWebBrowserExUI();
  ~CWebBrowserExUI() override;
  CWebBrowserExUI(const CWebBrowserExUI&) = delete;
  CWebBrowserExUI& operator=(const CWebBrowserExUI&) = delete;

  const wchar_t* GetClass() const override;
  LPVOID GetInterface(const wchar_t* pstrName) override;
  // The browser's question when it is created: no 3D border, no scroll bars.
  STDMETHOD(GetHostInfo)(DOCHOSTUIINFO* pInfo) override;

 private:
  CCustomWebEventHandler* m_pHandler;
};
