// The tutorial's web control, asked the way the browser asks its host.
#include <gtest/gtest.h>

#include "ui/web_browser_ex.h"

namespace {

const IID kIidDownloadManager = {0x988934A4, 0x064B, 0x11D3, {0xBB, 0x80, 0x00, 0x10, 0x4B, 0x35, 0xE7, 0xF9}};

template <class T>
T* Ask(IUnknown* site, REFIID iid) {
  void* p = nullptr;
  EXPECT_EQ(site->QueryInterface(iid, &p), S_OK);
  return static_cast<T*>(p);
}

// Something the browser might leave in an out-parameter; the host must not leave it there.
template <class T>
T* Junk() {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(0x5A5A5A5A));
}

TEST(WebBrowserExTest, IsTheSkinsWebBrowserExControl) {
  CWebBrowserExUI control;
  EXPECT_STREQ(control.GetClass(), L"WebBrowserExUI");
  EXPECT_EQ(control.GetInterface(L"WebBrowserEx"), &control);
  EXPECT_EQ(control.GetInterface(DUI_CTR_WEBBROWSER), &control);
  EXPECT_NE(control.GetWebBrowserEventHandler(), nullptr);
}

TEST(WebBrowserExTest, HostInformationHasNoBorderNorScrollBars) {
  CWebBrowserExUI control;
  auto* ui = Ask<IDocHostUIHandler>(static_cast<IOleClientSite*>(&control), IID_IDocHostUIHandler);
  DOCHOSTUIINFO info = {};
  info.dwFlags = 0xFFFF0000;
  info.dwDoubleClick = 7;
  EXPECT_EQ(ui->GetHostInfo(&info), S_OK);
  EXPECT_EQ(info.cbSize, 20u);
  EXPECT_EQ(info.dwFlags, 0xCu);
  EXPECT_EQ(info.dwDoubleClick, 0u);
  EXPECT_EQ(ui->GetHostInfo(nullptr), S_OK);

  // The handler's own answer adds its flags to what it is given.
  CCustomWebEventHandler handler;
  info = {};
  info.dwFlags = 0x100;
  info.dwDoubleClick = 7;
  EXPECT_EQ(handler.GetHostInfo(&info), S_OK);
  EXPECT_EQ(info.cbSize, 20u);
  EXPECT_EQ(info.dwFlags, 0x24010Fu);
  EXPECT_EQ(info.dwDoubleClick, 0u);
  EXPECT_EQ(handler.GetHostInfo(nullptr), S_OK);
}

TEST(WebBrowserExTest, TheBrowserGetsNoMenuNoKeysNoDownloadsAndNullOutParameters) {
  CWebBrowserExUI control;
  IUnknown* site = static_cast<IOleClientSite*>(&control);
  auto* ui = Ask<IDocHostUIHandler>(site, IID_IDocHostUIHandler);
  EXPECT_EQ(ui->ShowContextMenu(0, nullptr, nullptr, nullptr), S_OK);
  MSG msg = {};
  msg.message = WM_KEYDOWN;
  msg.wParam = VK_F5;
  EXPECT_EQ(ui->TranslateAccelerator(&msg, nullptr, 0), S_OK);
  EXPECT_EQ(ui->ShowUI(0, nullptr, nullptr, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(ui->HideUI(), S_OK);
  EXPECT_EQ(ui->UpdateUI(), S_OK);
  EXPECT_EQ(ui->OnDocWindowActivate(TRUE), S_OK);
  EXPECT_EQ(ui->OnFrameWindowActivate(TRUE), S_OK);
  EXPECT_EQ(ui->ResizeBorder(nullptr, nullptr, TRUE), S_OK);

  // No answer of its own: the out-parameter is cleared, the browser keeps its own behaviour.
  LPOLESTR key = Junk<OLECHAR>();
  EXPECT_EQ(ui->GetOptionKeyPath(&key, 0), S_FALSE);
  EXPECT_EQ(key, nullptr);
  IDropTarget* target = Junk<IDropTarget>();
  EXPECT_EQ(ui->GetDropTarget(nullptr, &target), E_NOTIMPL);
  EXPECT_EQ(target, nullptr);
  IDispatch* external = Junk<IDispatch>();
  EXPECT_EQ(ui->GetExternal(&external), S_FALSE);
  EXPECT_EQ(external, nullptr);
  OLECHAR url[] = L"http://127.0.0.1/tutorial/";
  OLECHAR* translated = Junk<OLECHAR>();
  EXPECT_EQ(ui->TranslateUrl(0, url, &translated), S_FALSE);
  EXPECT_EQ(translated, nullptr);
  IDataObject* data = Junk<IDataObject>();
  EXPECT_EQ(ui->FilterDataObject(nullptr, &data), S_FALSE);
  EXPECT_EQ(data, nullptr);
  // Nowhere to write: refused, nothing written.
  EXPECT_EQ(ui->GetExternal(nullptr), E_INVALIDARG);
  EXPECT_EQ(ui->TranslateUrl(0, url, nullptr), E_INVALIDARG);

  // A download is taken over, so the browser fetches nothing.
  auto* services = Ask<IServiceProvider>(site, IID_IServiceProvider);
  void* manager = nullptr;
  ASSERT_EQ(services->QueryService(kIidDownloadManager, kIidDownloadManager, &manager), S_OK);
  EXPECT_EQ(static_cast<IDownloadManager*>(manager)->Download(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, 0),
            S_OK);
}

}  // namespace
