// Temporary stand-ins for core services that are still being written
// (AES text encryption, the HTTP POST client, the worker-thread base), with
// the interfaces they will have. This file goes away as soon as the real ones
// are in core/.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <curl/curl.h>

std::string EncryptAesText(const std::string& plain, const std::string& key);
std::string DecryptAesText(const std::string& base64, const std::string& key);

class CHttpLibrary {
 public:
  CHttpLibrary() { curl_global_init(CURL_GLOBAL_WIN32); }
  ~CHttpLibrary() { curl_global_cleanup(); }
};

class CHttpClient {
 public:
  explicit CHttpClient(bool verbose = false) : m_bVerbose(verbose) {}
  int32_t Post(const std::string& url, const std::string& body, std::string* response);
  // A transfer in progress ends with CURLE_ABORTED_BY_CALLBACK as soon as
  // `cancelled` returns true.
  void SetCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

 private:
  bool m_bVerbose;
  std::function<bool()> m_cancelled;
};

class CThreadBase {
 public:
  CThreadBase() { m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  virtual ~CThreadBase() {
    StopAndWait(300);
    CloseHandle(m_stopEvent);
  }
  virtual bool Start();
  virtual void Run() = 0;
  virtual bool IsRunning() const { return m_bRunning; }
  void RequestStop() {
    m_bStop = true;
    SetEvent(m_stopEvent);
  }
  bool IsStopRequested() const { return m_bStop; }

 protected:
  HANDLE StopEvent() const { return m_stopEvent; }
  void StopAndWait(DWORD logAfterMs);

 private:
  static unsigned __stdcall ThreadProc(void* self);
  std::atomic<bool> m_bRunning{false};
  HANDLE m_hThread = nullptr;
  std::atomic<bool> m_bStop{false};
  HANDLE m_stopEvent = nullptr;
};

// The statistics address of the settings.
inline std::wstring StatisticsAddress() { return L""; }
