// A download engine that plays a script per URL, for the download worker's
// tests. The test loads it (as the wrapper does) and writes the script with
// the Script_* exports:
//   Script_Reset()                          forget everything
//   Script_CreateLimit(url, n)              only n tasks of the URL can be made (default: any)
//   Script_StartFails(url, fails)           every start of the URL's tasks is refused
//   Script_Reading(url, stat, speed, done, total)
//                                           one answer to a query; the URL's queries
//                                           take them in turn, the last one repeats
//   Script_File(url, bytes, length)         what the task writes when a query first
//                                           answers "complete"; several calls give the
//                                           contents of the first, second ... task
//   Script_Count(url, what)                 how often "create", "start", "stop",
//                                           "delete" or "query" was called for the URL
//   Script_Hold(url)                        the next query that answers "complete" for the
//                                           URL writes the file, then waits for
//                                           Script_Release before it returns
//   Script_Holding(url)                     a query of the URL waits there now
#include <windows.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "xldl/xldl.h"

namespace {

struct Reading {
  int stat;
  int64_t speed, done, total;
};

struct UrlScript {
  int createLimit = -1;
  bool startFails = false;
  std::vector<Reading> readings;
  std::size_t next = 0;
  std::vector<std::string> files;
  std::map<std::string, int> counts;
  int created = 0;
  bool hold = false;
  bool holding = false;
};

struct Task {
  std::wstring url, fileName, folder;
  int number = 0;  // the how-manieth task of its URL, from 0
  int state = XL_STATE_PAUSED;
  bool written = false;
};

std::mutex g_mu;
std::map<std::wstring, UrlScript> g_scripts;
std::map<int, Task> g_tasks;
int g_nextHandle = 1;
HANDLE g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);

Task* Find(HANDLE h) {
  auto it = g_tasks.find(static_cast<int>(reinterpret_cast<intptr_t>(h)));
  return it == g_tasks.end() ? nullptr : &it->second;
}

void Count(const std::wstring& url, const char* what) { ++g_scripts[url].counts[what]; }

void WriteFile(const Task& t, const std::string& bytes) {
  const std::wstring path = t.folder + t.fileName;
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL __stdcall XL_Init(void) { return TRUE; }
__declspec(dllexport) BOOL __stdcall XL_UnInit(void) { return TRUE; }

__declspec(dllexport) HANDLE __stdcall XL_CreateTask(DownTaskParam& param) {
  std::lock_guard<std::mutex> lock(g_mu);
  UrlScript& s = g_scripts[param.szTaskUrl];
  ++s.counts["create"];
  if (s.createLimit >= 0 && s.created >= s.createLimit) return nullptr;
  Task t;
  t.url = param.szTaskUrl;
  t.fileName = param.szFilename;
  t.folder = param.szSavePath;
  if (!t.folder.empty() && t.folder.back() != L'\\') t.folder += L'\\';
  t.number = s.created++;
  const int handle = g_nextHandle++;
  g_tasks[handle] = t;
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

__declspec(dllexport) BOOL __stdcall XL_StartTask(HANDLE h) {
  std::lock_guard<std::mutex> lock(g_mu);
  Task* t = Find(h);
  if (!t) return FALSE;
  Count(t->url, "start");
  if (g_scripts[t->url].startFails) return FALSE;
  if (t->state != XL_STATE_COMPLETE) t->state = XL_STATE_DOWNLOADING;
  return TRUE;
}

__declspec(dllexport) BOOL __stdcall XL_StopTask(HANDLE h) {
  std::lock_guard<std::mutex> lock(g_mu);
  Task* t = Find(h);
  if (!t) return FALSE;
  Count(t->url, "stop");
  if (t->state != XL_STATE_COMPLETE) t->state = XL_STATE_PAUSED;
  return TRUE;
}

__declspec(dllexport) BOOL __stdcall XL_DeleteTask(HANDLE h) {
  std::lock_guard<std::mutex> lock(g_mu);
  Task* t = Find(h);
  if (!t) return FALSE;
  Count(t->url, "delete");
  g_tasks.erase(static_cast<int>(reinterpret_cast<intptr_t>(h)));
  return TRUE;
}

__declspec(dllexport) BOOL __stdcall XL_DelTempFile(DownTaskParam&) { return TRUE; }

__declspec(dllexport) BOOL __stdcall XL_QueryTaskInfoEx(HANDLE h, DownTaskInfo& info) {
  std::unique_lock<std::mutex> lock(g_mu);
  Task* t = Find(h);
  if (!t) return FALSE;
  UrlScript& s = g_scripts[t->url];
  ++s.counts["query"];
  lstrcpynW(info.szFilename, t->fileName.c_str(), MAX_PATH);
  // A stopped task answers "paused" and counts as no reading of the script.
  if (t->state == XL_STATE_PAUSED) {
    info.stat = XL_STATE_PAUSED;
    return TRUE;
  }
  Reading r{XL_STATE_DOWNLOADING, 0, 0, 0};
  if (!s.readings.empty()) {
    r = s.readings[s.next < s.readings.size() ? s.next : s.readings.size() - 1];
    if (s.next < s.readings.size()) ++s.next;
  }
  info.stat = r.stat;
  info.nSpeed = static_cast<int32_t>(r.speed);
  info.nTotalDownload = r.done;
  info.nTotalSize = r.total;
  info.fPercent = r.total > 0 ? static_cast<float>(r.done) / static_cast<float>(r.total) : 0.0f;
  if (r.stat == XL_STATE_COMPLETE) {
    info.fPercent = 1.0f;
    t->state = XL_STATE_COMPLETE;
    if (!t->written && !s.files.empty()) {
      t->written = true;
      WriteFile(*t, s.files[static_cast<std::size_t>(t->number) < s.files.size() ? t->number : s.files.size() - 1]);
    }
    if (s.hold) {
      s.hold = false;
      s.holding = true;
      lock.unlock();
      WaitForSingleObject(g_release, 60000);
      lock.lock();
      s.holding = false;
    }
  }
  return TRUE;
}

__declspec(dllexport) void __stdcall Script_Reset(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_scripts.clear();
  g_tasks.clear();
}

__declspec(dllexport) void __stdcall Script_CreateLimit(const wchar_t* url, int limit) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_scripts[url].createLimit = limit;
}

__declspec(dllexport) void __stdcall Script_StartFails(const wchar_t* url, BOOL fails) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_scripts[url].startFails = fails != FALSE;
}

__declspec(dllexport) void __stdcall Script_Reading(const wchar_t* url, int stat, int64_t speed, int64_t done,
                                                    int64_t total) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_scripts[url].readings.push_back({stat, speed, done, total});
}

__declspec(dllexport) void __stdcall Script_File(const wchar_t* url, const char* bytes, int length) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_scripts[url].files.emplace_back(bytes, static_cast<std::size_t>(length));
}

__declspec(dllexport) void __stdcall Script_Hold(const wchar_t* url) {
  std::lock_guard<std::mutex> lock(g_mu);
  ResetEvent(g_release);
  g_scripts[url].hold = true;
}

__declspec(dllexport) BOOL __stdcall Script_Holding(const wchar_t* url) {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_scripts[url].holding ? TRUE : FALSE;
}

__declspec(dllexport) void __stdcall Script_Release(void) { SetEvent(g_release); }

__declspec(dllexport) int __stdcall Script_Count(const wchar_t* url, const char* what) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto s = g_scripts.find(url);
  if (s == g_scripts.end()) return 0;
  auto c = s->second.counts.find(what);
  return c == s->second.counts.end() ? 0 : c->second;
}

}  // extern "C"
