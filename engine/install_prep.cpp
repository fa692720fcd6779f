/*
 * Adapts the boot-preparation and WinPE-side free functions to IInstallPreparer by plain
 * forwarding, passing wide strings as C strings where those functions take them;
 * RealInstallPreparer hands every caller the same instance.
 */
#include "engine/install_prep.h"

#include "engine/boot_prep.h"
#include "engine/pe_files.h"

namespace {

class RealPreparer : public IInstallPreparer {
 public:
  bool InitImagePaths(const std::wstring& peIsoPath) override { return ::InitImagePaths(peIsoPath.c_str()); }
  bool PrepareInstallBoot(wchar_t targetLetter, const std::wstring& imagePath,
                          const std::wstring& extractedImagePath) override {
    return ::PrepareInstallBoot(targetLetter, imagePath.c_str(), extractedImagePath);
  }
  bool UndoInstallBoot(wchar_t targetLetter) override { return ::UndoInstallBoot(targetLetter); }
  // The interface method forwards to KeptBootFilesPath, whose name differs.
  std::wstring KeptBootFiles() override { return KeptBootFilesPath(); }
  bool WriteResetConfig(const std::string& reportText) override { return ::WriteResetConfig(reportText); }
  bool RemoveOtherConfigIni() override { return ::RemoveOtherConfigIni(); }
  bool WriteConfigBP(const std::wstring& backupFolder) override { return ::WriteConfigBP(backupFolder); }
};

}  // namespace

IInstallPreparer& RealInstallPreparer() {
  // A function-local static is made on the first call and lives until the program exits; callers
  // get a reference and must not delete it.
  static RealPreparer preparer;
  return preparer;
}
