// What the install worker and the controller have the boot preparation and
// the WinPE-side writers do (engine/boot_prep.h, engine/pe_files.h), behind
// one small interface: those write at drive roots and into the boot store,
// so tests put a recorder in their place.
#pragma once

#include <string>

class IInstallPreparer {
 public:
  virtual ~IInstallPreparer() = default;

  // InitImagePaths with the WinPE ISO.
  virtual bool InitImagePaths(const std::wstring& peIsoPath) = 0;
  // PrepareInstallBoot onto `targetLetter` for `imagePath`; the image inside
  // an ISO goes to `extractedImagePath` (empty: the program's tool folder).
  virtual bool PrepareInstallBoot(wchar_t targetLetter, const std::wstring& imagePath,
                                  const std::wstring& extractedImagePath) = 0;
  // UndoInstallBoot: takes back what a failed preparation left at boot.
  virtual bool UndoInstallBoot(wchar_t targetLetter) = 0;
  // KeptBootFilesPath: what a later undo needs (the kept original, else the
  // record) after an undo that failed; empty when nothing is kept.
  virtual std::wstring KeptBootFiles() = 0;
  // WriteResetConfig with the prepared success report.
  virtual bool WriteResetConfig(const std::string& reportText) = 0;
  // RemoveOtherConfigIni.
  virtual bool RemoveOtherConfigIni() = 0;
  // WriteConfigBP with the backup folder.
  virtual bool WriteConfigBP(const std::wstring& backupFolder) = 0;
};

// The real boot preparation and WinPE-side writers.
IInstallPreparer& RealInstallPreparer();
