// Process-wide parameters of Vardelo: version, machine id, work folders,
// channel, drive letters, the optional debug console, and the state that the
// reinstall workers share with the windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Statistics switches set from "test_ver.test": 0 in g_bPointSend keeps
// points from being posted; 1 in g_bPointPrint prints each point.
extern std::atomic<bool> g_bPointSend;
extern std::atomic<bool> g_bPointPrint;

// The key of the statistics reports, the catalogue exchange and the WinPE
// side's values unless "config.ini" names another one.
extern const char kDefaultReportKey[];

// The paths of the two services on their hosts.
extern const wchar_t kStatsPath[];    // "/api-enhanced-reset/reset"
extern const wchar_t kCatalogPath[];  // "/api/os-list"

// The product version of the running program's version resource, as
// "major.minor.build.revision"; empty when it cannot be read.
std::wstring GetModuleVersion();

// The process's debug console window, open for the object's lifetime; the
// standard streams are bound to it.
class CDebugConsole {
 public:
  explicit CDebugConsole(const std::wstring& title);
  ~CDebugConsole();
  CDebugConsole(const CDebugConsole&) = delete;
  CDebugConsole& operator=(const CDebugConsole&) = delete;
};

class CGlobalParam {
 public:
  // The one instance, created on first use (first called by the program
  // entry on the UI thread).
  static std::shared_ptr<CGlobalParam> GetInstance();
  // Drops the instance; the object dies with its last holder.
  static void ReleaseInstance();

  // Parameters of the running program (its own folder).
  CGlobalParam();
  // Parameters of a program that lives in `programFolder` (with or without a
  // trailing backslash).
  explicit CGlobalParam(const std::wstring& programFolder);
  ~CGlobalParam();
  CGlobalParam(const CGlobalParam&) = delete;
  CGlobalParam& operator=(const CGlobalParam&) = delete;

  void LoadConfigIni();
  void LoadTestConfig();

  // Fields written once at construction (or by the UI thread only).
  std::wstring m_sVersion;
  std::wstring m_sMachineId;
  std::wstring m_sImageFolder;  // program folder + "gho-relm\"
  std::wstring m_sPeFolder;     // program folder + "PE\"
  std::wstring m_sTempFolder;   // program folder + "temp\"
  wchar_t m_cInstallTarget = L'C';
  std::wstring m_sChannel;
  std::wstring m_sSysTempFolder;
  std::wstring m_sProgramFolder;  // with one trailing backslash
  wchar_t m_cSystemDrive = L'C';
  bool m_bFromUsbOrSystemDrive = false;
  std::unique_ptr<CDebugConsole> m_console;

  // The services, from "config.ini" section "service" (written once at
  // construction). The key is at most 16 ASCII characters and never logged;
  // a host is "name" or "name:port", empty when the deployment names none.
  std::string m_sReportKey;
  std::wstring m_sStatsHost;
  std::wstring m_sCatalogHost;
  // "http://" + host + the service's path; empty while the host is empty.
  std::wstring GetStatsUrl() const;
  std::wstring GetCatalogUrl() const;
  // The customer-service web page ("service_page"): an http:// or https://
  // address, empty when the deployment names none (or names anything else,
  // which the shell would run rather than show).
  std::wstring m_sServicePage;
  // The tutorial page shown in the main window ("tutorial_page"), by the
  // same rule.
  std::wstring m_sTutorialPage;

  // State that workers write while windows read it: every access is locked.
  void SetBootMode(const std::wstring& text);
  std::wstring GetBootMode() const;
  bool IsUefi() const;

  void SetInstalledMemory(int64_t bytes);
  int64_t GetInstalledMemory() const;

  void SetOsInfo(const std::wstring& text, int32_t bits);
  std::wstring GetOsText() const;
  int32_t GetOsBits() const;

  // Names of images (and "pe组件") whose download was chosen or started...
  void EnterFirstPage(const std::wstring& name);
  bool InFirstPage(const std::wstring& name) const;
  // ...and of those completely downloaded.
  void EnterSecondPage(const std::wstring& name);
  bool InSecondPage(const std::wstring& name) const;

  // Average speeds (bytes per second) of finished downloads.
  void AddSpeed(int64_t bytesPerSecond);
  std::vector<int64_t> GetSpeeds() const;

 private:
  void Init(const std::wstring& programFolder);

  mutable std::mutex m_lock;
  int64_t m_nInstalledMemory = 0;
  std::wstring m_sBootMode;
  bool m_bUefi = false;
  std::wstring m_sOsText;
  int32_t m_nOsBits = 64;
  std::map<std::wstring, int32_t> m_firstPage;
  std::map<std::wstring, int32_t> m_secondPage;
  std::vector<int64_t> m_speeds;
};
