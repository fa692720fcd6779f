// The browser host: its interfaces are called here the way the browser would call them.
#include <gtest/gtest.h>

#include <exdispid.h>

#include <string>

#include "duilib/UIlib.h"
#include "tests/duilib/test_window.h"

using namespace DuiLib;

namespace {

// The interface ID the test passes to QueryService as both the service and the interface; the host
// answers with an IDownloadManager whose Download call reaches the handler.
const IID kIidDownloadManager = {0x988934A4, 0x064B, 0x11D3, {0xBB, 0x80, 0x00, 0x10, 0x4B, 0x35, 0xE7, 0xF9}};

// Records the last URLs it is given, cancels every navigation and counts downloads, so each test
// can check which host call reached it.
struct RecordingHandler : CWebBrowserEventHandler {
  void BeforeNavigate2(IDispatch*, VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL* cancel) override {
    if (url && url->vt == VT_BSTR) before = url->bstrVal;
    // Writing through cancel lets the event test see that the handler's answer goes back to the
    // caller through the by-reference argument.
    if (cancel) *cancel = VARIANT_TRUE;
  }
  void NavigateComplete2(IDispatch*, VARIANT* url) override {
    if (url && url->vt == VT_BSTR) completed = url->bstrVal;
  }
  HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
    // The flags are ORed in, so the test can compare dwFlags with the same value only because its
    // info starts with no flags set.
    if (info) info->dwFlags |= 0x24000F;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Download(IMoniker*, IBindCtx*, DWORD, LONG, BINDINFO*, LPCOLESTR, LPCOLESTR,
                                     UINT) override {
    ++downloads;
    return S_OK;
  }
  std::wstring before, completed;
  int downloads = 0;
};

// A control that answers the host-information question itself.
struct OwnHostInfo : CWebBrowserUI {
  // Overriding GetHostInfo on the control itself means the handler set on it is not asked for this
  // question.
  STDMETHOD(GetHostInfo)(DOCHOSTUIINFO* info) override {
    if (!info) return S_OK;
    info->cbSize = 20;
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
  }
};

// Asks the site for iid and expects S_OK; when that fails the expectation records it and the
// caller gets whatever QueryService left in the pointer.
template <class T>
T* Ask(IUnknown* site, REFIID iid) {
  void* p = nullptr;
  EXPECT_EQ(site->QueryInterface(iid, &p), S_OK);
  return static_cast<T*>(p);
}

TEST(WebBrowserHostTest, HostQuestionsGoToTheHandler) {
  CWebBrowserUI control;
  // The browser reaches its host through IOleClientSite, so every other interface is asked from
  // this one pointer.
  IUnknown* site = static_cast<IOleClientSite*>(&control);
  auto* ui = Ask<IDocHostUIHandler>(site, IID_IDocHostUIHandler);
  DOCHOSTUIINFO info = {sizeof(info)};
  // Without a handler: the browser's own behaviour.
  EXPECT_EQ(ui->GetHostInfo(&info), E_NOTIMPL);
  EXPECT_EQ(ui->ShowContextMenu(0, nullptr, nullptr, nullptr), S_FALSE);

  RecordingHandler handler;
  control.SetWebBrowserEventHandler(&handler);
  // The same ui pointer now answers differently: the control forwards to whichever handler is set
  // at call time.
  EXPECT_EQ(ui->GetHostInfo(&info), S_OK);
  EXPECT_EQ(info.dwFlags, 0x24000Fu);
  EXPECT_EQ(ui->ShowContextMenu(0, nullptr, nullptr, nullptr), S_OK);
  MSG msg = {};
  EXPECT_EQ(ui->TranslateAccelerator(&msg, nullptr, 0), S_OK);

  auto* services = Ask<IServiceProvider>(site, IID_IServiceProvider);
  void* manager = nullptr;
  ASSERT_EQ(services->QueryService(kIidDownloadManager, kIidDownloadManager, &manager), S_OK);
  EXPECT_EQ(static_cast<IDownloadManager*>(manager)->Download(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, 0),
            S_OK);
  EXPECT_EQ(handler.downloads, 1);
  // Only the download manager is served here, so any other service ID gives E_NOINTERFACE.
  EXPECT_EQ(services->QueryService(IID_IWebBrowser2, IID_IWebBrowser2, &manager), E_NOINTERFACE);
}

TEST(WebBrowserHostTest, EventsReachTheHandlerAndMayCancel) {
  CWebBrowserUI control;
  RecordingHandler handler;
  control.SetWebBrowserEventHandler(&handler);
  auto* sink = Ask<IDispatch>(static_cast<IOleClientSite*>(&control), DIID_DWebBrowserEvents2);
  BSTR url = SysAllocString(L"about:blank");
  VARIANT urlVar;
  urlVar.vt = VT_BSTR;
  urlVar.bstrVal = url;
  VARIANT empty;
  VariantInit(&empty);
  VARIANT_BOOL cancelled = VARIANT_FALSE;
  VARIANT args[7];
  // Arguments are passed last first: cancel, headers, post data, frame, flags, url (by reference), browser.
  args[0].vt = VT_BYREF | VT_BOOL;
  args[0].pboolVal = &cancelled;
  // Slots 1 to 4 (headers, post data, frame, flags) all point at one empty VARIANT, which the
  // handler ignores.
  for (int i = 1; i <= 4; ++i) {
    args[i].vt = VT_BYREF | VT_VARIANT;
    args[i].pvarVal = &empty;
  }
  args[5].vt = VT_BYREF | VT_VARIANT;
  args[5].pvarVal = &urlVar;
  args[6].vt = VT_DISPATCH;
  args[6].pdispVal = nullptr;
  DISPPARAMS params = {args, nullptr, 7, 0};
  EXPECT_EQ(sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(handler.before, L"about:blank");
  EXPECT_EQ(cancelled, VARIANT_TRUE);
  // Reuses the last two slots, the url and the browser, which are NavigateComplete2's two
  // arguments in the same reversed order.
  DISPPARAMS complete = {&args[5], nullptr, 2, 0};
  EXPECT_EQ(sink->Invoke(DISPID_NAVIGATECOMPLETE2, IID_NULL, 0, DISPATCH_METHOD, &complete, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(handler.completed, L"about:blank");
  // The test owns the BSTR; the handler kept its own std::wstring copy, so freeing it here leaves
  // the checks above valid.
  SysFreeString(url);
}

TEST(WebBrowserHostTest, ADerivedControlAnswersTheHostInformationItself) {
  OwnHostInfo control;
  RecordingHandler handler;
  control.SetWebBrowserEventHandler(&handler);
  auto* ui = Ask<IDocHostUIHandler>(static_cast<IOleClientSite*>(&control), IID_IDocHostUIHandler);
  DOCHOSTUIINFO info = {};
  EXPECT_EQ(ui->GetHostInfo(&info), S_OK);
  EXPECT_EQ(info.cbSize, 20u);
  // 0xC is DOCHOSTUIFLAG_NO3DBORDER (0x4) plus DOCHOSTUIFLAG_SCROLL_NO (0x8); none of the
  // handler's flags are added.
  EXPECT_EQ(info.dwFlags, 0xCu);
  // A null info takes the early return and still reports S_OK.
  EXPECT_EQ(ui->GetHostInfo(nullptr), S_OK);
}

TEST(WebBrowserHostTest, TheBrowserIsPlacedInTheWindowAndNavigates) {
  // COM is initialised before the window creates the browser control; the inner scope ends the
  // window before CoUninitialize runs.
  CoInitialize(nullptr);
  {
    TestWindow win(LR"(<Window size="300,200"><VerticalLayout><WebBrowser name="ie" /></VerticalLayout></Window>)");
    ASSERT_NE(win.Open(), nullptr);
    auto* ie = win.Find<CWebBrowserUI>(L"ie");
    ASSERT_NE(ie, nullptr);
    // Under Wine the page stays blank, but the control is created and takes the address.
    EXPECT_TRUE(ie->Navigate2(L"about:blank"));
    EXPECT_NE(ie->GetWebBrowser2(), nullptr);
    // Lets the messages queued by the navigation run before the window is destroyed.
    PumpPending();
    DestroyWindow(win.GetHWND());
  }
  CoUninitialize();
}

}  // namespace
