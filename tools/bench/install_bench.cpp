// Benchmark of the download step's image check and of stopping a download
// worker (run by scripts/bench-install.sh):
//   install_bench md5 <file>
//       the MD5 of the file as the image check computes it
//   install_bench stop <server host:port> <program folder> <image file name> <runs>
//       stopping an engine task alone, against destroying a download worker
//       during the image download and during the image's check (the image
//       file must lie in the program folder's "gho-relm" under its name)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/global_param.h"
#include "core/md5.h"
#include "engine/install_session.h"
#include "engine/thunder.h"
#include "stats/sender.h"
#include "tools/bench/report.h"
#include "xldl/xldl.h"

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A download page that keeps only the progress.
class ProgressView : public IDownloadView {
 public:
  volatile LONG value = 0;
  std::wstring ShowReSelectOSBox(const std::list<DownloadTaskRecord*>&) override { return std::wstring(); }
  void SetDownloadName(const std::wstring&) override {}
  void SetTotalSize(int64_t) override {}
  void SetPercent(float) override {}
  void SetProgressValue(int32_t v) override { InterlockedExchange(&value, v); }
  void SetProgressRange(int32_t) override {}
  void SetSpeed(int64_t) override {}
  void SetDownButtonState(bool) override {}
  void EnableInstall(bool) override {}
  void ArmInstallCountdown() override {}
  void ShowDownloadFailed(const std::wstring&) override {}
};

std::shared_ptr<CThunder> Engine(const std::wstring& name, const std::wstring& downList) {
  CThunder::Options o;
  o.engineName = name;
  o.downListPath = downList;
  o.messageBox = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; };
  return std::make_shared<CThunder>(o);
}

double Ms(LARGE_INTEGER from) { return Seconds(from) * 1000.0; }

int Md5Mode(const std::wstring& path) {
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  std::string hex;
  const bool ok = Md5OfFile(path, hex);
  const double s = Seconds(start);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  const double mib = (static_cast<double>(data.nFileSizeHigh) * 4294967296.0 + data.nFileSizeLow) / 1048576.0;
  std::printf("md5 seconds=%.3f mib_per_s=%.1f digest=%s ok=%d\n", s, mib / s, hex.c_str(), ok ? 1 : 0);
  return ok ? 0 : 1;
}

int StopMode(const std::string& host, const std::wstring& program, const std::wstring& bigName, int runs) {
  g_bPointSend = false;
  auto params = std::make_shared<CGlobalParam>(program);
  auto sender = std::make_shared<CFixedPoint>(L"http://127.0.0.1:1/api-enhanced-reset/reset");
  const std::wstring downList = params->m_sTempFolder + L"downlist.json";
  // A WinPE component already on disk, so the worker goes straight to the image.
  PeComponentInfo pe;
  pe.sFileName = L"pe.iso";
  pe.nFileSize = 4;
  pe.sUrl = L"http://127.0.0.1/pe.iso";
  FILE* f = _wfopen((params->m_sPeFolder + L"pe.iso").c_str(), L"wb");
  if (f) {
    std::fputs("pepe", f);
    std::fclose(f);
  }
  const int64_t size = 512LL << 20;
  auto paced = [&](const std::string& name) {
    return Wide("http://" + host + "/files/" + name + "?size=" + std::to_string(size) + "&seed=5&rate=20000000");
  };

  for (int run = 1; run <= runs; ++run) {
    const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(run);
    // An engine task alone, stopped part-way.
    {
      std::shared_ptr<CThunder> thunder = Engine(L"xldl.dll", downList);
      DownTask* task = thunder->CreateTask(L"alone.gho", params->m_sImageFolder, paced("alone-" + tag + ".gho"));
      thunder->StartTask(task);
      DownProgress p;
      for (int i = 0; i < 400 && p.downloaded < (16 << 20); ++i) {
        Sleep(25);
        thunder->QueryTask(task, p);
      }
      LARGE_INTEGER start;
      QueryPerformanceCounter(&start);
      thunder->StopTask(task);
      std::printf("run %d stop_task ms=%.1f (at %lld MiB)\n", run, Ms(start), static_cast<long long>(p.downloaded >> 20));
      thunder->ReleaseTask(task, true);
    }
    // A download worker destroyed during the image download.
    {
      std::shared_ptr<CThunder> thunder = Engine(L"xldl.dll", downList);
      DownloadTaskList images;
      auto* image = new DownloadTaskRecord(L"Win10", L"", L"worker.gho", size, paced("worker-" + tag + ".gho"), 64);
      images.push_back(image);
      ProgressView view;
      InstallEnvironment env;
      env.params = params;
      env.thunder = thunder;
      env.sender = sender;
      CInstallSession session(&images, &pe, env);
      session.SetViews(nullptr, nullptr, &view);
      session.SetChosenImage(image);
      session.BeginDownloadPage();
      for (int i = 0; i < 400 && view.value < (16 << 8); ++i) Sleep(25);
      LARGE_INTEGER start;
      QueryPerformanceCounter(&start);
      session.DeleteDownloadWorker();
      std::printf("run %d destroy_downloading ms=%.1f (at %ld MiB)\n", run, Ms(start), view.value >> 8);
      session.SetViews(nullptr, nullptr, nullptr);
    }
    // A download worker destroyed while it checks the finished image.
    {
      std::shared_ptr<CThunder> thunder = Engine(L"xldl_scripted.dll", downList);
      const std::wstring path = params->m_sImageFolder + bigName;
      WIN32_FILE_ATTRIBUTE_DATA data{};
      GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
      const int64_t bigSize = static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
      const std::wstring url = L"http://bench.test/" + Wide(tag) + L".gho";
      HMODULE scripted = GetModuleHandleW(L"xldl_scripted.dll");
      using Reading_t = void(__stdcall*)(const wchar_t*, int, int64_t, int64_t, int64_t);
      reinterpret_cast<Reading_t>(reinterpret_cast<void*>(GetProcAddress(scripted, "Script_Reading")))(
          url.c_str(), XL_STATE_COMPLETE, 1 << 20, bigSize, bigSize);
      DownloadTaskList images;
      auto* image = new DownloadTaskRecord(L"Win10", L"", bigName, bigSize, url, 64);
      image->md5 = L"00000000000000000000000000000000";
      images.push_back(image);
      InstallEnvironment env;
      env.params = params;
      env.thunder = thunder;
      env.sender = sender;
      CInstallSession session(&images, &pe, env);
      session.SetChosenImage(image);
      session.BeginDownloadPage();
      Sleep(500);  // the check of the 1 GiB file has begun
      LARGE_INTEGER start;
      QueryPerformanceCounter(&start);
      session.DeleteDownloadWorker();
      std::printf("run %d destroy_verifying ms=%.1f\n", run, Ms(start));
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"md5") return Md5Mode(argv[2]);
  if (argc == 6 && std::wstring(argv[1]) == L"stop") {
    const std::wstring host = argv[2];
    return StopMode(std::string(host.begin(), host.end()), argv[3], argv[4], _wtoi(argv[5]));
  }
  std::fprintf(stderr, "usage: install_bench md5 <file> | stop <host:port> <program folder> <image name> <runs>\n");
  return 2;
}
