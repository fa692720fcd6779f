/*
 * Builds the process-wide parameter object: Init fills defaults, the machine id, the system and
 * temp folders and the program folder, then lets "config.ini" and "test_ver.test" beside the
 * program override the channel, report key, service hosts and pages and the debug switches, and
 * finally creates the work folders. Fields set there are only read later, while boot mode, memory,
 * OS info, page sets and download speeds are shared with workers and go through m_lock in each
 * accessor. Service URLs are built on demand from the hosts and fixed paths.
 */
#include "core/global_param.h"

#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <vector>

#include "core/files.h"
#include "core/machine.h"
#include "core/singleton.h"
#include "core/text.h"

const char kDefaultReportKey[] = "quebarilto908172";
const wchar_t kStatsPath[] = L"/api-enhanced-reset/reset";
const wchar_t kCatalogPath[] = L"/api/os-list";

std::atomic<bool> g_bPointSend{true};
std::atomic<bool> g_bPointPrint{false};

namespace {

SharedInstance<CGlobalParam> g_instance;

std::wstring ModulePath() {
  std::vector<wchar_t> buffer(520);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    // GetModuleFileNameW fills the whole buffer when the path is cut short, so the buffer doubles
    // (520, 1040, ...) until the returned length is below its size.
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring ReadIniText(const std::wstring& path, const wchar_t* section, const wchar_t* key) {
  wchar_t value[512] = {};
  // Values longer than 511 characters are cut; a missing key yields the empty default, which every
  // caller treats as unset.
  GetPrivateProfileStringW(section, key, L"", value, 512, path.c_str());
  std::wstring text = value;
  TrimSpaces(text);
  return text;
}

// The cipher takes a key of 1 to 16 bytes; only printable ASCII keeps the
// key the same on every code page and on the WinPE side.
bool UsableReportKey(const std::wstring& key) {
  // Accepts 1 to 16 characters, each from space to tilde (0x20 to 0x7E).
  if (key.empty() || key.size() > 16) return false;
  for (wchar_t c : key)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool IsWebAddress(const std::wstring& text) {
  const auto startsWith = [&text](const wchar_t* scheme) {
    const std::wstring s = scheme;
    if (text.size() <= s.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (std::towlower(text[i]) != s[i]) return false;
    return true;
  };
  return startsWith(L"http://") || startsWith(L"https://");
}

std::wstring ServiceUrl(const std::wstring& host, const wchar_t* path) {
  // No scheme is added to an empty host, so an unset service yields an empty URL.
  return host.empty() ? std::wstring() : L"http://" + host + path;
}

}  // namespace

std::wstring GetModuleVersion() {
  const std::wstring path = ModulePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info ||
      len < sizeof(VS_FIXEDFILEINFO))
    return {};
  return IntToWString(HIWORD(info->dwProductVersionMS)) + L"." + IntToWString(LOWORD(info->dwProductVersionMS)) +
         L"." + IntToWString(HIWORD(info->dwProductVersionLS)) + L"." +
         IntToWString(LOWORD(info->dwProductVersionLS));
}

CDebugConsole::CDebugConsole(const std::wstring& title) {
  AllocConsole();
  SetConsoleTitleW(title.c_str());
  FILE* f = nullptr;
  // Rebinding stdout and stdin to the new console makes printf and scanf reach its window.
  f = std::freopen("CONOUT$", "w+t", stdout);
  f = std::freopen("CONIN$", "r+t", stdin);
  (void)f;
}

CDebugConsole::~CDebugConsole() {
  std::fclose(stdout);
  std::fclose(stdin);
  FreeConsole();
}

std::shared_ptr<CGlobalParam> CGlobalParam::GetInstance() { return g_instance.Get(); }

void CGlobalParam::ReleaseInstance() { g_instance.Release(); }

CGlobalParam::CGlobalParam() { Init(FolderOf(ModulePath())); }

CGlobalParam::CGlobalParam(const std::wstring& programFolder) { Init(programFolder); }

CGlobalParam::~CGlobalParam() = default;

void CGlobalParam::Init(const std::wstring& programFolder) {
  m_sChannel = L"B4";
  // Defaults come first so that the ini files read below only override what they name.
  m_sReportKey = kDefaultReportKey;
  m_sMachineId = AnsiToWide(GetMachineMac());

  wchar_t buffer[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, buffer)) m_sSysTempFolder = buffer;

  buffer[0] = L'\0';
  if (GetSystemDirectoryW(buffer, MAX_PATH + 1) && buffer[0]) {
    m_cSystemDrive = static_cast<wchar_t>(std::towupper(buffer[0]));
    m_cInstallTarget = m_cSystemDrive;
  }

  m_sProgramFolder = programFolder;
  while (!m_sProgramFolder.empty() && (m_sProgramFolder.back() == L'\\' || m_sProgramFolder.back() == L'/'))
    m_sProgramFolder.pop_back();
  m_sProgramFolder += L'\\';

  m_sVersion = GetModuleVersion();

  // The program folder must be set before these run, since both build their file paths from it;
  // test_ver.test is read last, so its channel wins over config.ini's.
  LoadConfigIni();
  LoadTestConfig();

  // Windows keeps the letter's case as the program was started, so compare
  // letters without case.
  const wchar_t programDrive = static_cast<wchar_t>(std::towupper(m_sProgramFolder[0]));
  // The drive test uses the program folder's first character, upper-cased to match m_cSystemDrive.
  m_bFromUsbOrSystemDrive = IsUsbDisk(GetDiskNumberOfDrive(programDrive)) || programDrive == m_cSystemDrive;

  m_sImageFolder = m_sProgramFolder + L"gho-relm\\";
  m_sPeFolder = m_sProgramFolder + L"PE\\";
  m_sTempFolder = m_sProgramFolder + L"temp\\";
  // Missing work folders are made; one that cannot be made stays missing.
  CreateDirectories(m_sImageFolder);
  CreateDirectories(m_sPeFolder);
  CreateDirectories(m_sTempFolder);
}

void CGlobalParam::LoadConfigIni() {
  const std::wstring path = m_sProgramFolder + L"config.ini";
  if (!PathExists(path)) return;
  wchar_t channel[64] = {};
  // A positive return means the key held a non-empty value; unlike the service keys below, the
  // channel is stored untrimmed.
  if (GetPrivateProfileStringW(L"config", L"channel", L"", channel, 64, path.c_str()) > 0) m_sChannel = channel;

  const std::wstring key = ReadIniText(path, L"service", L"report_key");
  if (UsableReportKey(key)) m_sReportKey = WideToAnsi(key);
  m_sStatsHost = ReadIniText(path, L"service", L"stats_host");
  m_sCatalogHost = ReadIniText(path, L"service", L"catalog_host");
  const std::wstring page = ReadIniText(path, L"service", L"service_page");
  if (IsWebAddress(page)) m_sServicePage = page;
  const std::wstring tutorial = ReadIniText(path, L"service", L"tutorial_page");
  if (IsWebAddress(tutorial)) m_sTutorialPage = tutorial;
}

std::wstring CGlobalParam::GetStatsUrl() const { return ServiceUrl(m_sStatsHost, kStatsPath); }

std::wstring CGlobalParam::GetCatalogUrl() const { return ServiceUrl(m_sCatalogHost, kCatalogPath); }

void CGlobalParam::LoadTestConfig() {
  const std::wstring path = m_sProgramFolder + L"test_ver.test";
  if (!PathExists(path)) return;
  wchar_t channel[520] = {};
  if (GetPrivateProfileStringW(L"test", L"test_channel", L"", channel, 520, path.c_str()) > 0) m_sChannel = channel;
  // A console is opened only once, even if this runs again on the same object.
  if (GetPrivateProfileIntW(L"test", L"console", 0, path.c_str()) != 0 && !m_console)
    m_console = std::make_unique<CDebugConsole>(L"控制台");
  // Both switches default to on when the file exists but omits the key.
  g_bPointSend = GetPrivateProfileIntW(L"test", L"point_send", 1, path.c_str()) != 0;
  g_bPointPrint = GetPrivateProfileIntW(L"test", L"point_print", 1, path.c_str()) != 0;
}

void CGlobalParam::SetBootMode(const std::wstring& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sBootMode = text;
  // The UEFI flag is derived under the same lock as the text, so readers never see the two
  // disagree.
  m_bUefi = ContainsNoCaseW(text, L"UEFI");
}

std::wstring CGlobalParam::GetBootMode() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sBootMode;
}

bool CGlobalParam::IsUefi() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_bUefi;
}

void CGlobalParam::SetInstalledMemory(int64_t bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_nInstalledMemory = bytes;
}

int64_t CGlobalParam::GetInstalledMemory() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_nInstalledMemory;
}

void CGlobalParam::SetOsInfo(const std::wstring& text, int32_t bits) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sOsText = text;
  m_nOsBits = bits;
}

std::wstring CGlobalParam::GetOsText() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sOsText;
}

int32_t CGlobalParam::GetOsBits() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_nOsBits;
}

void CGlobalParam::EnterFirstPage(const std::wstring& name) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The map value is only a marker; entering a name twice leaves one entry.
  m_firstPage[name] = 1;
}

bool CGlobalParam::InFirstPage(const std::wstring& name) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_firstPage.count(name) != 0;
}

void CGlobalParam::EnterSecondPage(const std::wstring& name) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_secondPage[name] = 1;
}

bool CGlobalParam::InSecondPage(const std::wstring& name) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_secondPage.count(name) != 0;
}

void CGlobalParam::AddSpeed(int64_t bytesPerSecond) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_speeds.push_back(bytesPerSecond);
}

std::vector<int64_t> CGlobalParam::GetSpeeds() const {
  std::lock_guard<std::mutex> guard(m_lock);
  // A copy is returned so the caller can read it without holding the lock.
  return m_speeds;
}
