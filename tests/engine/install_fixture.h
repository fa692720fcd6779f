// A program folder with its parameters, a download engine, a statistics
// sender posting into a session of the test server, the application object's
// records and fake pages: what the install-flow controller needs, for tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/global_param.h"
#include "core/md5.h"
#include "engine/install_session.h"
#include "engine/thunder.h"
#include "stats/sender.h"
#include "tests/engine/fake_views.h"
#include "tests/stats/stats_server.h"
#include "tests/support/temp_folder.h"

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

inline bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(boost::filesystem::path(path).string(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(boost::filesystem::path(path).string(), std::ios::binary);
  out << bytes;
}

// The scripted engine's controls (tests/engine/scripted_engine.cpp).
class ScriptedEngine {
 public:
  static constexpr const wchar_t* kName = L"xldl_scripted.dll";

  ScriptedEngine() : module_(LoadLibraryW(kName)) { Reset(); }
  ~ScriptedEngine() { FreeLibrary(module_); }

  void Reset() { Call<void(__stdcall*)()>("Script_Reset")(); }
  void CreateLimit(const std::wstring& url, int n) { Call<void(__stdcall*)(const wchar_t*, int)>("Script_CreateLimit")(url.c_str(), n); }
  void StartFails(const std::wstring& url) { Call<void(__stdcall*)(const wchar_t*, BOOL)>("Script_StartFails")(url.c_str(), TRUE); }
  void Reading(const std::wstring& url, int stat, int64_t speed, int64_t done, int64_t total) {
    Call<void(__stdcall*)(const wchar_t*, int, int64_t, int64_t, int64_t)>("Script_Reading")(url.c_str(), stat, speed,
                                                                                            done, total);
  }
  // `n` equal readings.
  void Readings(const std::wstring& url, int n, int stat, int64_t speed, int64_t done, int64_t total) {
    for (int i = 0; i < n; ++i) Reading(url, stat, speed, done, total);
  }
  void File(const std::wstring& url, const std::string& bytes) {
    Call<void(__stdcall*)(const wchar_t*, const char*, int)>("Script_File")(url.c_str(), bytes.data(),
                                                                            static_cast<int>(bytes.size()));
  }
  // The next query answering "complete" for the URL waits until Release.
  void Hold(const std::wstring& url) { Call<void(__stdcall*)(const wchar_t*)>("Script_Hold")(url.c_str()); }
  bool Holding(const std::wstring& url) {
    return Call<BOOL(__stdcall*)(const wchar_t*)>("Script_Holding")(url.c_str()) != FALSE;
  }
  void Release() { Call<void(__stdcall*)()>("Script_Release")(); }
  int Count(const std::wstring& url, const char* what) {
    return Call<int(__stdcall*)(const wchar_t*, const char*)>("Script_Count")(url.c_str(), what);
  }

 private:
  template <class F>
  F Call(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  HMODULE module_;
};

// Options of a wrapper over `engine` that keeps its saved tasks in the temp folder of `params` and
// shows no box when the engine is missing.
inline CThunder::Options EngineOptions(const CGlobalParam& params, const std::wstring& engine = ScriptedEngine::kName) {
  CThunder::Options o;
  o.engineName = engine;
  o.downListPath = params.m_sTempFolder + L"downlist.json";
  o.messageBox = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; };
  return o;
}

class InstallFixture : public testing::Test {
 protected:
  // `engine`: the download engine's file name; `catalogHost`: the
  // catalogue service ("host:port"), empty for none.
  void Prepare(const std::wstring& engine, const std::string& catalogHost = std::string(),
               const std::string& channel = std::string()) {
    g_bPointSend = true;
    g_bPointPrint = false;
    std::string ini = "[service]\r\nreport_key=quebarilto908172\r\n";
    if (!catalogHost.empty()) ini += "catalog_host=" + catalogHost + "\r\n";
    if (!channel.empty()) ini += "[config]\r\nchannel=" + channel + "\r\n";
    program_.Write(L"config.ini", ini);
    params_ = std::make_shared<CGlobalParam>(program_.path());
    engineName_ = engine;
    NewThunder();
    sender_ = std::make_shared<CFixedPoint>(stats_.Url());
    sender_->Start();
  }

  // A fresh wrapper, as a new run of the program makes (the old one goes).
  void NewThunder() {
    thunder_.reset();
    thunder_ = std::make_shared<CThunder>(EngineOptions(*params_, engineName_));
    thunder_->LoadDownList();
  }

  InstallEnvironment Environment() const {
    InstallEnvironment env;
    env.params = params_;
    env.thunder = thunder_;
    env.sender = sender_;
    env.pollMs = 5;
    env.stallPolls = 4;
    env.isWow64 = [] { return true; };
    env.installedMemory = [] { return int64_t(4) << 30; };
    env.networkTimeoutMs = 5000;
    return env;
  }

  void NewSession(InstallEnvironment env) {
    session_ = std::make_unique<CInstallSession>(&images_, &pe_, std::move(env));
    session_->SetViews(&views_, &views_, &views_);
  }

  DownloadTaskRecord* AddImage(const std::wstring& name, const std::wstring& fileName, const std::string& bytes,
                               const std::wstring& url) {
    auto* r = new DownloadTaskRecord(name, L"2021-01-01", fileName, static_cast<int64_t>(bytes.size()), url, 64);
    r->md5 = Wide(Md5Hex(bytes));
    images_.push_back(r);
    return r;
  }

  // The steps of the points the sender posted, in order, and their speeds
  // ("" for a point without one). Ends the sender.
  std::vector<std::pair<std::string, std::string>> Points() {
    EXPECT_TRUE(sender_->Finish(60000));
    std::vector<std::pair<std::string, std::string>> points;
    for (const statsserver::Report& r : stats_.Read().reports) {
      const std::string speed = r.Value("speed");
      points.emplace_back(r.Value("step"), speed == "<missing>" ? "" : speed);
    }
    return points;
  }

  std::vector<std::string> Steps() {
    std::vector<std::string> steps;
    for (const auto& p : Points()) steps.push_back(p.first);
    return steps;
  }

  // Waits until the download worker started by BeginDownloadPage has
  // reported its end, whatever the outcome: the page set it up with one
  // "EnableInstall" and the end brings the second.
  bool WaitForEnd() { return views_.WaitForCount(L"EnableInstall", 2); }

  void TearDown() override {
    // The controller (and its workers) before the engine and the records.
    if (session_) session_->SetViews(nullptr, nullptr, nullptr);
    session_.reset();
    thunder_.reset();
    sender_.reset();
  }

  TempFolder program_;
  statsserver::Session stats_;
  std::wstring engineName_;
  std::shared_ptr<CGlobalParam> params_;
  std::shared_ptr<CThunder> thunder_;
  std::shared_ptr<CFixedPoint> sender_;
  DownloadTaskList images_;
  PeComponentInfo pe_;
  FakeViews views_;
  std::unique_ptr<CInstallSession> session_;
};
