#include "engine/install_session.h"

#include <utility>

CInstallSession::CInstallSession(std::list<DownloadTaskRecord*>* imageList, PeComponentInfo* peInfo,
                                 InstallEnvironment environment)
    : m_pImageList(imageList), m_pPeInfo(peInfo), m_env(std::move(environment)) {}

CInstallSession::~CInstallSession() = default;

void CInstallSession::SetViews(ICheckView* check, IChoiceView* choice, IDownloadView* download) {
  m_checkView.Set(check);
  m_choiceView.Set(choice);
  m_downloadView.Set(download);
}
