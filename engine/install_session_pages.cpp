// What the pages and the re-select box use of the controller.
#include "core/global_param.h"
#include "core/network.h"
#include "engine/download_thread.h"
#include "engine/install_session.h"
#include "engine/thunder.h"
#include "stats/sender.h"

// Copies each task that Thunder keeps saved into a plain pair of its address and percent.
std::vector<CInstallSession::SavedDownload> CInstallSession::GetSavedDownloads() {
  std::vector<SavedDownload> saved;
  for (const DownTask& task : Thunder().GetSavedTasks()) saved.push_back(SavedDownload{task.url, task.percent});
  return saved;
}

// Reads under m_mutex, so the state and the percent come from one moment; a null record reads as
// kNothing, and no running download worker gives -1.
void CInstallSession::ReadDownloadProgress(const DownloadTaskRecord* record, int32_t& state, float& percent) {
  std::lock_guard<std::mutex> lock(m_mutex);
  state = record ? record->state : DownloadTaskRecord::kNothing;
  percent = m_pDownload ? m_pDownload->m_percent.load() : -1.0f;
}

std::wstring CInstallSession::GetImageFolder() { return Params().m_sImageFolder; }

bool CInstallSession::IsCatalogueReachable() {
  return IsNetworkReachablePumping(Params().GetCatalogUrl(), m_env.networkTimeoutMs);
}

// The sender is woken at once, so the point is sent without waiting.
void CInstallSession::SendPoint(FixedPointBase* point) {
  CFixedPoint& sender = Sender();
  sender.AddPoint(point);
  SetEvent(sender.WakeEvent());
}
