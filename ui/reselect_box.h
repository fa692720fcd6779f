// The two small lookup boxes: the re-select box, which lets the user pick another image while the
// download runs, and the hot-key box, a table of the keys that open the boot menu of common PCs.
#pragma once

#include <list>
#include <string>

#include "engine/records.h"
#include "ui/xml_wnd.h"

class CInstallSession;
class COsListUI;
class COsListItem2;

class CReSelectOSBox : public CXMLWnd {
 public:
  CReSelectOSBox(CInstallSession* controller, const std::list<DownloadTaskRecord*>* images);
  ~CReSelectOSBox() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  // "OsList" (any case) makes the image list.
  DuiLib::CControlUI* CreateControl(const wchar_t* pstrClass) override;

  // One refresh of the row being downloaded: its percentage, or, once the image is complete,
  // "下载完成" and the timer stopped.
  void OnTimer();

  // The address of the image picked with "btnOK" (empty when no row was selected or the box closed
  // otherwise). The image is named by its address: no record pointer outlives the box.
  const std::wstring& GetPickedUrl() const { return m_sPickedUrl; }

  static constexpr UINT_PTR kRefreshTimer = 1;

 private:
  void Fill();

  COsListItem2* m_pCurrentRow = nullptr;
  COsListUI* m_pOsList = nullptr;
  const std::list<DownloadTaskRecord*>* m_pImages;
  std::wstring m_sPickedUrl;
  CInstallSession* m_pController;
};

class CHotKeyBox : public CXMLWnd {
 public:
  CHotKeyBox();
  ~CHotKeyBox() override;

  void InitWindow() override;
  // "optZZ", "optBJB" and "optTS" show the pages 0, 1 and 2 of "tab".
  void Notify(DuiLib::TNotifyUI& msg) override;
};
