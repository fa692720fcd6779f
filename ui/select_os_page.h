// Step 1 of the reinstall module: the list of installable images, the "next" button that runs the
// last checks and starts backup and download, and the image-only download. The page is a plain
// object over controls of the main window's skin; the reinstall module makes and frees it.
#pragma once

#include <windows.h>

#include <list>
#include <string>

#include "duilib/UIlib.h"
#include "engine/install_views.h"

class CInstallSession;
class CReinstallModule;
class COsListUI;

class CSelectOsPage : public IChoiceView {
 public:
  CSelectOsPage(CReinstallModule* module, HWND* window, DuiLib::CPaintManagerUI* pm, CInstallSession* controller);
  ~CSelectOsPage() override;
  CSelectOsPage(const CSelectOsPage&) = delete;
  CSelectOsPage& operator=(const CSelectOsPage&) = delete;

  // Finds "oslist".
  void FindControls();
  // "click" of "btnSelectOsNext" and "btnDownloadIso"; true when handled.
  bool Notify(DuiLib::TNotifyUI& msg);
  // One row per record, in list order; row 0 selected (without the focus).
  void FillOsList(const std::list<DownloadTaskRecord*>& records);

  // IChoiceView (UI thread).
  int AskBiosUnlock() override;
  void ShowLowDiskSpace() override;
  // The reinstall module's image download box; returns once it has closed.
  void ShowIsoDownloadBox(const std::list<DownloadTaskRecord*>& images, const std::wstring& folder) override;
  // The rows show their records' states again.
  void RefreshItemStates() override;

  static constexpr const wchar_t* kNoImagesText = L"获取不到镜像列表，请检查网络连接，并重启软件";
  static constexpr const wchar_t* kNoNetworkText = L"请检查网络是否正确连接！";
  static constexpr const wchar_t* kNoPeNetworkText = L"还需要下载PE组件，请检查网络是否正确连接！";
  static constexpr const wchar_t* kBiosText = L"80%以上的新电脑会在BIOS内锁定出厂系统，若要降级安装系统，需进BIOS解锁";

 private:
  // The record of the selected row; null (after saying so) when there is none.
  DownloadTaskRecord* SelectedRecord();
  // After a message loop (the network test, a box), in which the image list may have been rebuilt:
  // the record of the image `url` names, made the chosen image again; null (after saying so) when
  // the list no longer holds it.
  DownloadTaskRecord* ChooseAgain(const std::wstring& url);
  void OnNext();
  void OnDownloadIso();
  void Message(const wchar_t* text);

  COsListUI* m_pOsList = nullptr;
  CInstallSession* m_pController;
  CReinstallModule* m_pModule;
  HWND* m_pWindow;
  DuiLib::CPaintManagerUI* m_pPaintManager;
};
