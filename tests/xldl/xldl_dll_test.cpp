// xldl.dll against the local test server's file endpoints.
#include <gtest/gtest.h>
#include <curl/curl.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sha256.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"
#include "tests/xldl/engine_api.h"
#include "xldl/range_set.h"
#include "xldl/resume_state.h"
#include "xldl/storage.h"
#include "xldl/task.h"
#include "xldl/task_table.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file of the server, named uniquely for this test.
struct ServedFile {
  std::string name;
  int64_t size;
  int seed;
  std::string options;

  ServedFile(const std::string& tag, int64_t size, int seed, std::string options = "")
      : name(testserver::UniqueName(tag + "-")), size(size), seed(seed), options(std::move(options)) {}

  std::string Path() const {
    return "/files/" + name + "?size=" + std::to_string(size) + "&seed=" + std::to_string(seed) +
           (options.empty() ? "" : "&" + options);
  }
  std::wstring Url() const { return Widen(testserver::Url(Path())); }
  std::string Sha256(int version = 0) const {
    return testserver::Get("/files-sha256?size=" + std::to_string(size) + "&seed=" + std::to_string(seed) +
                           "&version=" + std::to_string(version))
        .body;
  }
  Json::Value Log() const {
    Json::Value v;
    Json::Reader().parse(testserver::Get("/files-log/" + name).body, v);
    return v;
  }
  int64_t BytesSent() const {
    int64_t n = 0;
    for (const auto& e : Log()) n += e["sent"].asInt64();
    return n;
  }
  // Lets through the bytes held back by the "gate" option.
  void Open() const { EXPECT_EQ(testserver::Post("/files-open/" + name).status, 200); }
  // Expects the answers from number `first` on to continue the file, none
  // from byte 0, and to send at most `limit` bytes in all.
  void ExpectResumed(Json::Value::ArrayIndex first, int64_t limit) const {
    const Json::Value log = Log();
    int64_t sent = 0;
    for (Json::Value::ArrayIndex i = first; i < log.size(); ++i) {
      EXPECT_GT(log[i]["start"].asInt64(), 0);
      sent += log[i]["sent"].asInt64();
    }
    EXPECT_LE(sent, limit) << log.toStyledString();
  }
};

class XldlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testserver::Address().empty());
    ASSERT_NE(api.module, nullptr);
    ASSERT_TRUE(api.Init());
  }
  void TearDown() override { api.UnInit(); }

  HANDLE Create(const ServedFile& f, const std::wstring& name) {
    DownTaskParam p = EngineApi::Param(f.Url(), dir.path(), name);
    return api.CreateTask(p);
  }

  // Starts the task and waits for its end; true when complete.
  bool RunToEnd(HANDLE task, int timeoutMs = 60000) {
    if (!api.StartTask(task)) return false;
    api.WaitFor([&] { int s = api.Query(task).stat; return s == XL_STATE_COMPLETE || s == XL_STATE_FAILED; },
                timeoutMs);
    return api.Query(task).stat == XL_STATE_COMPLETE;
  }

  EngineApi api;
  TempFolder dir;
};

TEST_F(XldlTest, ExportsEveryEntryPointByPlainName) {
  for (const char* name : {"XL_Init", "XL_UnInit", "XL_CreateTask", "XL_DeleteTask", "XL_StartTask", "XL_StopTask",
                           "XL_QueryTaskInfo", "XL_QueryTaskInfoEx", "XL_SetSpeedLimit", "XL_SetUploadSpeedLimit",
                           "XL_DelTempFile", "XL_SetProxy", "XL_SetUserAgent", "XL_GetFileSizeWithUrl",
                           "XL_ParseThunderPrivateUrl", "XL_SetAdditionInfo", "XL_SetFileIdAndSize"}) {
    EXPECT_NE(GetProcAddress(api.module, name), nullptr) << name;
  }
}

TEST_F(XldlTest, RefusesUnsafeNamesAndOtherSchemes) {
  const std::wstring good = Widen(testserver::Url("/files/x?size=10"));
  struct Case {
    std::wstring url, name;
  } cases[] = {
      {good, L"..\\escape.gho"}, {good, L"sub\\a.gho"}, {good, L"C:\\a.gho"}, {good, L"a?.gho"},
      {good, L"NUL"},            {good, L""},           {L"ftp://127.0.0.1/a", L"a.gho"},
      {L"file:///C:/windows/win.ini", L"a.gho"},
  };
  for (const Case& c : cases) {
    DownTaskParam p = EngineApi::Param(c.url, dir.path(), c.name);
    EXPECT_EQ(api.CreateTask(p), nullptr) << std::string(c.name.begin(), c.name.end());
  }
}

TEST_F(XldlTest, RefusesNamesWhoseFilesWouldPassMaxPath) {
  // The longest file of a task is "<name>.vdinfo.new" (its resume state
  // being written); on Windows a longer path cannot be opened.
  const std::wstring url = Widen(testserver::Url("/files/x?size=10"));
  const std::wstring name(40, L'n');
  const std::size_t longest = name.size() + std::wcslen(L".vdinfo.new");
  for (std::size_t length : {std::size_t(MAX_PATH - 1), std::size_t(MAX_PATH)}) {
    // A folder (with its trailing backslash) that makes the longest path `length` long.
    std::wstring folder = dir.path() + L"\\";
    folder += std::wstring(length - longest - folder.size() - 1, L'f') + L"\\";
    ASSERT_EQ(folder.size() + longest, length);
    DownTaskParam p = EngineApi::Param(url, folder, name);
    EXPECT_EQ(api.CreateTask(p) != nullptr, length < MAX_PATH) << length;
  }
}

TEST_F(XldlTest, DownloadsTheServedBytesAndRenamesAtTheEnd) {
  struct Case {
    const char* tag;
    int64_t size;
    const char* options;
  } cases[] = {
      {"small", 3000000, ""},          // one request
      {"pieces", 40 << 20, ""},        // several connections
      {"noranges", 5000000, "ranges=0"},
      {"novalidator", 20 << 20, "etag=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ServedFile f(c.tag, c.size, 7, c.options);
    HANDLE task = Create(f, L"win.gho");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(api.Query(task).stat, XL_STATE_PAUSED);
    ASSERT_TRUE(RunToEnd(task));
    const DownTaskInfo info = api.Query(task);
    EXPECT_EQ(info.fPercent, 1.0f);
    EXPECT_EQ(info.nTotalSize, c.size);
    EXPECT_EQ(info.nTotalDownload, c.size);
    EXPECT_EQ(std::wstring(info.szFilename), L"win.gho");
    EXPECT_EQ(FileSha256(dir / L"win.gho"), f.Sha256());
    EXPECT_FALSE(Exists(dir / L"win.gho.vdpart"));
    EXPECT_FALSE(Exists(dir / L"win.gho.vdinfo"));
    EXPECT_TRUE(api.DeleteTask(task));
    DeleteFileW((dir / L"win.gho").c_str());
  }
}

TEST_F(XldlTest, SeveralConnectionsFetchPiecesAtOnce) {
  ServedFile f("parallel", 48 << 20, 3, "rate=8000000");
  HANDLE task = Create(f, L"p.iso");
  ASSERT_TRUE(RunToEnd(task));
  EXPECT_EQ(FileSha256(dir / L"p.iso"), f.Sha256());
  const Json::Value log = f.Log();
  int ranged = 0;
  for (const auto& e : log) ranged += e["status"].asInt() == 206;
  EXPECT_GE(ranged, 4);
  // A split piece's tail may be sent twice (what was already on its way to
  // the old connection when the piece was split); a second copy of the file
  // would be far over this. Measured on a loaded machine: up to 8.7 MiB.
  EXPECT_LE(f.BytesSent(), f.size + f.size / 4);
}

TEST_F(XldlTest, StopKeepsAPartialFileThatStartContinues) {
  // The bytes from 16 MiB on wait until the test lets them through.
  ServedFile f("stopstart", 24 << 20, 11, "rate=1000000&gate=16777216");
  HANDLE task = Create(f, L"img.gho");
  ASSERT_TRUE(api.StartTask(task));
  ASSERT_TRUE(api.WaitFor([&] { return api.Query(task).nTotalDownload > (6 << 20); }, 20000));
  ASSERT_TRUE(api.StopTask(task));
  // Stopping is synchronous: the task is paused when the call returns.
  DownTaskInfo info = api.Query(task);
  EXPECT_EQ(info.stat, XL_STATE_PAUSED);
  EXPECT_EQ(info.nSpeed, 0);
  EXPECT_LT(info.fPercent, 1.0f);
  const int64_t kept = info.nTotalDownload;
  EXPECT_FALSE(Exists(dir / L"img.gho"));  // never looks like a finished image
  EXPECT_TRUE(Exists(dir / L"img.gho.vdpart"));
  const Json::Value::ArrayIndex firstRun = f.Log().size();

  f.Open();
  ASSERT_TRUE(RunToEnd(task));
  EXPECT_EQ(FileSha256(dir / L"img.gho"), f.Sha256());
  // The second run fetched only what the first had not kept.
  f.ExpectResumed(firstRun, f.size - kept + (4 << 20));
}

// The partial file and the resume state as a power cut would leave them:
// only bytes written before a flush are on the disk, so a saved state must
// claim no byte that was not flushed before it was saved.
class PowerCutDisk : public xldl::Storage {
 public:
  bool Write(HANDLE file, const char* data, DWORD size) override {
    LARGE_INTEGER zero{}, at{};
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT) || !Storage::Write(file, data, size)) return false;
    std::lock_guard<std::mutex> lock(mu_);
    written_.Add(at.QuadPart, at.QuadPart + size);
    return true;
  }
  bool Flush(HANDLE file) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!Storage::Flush(file)) return false;
    durable_ = written_;
    return true;
  }
  bool SaveState(const std::wstring& path, const xldl::ResumeState& state) override {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& r : state.done.Ranges()) {
      if (!durable_.Covers(r.first, r.second)) {
        unflushed_.push_back(std::to_string(r.first) + "-" + std::to_string(r.second));
      }
    }
    ++saves_;
    maxClaimed_ = std::max(maxClaimed_, state.done.Size());
    return Storage::SaveState(path, state);
  }

  int saves() {
    std::lock_guard<std::mutex> lock(mu_);
    return saves_;
  }
  int64_t maxClaimed() {
    std::lock_guard<std::mutex> lock(mu_);
    return maxClaimed_;
  }
  // Claims of saved states that were not flushed yet.
  std::vector<std::string> unflushed() {
    std::lock_guard<std::mutex> lock(mu_);
    return unflushed_;
  }

 private:
  std::mutex mu_;
  xldl::RangeSet written_, durable_;
  int saves_ = 0;
  int64_t maxClaimed_ = 0;
  std::vector<std::string> unflushed_;
};

TEST(XldlTransfer, SavedStateClaimsOnlyFlushedBytes) {
  ASSERT_FALSE(testserver::Address().empty());
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
  // Several connections, paced; the bytes from 6 MiB on wait for the test.
  ServedFile f("flushorder", 10 << 20, 13, "rate=1000000&gate=6291456");
  TempFolder dir;
  PowerCutDisk disk;
  xldl::TaskTuning tuning;
  tuning.saveEveryMs = 100;  // many saves in a short run
  xldl::Task task(f.Url(), xldl::TaskFiles{dir.path() + L"\\", L"p.gho"}, false, tuning, disk);
  auto query = [&] {
    DownTaskInfo info{};
    task.Query(info);
    return info;
  };
  // Saved while data arrives, on stop, and again after the start that ends it.
  ASSERT_TRUE(task.Start());
  EXPECT_TRUE(EngineApi::WaitFor([&] { return query().nTotalDownload > (3 << 20); }, 20000));
  task.Stop();
  EXPECT_GE(disk.saves(), 3);
  EXPECT_GT(disk.maxClaimed(), 3 << 20);
  f.Open();
  ASSERT_TRUE(task.Start());
  EXPECT_TRUE(EngineApi::WaitFor([&] { return query().stat == XL_STATE_COMPLETE; }, 30000));
  task.Stop();
  EXPECT_EQ(FileSha256(dir / L"p.gho"), f.Sha256());
  EXPECT_TRUE(disk.unflushed().empty()) << ::testing::PrintToString(disk.unflushed());
  curl_global_cleanup();
}

TEST(XldlTransfer, AServerThatStaysBusyFailsTheTaskOnceTheFailuresAreSpent) {
  ASSERT_FALSE(testserver::Address().empty());
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
  // Every answer asks for an hour's patience; the wait granted is bounded.
  ServedFile f("alwaysbusy", 100000, 63, "status=503&times=0&retry=3600");
  TempFolder dir;
  xldl::TaskTuning tuning;
  tuning.maxFailures = 3;
  tuning.retryAfterMaxMs = 300;
  xldl::Task task(f.Url(), xldl::TaskFiles{dir.path() + L"\\", L"b.gho"}, false, tuning);
  ASSERT_TRUE(task.Start());
  DownTaskInfo info{};
  EXPECT_TRUE(EngineApi::WaitFor(
      [&] {
        task.Query(info);
        return info.stat == XL_STATE_FAILED;
      },
      20000));
  task.Stop();
  EXPECT_EQ(info.failCode, XL_FAIL_HTTP);
  EXPECT_EQ(info.nHttpStatus, 503);
  EXPECT_EQ(f.Log().size(), 3u);
  curl_global_cleanup();
}

// Watches the partial file's sparse flag against its first write and the
// rename that gives the file its final name.
class SparseWatchDisk : public xldl::Storage {
 public:
  explicit SparseWatchDisk(std::wstring final) : final_(std::move(final)) {}
  bool Write(HANDLE file, const char* data, DWORD size) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!wrote_) events_.push_back("first write");
      wrote_ = true;
    }
    return Storage::Write(file, data, size);
  }
  bool SetSparse(HANDLE file, bool sparse) override {
    const bool ok = Storage::SetSparse(file, sparse);
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(std::string(sparse ? "sparse" : "plain") + (Exists(final_) ? " after the rename" : ""));
    return ok;
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }

 private:
  const std::wstring final_;
  std::mutex mu_;
  bool wrote_ = false;
  std::vector<std::string> events_;
};

TEST(XldlTransfer, ThePartialFileIsSparseWhileItIsWritten) {
  // Connections write far ahead: without a sparse file, NTFS would first
  // fill everything below such a write with zeros on the transfer's thread.
  ASSERT_FALSE(testserver::Address().empty());
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
  ServedFile f("sparse", 24 << 20, 66, "rate=8000000");
  TempFolder dir;
  SparseWatchDisk disk(dir / L"s.gho");
  xldl::Task task(f.Url(), xldl::TaskFiles{dir.path() + L"\\", L"s.gho"}, false, xldl::TaskTuning(), disk);
  ASSERT_TRUE(task.Start());
  DownTaskInfo info{};
  EXPECT_TRUE(EngineApi::WaitFor(
      [&] {
        task.Query(info);
        return info.stat == XL_STATE_COMPLETE || info.stat == XL_STATE_FAILED;
      },
      30000));
  task.Stop();
  EXPECT_EQ(info.stat, XL_STATE_COMPLETE);
  EXPECT_EQ(FileSha256(dir / L"s.gho"), f.Sha256());
  EXPECT_EQ(disk.events(), (std::vector<std::string>{"sparse", "first write", "plain"}));
  curl_global_cleanup();
}

// A disk whose flushes wait, once armed, until the test opens the gate.
class GatedFlushDisk : public xldl::Storage {
 public:
  bool Flush(HANDLE file) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (armed_) {
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    lock.unlock();
    return Storage::Flush(file);
  }
  void Arm() {
    std::lock_guard<std::mutex> lock(mu_);
    armed_ = true;
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool armed_ = false, entered_ = false, open_ = false;
};

TEST(XldlTable, UnInitWaitsForADeleteInProgress) {
  ASSERT_FALSE(testserver::Address().empty());
  ServedFile f("uninitdelete", 16 << 20, 64, "rate=1000000&gate=4194304");
  TempFolder dir;
  GatedFlushDisk disk;
  xldl::TaskTable table(disk);
  ASSERT_TRUE(table.Init());
  const uintptr_t id = table.Create(f.Url(), xldl::TaskFiles{dir.path() + L"\\", L"d.gho"}, true);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(table.Start(id));
  DownTaskInfo info{};
  ASSERT_TRUE(EngineApi::WaitFor([&] { return table.Query(id, info) && info.nTotalDownload > (1 << 20); }, 20000));
  // The delete's stop saves the resume state; its flush waits for the gate,
  // with the transfer still holding its connections.
  disk.Arm();
  std::atomic<bool> deleted{false}, uninitialized{false};
  std::thread deleter([&] {
    table.Delete(id);
    deleted = true;
  });
  ASSERT_TRUE(disk.WaitEntered());
  ASSERT_TRUE(EngineApi::WaitFor([&] { return !table.Query(id, info); }, 5000));  // gone from the table
  std::thread uniniter([&] {
    table.UnInit();
    uninitialized = true;
  });
  Sleep(300);
  EXPECT_FALSE(uninitialized);  // libcurl stays while that transfer runs
  disk.Open();
  deleter.join();
  uniniter.join();
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(uninitialized);
  f.Open();
}

TEST_F(XldlTest, DeleteKeepsResumeDataAndDelTempFileRemovesIt) {
  ServedFile f("deltemp", 16 << 20, 12, "rate=2000000&gate=12582912");
  HANDLE task = Create(f, L"d.gho");
  ASSERT_TRUE(api.StartTask(task));
  ASSERT_TRUE(api.WaitFor([&] { return api.Query(task).nTotalDownload > (2 << 20); }, 20000));
  ASSERT_TRUE(api.DeleteTask(task));
  EXPECT_TRUE(Exists(dir / L"d.gho.vdpart"));
  EXPECT_TRUE(Exists(dir / L"d.gho.vdinfo"));

  // A task made again for the same file knows its progress before it starts.
  task = Create(f, L"d.gho");
  const DownTaskInfo info = api.Query(task);
  EXPECT_EQ(info.nTotalSize, f.size);
  EXPECT_GT(info.nTotalDownload, 2 << 20);
  EXPECT_GT(info.fPercent, 0.1f);

  DownTaskParam p = EngineApi::Param(f.Url(), dir.path(), L"d.gho");
  EXPECT_TRUE(api.DelTempFile(p));
  EXPECT_FALSE(Exists(dir / L"d.gho.vdpart"));
  EXPECT_FALSE(Exists(dir / L"d.gho.vdinfo"));
}

TEST_F(XldlTest, ATaskMadeWithoutResumeStartsFromByteZero) {
  ServedFile f("noresume", 16 << 20, 13, "rate=1000000&gate=8388608");
  HANDLE task = Create(f, L"n.gho");
  ASSERT_TRUE(api.StartTask(task));
  ASSERT_TRUE(api.WaitFor([&] { return api.Query(task).nTotalDownload > (1 << 20); }, 20000));
  ASSERT_TRUE(api.DeleteTask(task));
  ASSERT_TRUE(Exists(dir / L"n.gho.vdinfo"));
  const Json::Value::ArrayIndex firstRun = f.Log().size();

  DownTaskParam p = EngineApi::Param(f.Url(), dir.path(), L"n.gho");
  p.isResume = FALSE;
  task = api.CreateTask(p);
  EXPECT_EQ(api.Query(task).nTotalDownload, 0);
  ASSERT_TRUE(api.StartTask(task));
  // The partial data of the earlier task is not used: this run asks for the
  // file from its start (a resumed one never would).
  EXPECT_TRUE(api.WaitFor(
      [&] {
        const Json::Value log = f.Log();
        for (Json::Value::ArrayIndex i = firstRun; i < log.size(); ++i) {
          if (log[i]["start"].asInt64() == 0) return true;
        }
        return false;
      },
      20000));
  ASSERT_TRUE(api.StopTask(task));
}

TEST_F(XldlTest, KilledProcessResumesWithoutStartingOver) {
  ServedFile f("killed", 32 << 20, 21, "rate=1000000&gate=25165824");
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring child = self;
  child = child.substr(0, child.rfind(L'\\') + 1) + L"xldl_child.exe";
  const std::wstring cmd = L"\"" + child + L"\" \"" + f.Url() + L"\" \"" + dir.path() + L"\" k.gho";

  auto launch = [&](PROCESS_INFORMATION& pi) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring line = cmd;
    return CreateProcessW(child.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE;
  };
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(launch(pi));
  // Kill it once its saved state claims a good part of the file.
  xldl::ResumeState state;
  const bool midway = EngineApi::WaitFor(
      [&] { return xldl::LoadResumeState(dir / L"k.gho.vdinfo", state) && state.done.Size() > (12 << 20); }, 30000);
  TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(midway);
  ASSERT_FALSE(Exists(dir / L"k.gho"));
  ASSERT_TRUE(xldl::LoadResumeState(dir / L"k.gho.vdinfo", state));
  const int64_t claimed = state.done.Size();
  // Answers to the killed run may still be draining into its dead sockets;
  // only the answers to requests the second run makes count.
  const Json::Value::ArrayIndex firstRun = f.Log().size();

  f.Open();
  ASSERT_TRUE(launch(pi));
  if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(FileSha256(dir / L"k.gho"), f.Sha256());
  // The second run fetched only what the first had not saved.
  f.ExpectResumed(firstRun, f.size - claimed + (4 << 20));
}

TEST_F(XldlTest, TheSpeedReadsZeroWhileNoBytesCome) {
  // One connection (the server takes no ranges), paced, that goes silent at
  // 2 MB until the test lets it go on. The download worker's stall rule reads
  // the speed, so a silent connection must show 0 before it is given up.
  ServedFile f("stall", 6 << 20, 31, "ranges=0&rate=2000000&gate=2000000");
  HANDLE task = Create(f, L"s.gho");
  ASSERT_TRUE(api.StartTask(task));
  ASSERT_TRUE(api.WaitFor([&] { return api.Query(task).nSpeed > 0; }, 10000));
  // Silent at the gate, still downloading, and the speed says so. Each
  // silence lasts until the connection is given up and asked again, which
  // comes back to the gate: there is no moment to miss.
  EXPECT_TRUE(api.WaitFor(
      [&] {
        const DownTaskInfo info = api.Query(task);
        return info.stat == XL_STATE_DOWNLOADING && info.nTotalDownload == 2000000 && info.nSpeed == 0;
      },
      30000));
  f.Open();
  ASSERT_TRUE(api.WaitState(task, XL_STATE_COMPLETE, 30000));
  EXPECT_EQ(FileSha256(dir / L"s.gho"), f.Sha256());
}

TEST_F(XldlTest, AStalledConnectionGivesItsPieceToAnother) {
  // One connection stops for 60 s at 1 MB; the others go on.
  ServedFile f("stallpiece", 16 << 20, 32, "rate=1000000&fault=stall&at=1000000&hold=60");
  HANDLE task = Create(f, L"sp.gho");
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunToEnd(task, 40000));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(40));
  EXPECT_EQ(FileSha256(dir / L"sp.gho"), f.Sha256());
  bool refetched = false;  // a later request took over where the stalled one stood
  for (const auto& e : f.Log()) refetched |= e["start"].asInt64() == 1000000;
  EXPECT_TRUE(refetched);
}

TEST_F(XldlTest, AnOutageOfEveryConnectionIsRiddenOut) {
  // From 2 MiB on the server goes silent on every connection at once, as
  // when the home link drops, for longer than a stalled connection is kept.
  ServedFile f("outage", 16 << 20, 34, "rate=2000000&gate=2097152");
  HANDLE task = Create(f, L"o.gho");
  ASSERT_TRUE(api.StartTask(task));
  ASSERT_TRUE(api.WaitFor([&] { return api.Query(task).nTotalDownload == (2 << 20); }, 20000));
  // The silent connections are given up and tried again, not counted as
  // many failures at once.
  EXPECT_FALSE(api.WaitFor([&] { return api.Query(task).stat == XL_STATE_FAILED; }, 12000));
  f.Open();
  api.WaitFor([&] { int s = api.Query(task).stat; return s == XL_STATE_COMPLETE || s == XL_STATE_FAILED; }, 60000);
  EXPECT_EQ(api.Query(task).stat, XL_STATE_COMPLETE);
  EXPECT_EQ(FileSha256(dir / L"o.gho"), f.Sha256());
}

TEST_F(XldlTest, UnInitStopsTransfersAndKeepsTheirResumeData) {
  ServedFile f("uninit", 16 << 20, 33, "rate=1000000&gate=12582912");
  HANDLE task = Create(f, L"u.gho");
  ASSERT_TRUE(api.StartTask(task));
  ASSERT_TRUE(api.WaitFor([&] { return api.Query(task).nTotalDownload > (2 << 20); }, 20000));
  ASSERT_TRUE(api.UnInit());
  xldl::ResumeState state;
  ASSERT_TRUE(xldl::LoadResumeState(dir / L"u.gho.vdinfo", state));
  EXPECT_GT(state.done.Size(), 2 << 20);
  EXPECT_EQ(state.total, f.size);

  ASSERT_TRUE(api.Init());
  task = Create(f, L"u.gho");
  EXPECT_GT(api.Query(task).nTotalDownload, 2 << 20);
  f.Open();
  ASSERT_TRUE(RunToEnd(task));
  EXPECT_EQ(FileSha256(dir / L"u.gho"), f.Sha256());
}

TEST_F(XldlTest, CutConnectionIsResumedFromWhereItBroke) {
  ServedFile f("cut", 5000000, 41, "fault=cut&at=3000000");
  HANDLE task = Create(f, L"c.gho");
  ASSERT_TRUE(RunToEnd(task));
  EXPECT_EQ(FileSha256(dir / L"c.gho"), f.Sha256());
  const Json::Value log = f.Log();
  ASSERT_GE(log.size(), 2u);
  for (Json::ArrayIndex i = 1; i < log.size(); ++i) EXPECT_GT(log[i]["start"].asInt64(), 0);  // never from 0 again
}

TEST_F(XldlTest, StartsOverWhenTheServerCannotResume) {
  struct Case {
    const char* tag;
    const char* options;
    bool change;  // the file changes on the server while stopped
  } cases[] = {{"restart-noranges", "ranges=0&rate=3000000&gate=8388608", false},
               {"restart-changed", "rate=3000000&gate=8388608", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ServedFile f(c.tag, 12 << 20, 51, c.options);
    HANDLE task = Create(f, L"r.gho");
    ASSERT_TRUE(api.StartTask(task));
    ASSERT_TRUE(api.WaitFor([&] { return api.Query(task).nTotalDownload > (3 << 20); }, 20000));
    ASSERT_TRUE(api.StopTask(task));
    if (c.change) {
      ASSERT_EQ(testserver::Post("/files-change/" + f.name).status, 200);
    }
    f.Open();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(FileSha256(dir / L"r.gho"), f.Sha256(c.change ? 1 : 0));
    const Json::Value log = f.Log();
    ASSERT_GE(log.size(), 2u);
    const Json::Value& last = log[log.size() - 1];
    EXPECT_EQ(last["status"].asInt(), 200);  // the whole file again from byte 0
    EXPECT_EQ(last["start"].asInt64(), 0);
    if (c.change) {
      EXPECT_FALSE(last["ifRange"].asString().empty());
    }
    api.DeleteTask(task);
    DeleteFileW((dir / L"r.gho").c_str());
  }
}

TEST_F(XldlTest, ErrorsThatPassAreRiddenOut) {
  // Busy or failing for a moment, on the first request or on any piece: the
  // connection is tried again later, with fewer connections beside it.
  struct Case {
    const char* tag;
    const char* options;
    int maxRefused;  // answers the server may refuse before the file is in
  } cases[] = {
      {"first503", "status=503&retry=1", 1},
      {"first408", "status=408", 1},
      {"extra429", "rate=8000000&status=429&nth=3", 1},
      {"pieces5xx", "rate=8000000&status=502&nth=2&times=4", 4},
      {"oneconn", "rate=8000000&conns=1&retry=1", 3},  // one connection per client
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ServedFile f(c.tag, 16 << 20, 61, c.options);
    HANDLE task = Create(f, L"b.gho");
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(FileSha256(dir / L"b.gho"), f.Sha256());
    const Json::Value log = f.Log();
    int refused = 0;
    for (const auto& e : log) refused += e["status"].asInt() >= 400;
    EXPECT_GE(refused, 1) << log.toStyledString();
    EXPECT_LE(refused, c.maxRefused) << log.toStyledString();
    if (std::string(c.tag) == "first503") {
      ASSERT_GE(log.size(), 2u);  // the server's Retry-After was kept to
      EXPECT_GE(log[1]["t"].asDouble() - log[0]["t"].asDouble(), 0.9);
    }
    api.DeleteTask(task);
    DeleteFileW((dir / L"b.gho").c_str());
  }
}

TEST_F(XldlTest, AnImpossibleContentRangeFailsItsConnectionOnly) {
  // The first answer claims a range no file of that size can have; nothing
  // of it is kept, and the next request fetches the file.
  struct Case {
    const char* tag;
    const char* range;
  } cases[] = {{"range-overflow", "bytes%200-9223372036854775807/3000000"},
               {"range-pasttotal", "bytes%200-3999999/1000000"},
               {"range-negative", "bytes%200-2999999/-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ServedFile f(c.tag, 3000000, 65, std::string("badrange=") + c.range);
    HANDLE task = Create(f, L"r.gho");
    ASSERT_TRUE(RunToEnd(task, 20000));
    EXPECT_EQ(FileSha256(dir / L"r.gho"), f.Sha256());
    const Json::Value log = f.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1]["start"].asInt64(), 0);
    api.DeleteTask(task);
    DeleteFileW((dir / L"r.gho").c_str());
  }
}

TEST_F(XldlTest, ErrorsThatStayFailTheTaskAtOnce) {
  for (int code : {400, 403, 404, 410, 416}) {
    SCOPED_TRACE(code);
    ServedFile f("never" + std::to_string(code), 100000, 62, "status=" + std::to_string(code) + "&times=0");
    HANDLE task = Create(f, L"n.gho");
    EXPECT_FALSE(RunToEnd(task, 20000));
    const DownTaskInfo info = api.Query(task);
    EXPECT_EQ(info.stat, XL_STATE_FAILED);
    EXPECT_EQ(info.failCode, XL_FAIL_HTTP);
    EXPECT_EQ(info.nHttpStatus, code);
    // 416 says our idea of the file may be wrong: asked once more from byte 0.
    EXPECT_EQ(f.Log().size(), code == 416 ? 2u : 1u);
    api.DeleteTask(task);
  }
}

TEST_F(XldlTest, FailuresLeaveNoFinishedLookingFile) {
  // An HTTP error.
  ServedFile missing("missing", 1000, 1, "fault=404");
  HANDLE task = Create(missing, L"m.gho");
  EXPECT_FALSE(RunToEnd(task, 20000));
  DownTaskInfo info = api.Query(task);
  EXPECT_EQ(info.stat, XL_STATE_FAILED);
  EXPECT_EQ(info.failCode, XL_FAIL_HTTP);
  EXPECT_EQ(info.nHttpStatus, 404);
  EXPECT_FALSE(Exists(dir / L"m.gho"));

  // A partial file that cannot be written (a folder stands in its place).
  ServedFile f("unwritable", 100000, 2);
  ASSERT_TRUE(CreateDirectoryW((dir / L"u.gho.vdpart").c_str(), nullptr));
  task = Create(f, L"u.gho");
  EXPECT_FALSE(RunToEnd(task, 20000));
  EXPECT_EQ(api.Query(task).stat, XL_STATE_FAILED);
  EXPECT_FALSE(Exists(dir / L"u.gho"));
  // Stopped, a failed task can be started again (and fails again here).
  EXPECT_TRUE(api.StopTask(task));
  EXPECT_EQ(api.Query(task).stat, XL_STATE_PAUSED);
}

}  // namespace
