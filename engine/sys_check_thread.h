// The system check: which Windows is installed, how the machine boots, its
// fixed drives, the network, the memory, the image catalogue with the images
// already on disk, and the saved WinPE component compared with the
// catalogue's.
#pragma once

#include <cstdint>
#include <string>

#include "core/thread_base.h"
#include "engine/records.h"

class CInstallSession;

// The family label of a Windows product name ("Win10 ", "Win7 ", "Windows XP",
// "Win8.1 ", "Win8 " or "其他系统") followed by the bitness ("64位"); XP gets
// no bitness.
std::wstring DetectOsVersion(const std::wstring& productName, int32_t bits);

// "UEFI" when the system drive lies on a GPT disk, "MBR" on an MBR disk,
// empty when the partition style cannot be told.
std::wstring GetSystemDiskBootMode();

// Compares the WinPE component saved in pe.json with the catalogue's. Only a
// catalogue record with a name and a positive size is compared, and only a
// saved name that is a plain ".iso" file name is used: same size and name,
// nothing to do; same size under another name, the catalogue takes the saved
// name when that file lies in `peFolder`; another size, the saved file and
// "RORE64.WIM" are deleted from `peFolder`.
void ReconcilePeComponent(const PeComponentInfo& saved, PeComponentInfo& catalogue, const std::wstring& peFolder);

class CSysCheckThread : public CThreadBase {
 public:
  // Reports into `owner` and its views. Not started.
  explicit CSysCheckThread(CInstallSession* owner) : m_pOwner(owner) {}
  ~CSysCheckThread() override;

 protected:
  void Run() override;

 private:
  CInstallSession* const m_pOwner;
};
