/*
 * Exercises CThunder, which loads a download engine DLL and creates, starts, stops and queries its
 * tasks. It keeps active tasks apart from incomplete ones set aside, at most three, newest first,
 * saved in downlist.json. Each test gets a temp folder for that list, a message box that always
 * answers OK and the work folders a saved download may point into. The tests cover load failures,
 * the stop wait limit, resuming a saved URL and eviction. They also cover the list's code page,
 * its whole-file save, the checks on loaded entries, stale task pointers and use from several
 * threads.
 */
#include "engine/thunder.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "tests/support/sha256.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"

namespace {

// Only ASCII letters change, so multibyte ANSI bytes in a path stay as they are.
std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Any attributes at all mean something exists at the path, file or folder.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(boost::filesystem::path(path).string(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// This is the folder of the running test program with its trailing backslash, where the helper
// program is looked for.
std::wstring ExeFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring p = self;
  return p.substr(0, p.rfind(L'\\') + 1);
}

// The URL is widened byte by byte, which holds for the ASCII URLs the test server gives.
std::wstring ServerUrl(const std::string& path) {
  const std::string u = testserver::Url(path);
  return std::wstring(u.begin(), u.end());
}

class ThunderTest : public ::testing::Test {
 protected:
  CThunder::Options Options() const {
    CThunder::Options o;
    o.engineName = L"xldl.dll";
    o.downListPath = dir / L"downlist.json";
    o.messageBox = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; };
    // The folders these tests save into stand for the program's work folders.
    o.workFolders = {dir.path(), L"C:\\镜像\\", L"C:\\x\\"};
    return o;
  }
  std::string DownList() const { return ReadBytes(dir / L"downlist.json"); }

  TempFolder dir;
};

// A missing engine ends the process, so this case runs in a helper program. The helper records the
// message box call in the file named on its command line: text, caption, flags and owner, joined
// by bars.
TEST_F(ThunderTest, MissingEngineShowsItsMessageAndExitsWithMinusOne) {
  const std::wstring out = dir / L"message.txt";
  const std::wstring exe = ExeFolder() + L"thunder_missing_engine.exe";
  std::wstring line = L"\"" + exe + L"\" \"" + out + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // This waits at most 30 s. A helper still running would report a code other than -1 and fail the
  // check.
  WaitForSingleObject(pi.hProcess, 30000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, static_cast<DWORD>(-1));
  const std::string bytes = ReadBytes(out);
  // The file holds raw UTF-16 code units, so its bytes are reread as half as many wchar_t.
  const std::wstring shown(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  EXPECT_EQ(shown, std::wstring(L"找不到 xldl.dll 下载组件，请重新安装软件！|缺少组件|") +
                       std::to_wstring(MB_OK | MB_ICONERROR) + L"|no owner");
}

// Load fails for an engine that cannot init, and CreateTask then gives null.
TEST_F(ThunderTest, EngineWithoutInitCreatesNoTask) {
  CThunder::Options o = Options();
  o.engineName = L"xldl_noinit.dll";
  CThunder thunder(o);
  EXPECT_FALSE(thunder.Load());
  EXPECT_EQ(thunder.CreateTask(L"a.gho", dir.path(), L"http://127.0.0.1/a.gho"), nullptr);
}

TEST_F(ThunderTest, DownloadsThroughTheEngine) {
  ASSERT_FALSE(testserver::Address().empty());
  CThunder thunder(Options());
  ASSERT_TRUE(thunder.Load());
  // The unique name keeps this file apart from other runs. Size and seed fix its 3,000,000 bytes,
  // so its hash can be asked for separately.
  const std::string path = "/files/" + testserver::UniqueName("thunder-") + "?size=3000000&seed=77";
  DownTask* task = thunder.CreateTask(L"pe.iso", dir.path(), ServerUrl(path));
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->state, 2);
  ASSERT_TRUE(thunder.StartTask(task));
  EXPECT_EQ(task->state, 3);
  DownProgress p;
  // The poll ends on stat 4, which the test requires, or on stat 1, which fails it at once. It
  // makes up to 1000 rounds of 50 ms, about 50 s.
  for (int i = 0; i < 1000 && p.stat != 4 && p.stat != 1; ++i) {
    Sleep(50);
    thunder.QueryTask(task, p);
  }
  ASSERT_EQ(p.stat, 4);
  // The percent must be exactly 1.0, the same exact test by which RemoveTask decides to delete.
  EXPECT_EQ(p.percent, 1.0f);
  EXPECT_EQ(p.downloaded, 3000000);
  EXPECT_EQ(p.total, 3000000);
  EXPECT_EQ(thunder.GetTaskFileName(task), L"pe.iso");
  EXPECT_EQ(FileSha256(dir / L"pe.iso"), testserver::Get("/files-sha256?size=3000000&seed=77").body);
  EXPECT_TRUE(thunder.RemoveTask(task));  // complete: deleted, never saved
  EXPECT_TRUE(thunder.GetSavedTasks().empty());
}

// The task is never started, and its port-9 URL is never fetched. StopTask answers true at once
// for its state, for state 4 and for null.
TEST_F(ThunderTest, StopOnAStoppedOrCompleteTaskAnswersAtOnce) {
  CThunder thunder(Options());
  DownTask* task = thunder.CreateTask(L"a.gho", dir.path(), L"http://127.0.0.1:9/a.gho");
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(thunder.StopTask(task));
  task->state = 4;
  EXPECT_TRUE(thunder.StopTask(task));
  EXPECT_TRUE(thunder.StopTask(nullptr));
}

// stopWaitMs bounds how long StopTask waits for the engine to report a stop. With 300 ms, the call
// must return well under 3 s.
TEST_F(ThunderTest, StopWaitsForTheEngineOnlyWithinItsLimit) {
  CThunder::Options o = Options();
  o.engineName = L"xldl_stuck.dll";
  o.stopWaitMs = 300;
  CThunder thunder(o);
  DownTask* task = thunder.CreateTask(L"a.gho", dir.path(), L"http://127.0.0.1:9/a.gho");
  ASSERT_NE(task, nullptr);
  ASSERT_TRUE(thunder.StartTask(task));
  const ULONGLONG began = GetTickCount64();
  EXPECT_FALSE(thunder.StopTask(task));  // the engine never said it stopped
  EXPECT_LT(GetTickCount64() - began, 3000u);
  // A stop that fails leaves the task in its started state.
  EXPECT_EQ(task->state, 3);
  task->state = 2;  // let the wrapper's end delete it without waiting again
}

// CreateTask for a saved URL hands back that same object and engine handle. It keeps the first
// file name and folder, zeroes the elapsed time and moves the task back to the active list.
TEST_F(ThunderTest, ResumingASavedUrlReturnsThatVeryTask) {
  CThunder thunder(Options());
  const std::wstring url = L"http://127.0.0.1:9/win10.gho";
  DownTask* task = thunder.CreateTask(L"win10.gho", dir.path(), url);
  ASSERT_NE(task, nullptr);
  const HANDLE handle = task->handle;
  task->elapsedSeconds = 42;
  EXPECT_FALSE(thunder.RemoveTask(task));  // incomplete: set aside
  EXPECT_EQ(thunder.FindActiveByUrl(url), nullptr);
  EXPECT_EQ(thunder.FindSavedByUrl(url), task);
  EXPECT_NE(DownList().find("win10.gho"), std::string::npos);

  DownTask* again = thunder.CreateTask(L"other.gho", dir / L"elsewhere", url);
  EXPECT_EQ(again, task);
  EXPECT_EQ(again->handle, handle);
  EXPECT_EQ(again->fileName, L"win10.gho");
  EXPECT_EQ(again->savePath, dir.path());
  EXPECT_EQ(again->elapsedSeconds, 0);
  EXPECT_EQ(thunder.FindActiveByUrl(url), task);
  // An empty saved list is written as the JSON text null.
  EXPECT_EQ(DownList(), "null\n");
}

TEST_F(ThunderTest, RemoveDeletesOnlyWhatIsExactlyComplete) {
  struct Case {
    float percent;
    bool deleted;
  } cases[] = {{1.0f, true}, {0.999f, false}, {std::nextafter(1.0f, 0.0f), false}, {0.0f, false}};
  CThunder thunder(Options());
  int n = 0;
  for (const Case& c : cases) {
    const std::wstring url = L"http://127.0.0.1:9/r" + std::to_wstring(n++);
    DownTask* task = thunder.CreateTask(L"r.gho", dir.path(), url);
    ASSERT_NE(task, nullptr);
    task->percent = c.percent;
    EXPECT_EQ(thunder.RemoveTask(task), c.deleted) << c.percent;
    EXPECT_EQ(thunder.FindSavedByUrl(url) != nullptr, !c.deleted) << c.percent;
    EXPECT_EQ(thunder.FindActiveByUrl(url), nullptr);
  }
}

// The saved list is capped at three. The fourth set-aside pushes out t0, the oldest, and deletes
// the .vdpart and .vdinfo files beside its download.
TEST_F(ThunderTest, FourthSetAsideEvictsTheOldestAndItsPartialFile) {
  CThunder thunder(Options());
  // The oldest one has partial data on disk.
  dir.Write(L"t0.gho.vdpart", "partial");
  dir.Write(L"t0.gho.vdinfo", "state");
  for (int i = 0; i < 4; ++i) {
    DownTask* task = thunder.CreateTask(L"t" + std::to_wstring(i) + L".gho", dir.path(),
                                        L"http://127.0.0.1:9/t" + std::to_wstring(i));
    ASSERT_NE(task, nullptr);
    // Each removal sets its task aside, since none has reached 1.0.
    thunder.RemoveTask(task);
  }
  const std::vector<DownTask> saved = thunder.GetSavedTasks();
  ASSERT_EQ(saved.size(), 3u);
  // Newest first: t3 leads and t1 is last, and downlist.json keeps the same order.
  EXPECT_EQ(saved[0].fileName, L"t3.gho");
  EXPECT_EQ(saved[2].fileName, L"t1.gho");
  EXPECT_EQ(thunder.FindSavedByUrl(L"http://127.0.0.1:9/t0"), nullptr);
  EXPECT_FALSE(Exists(dir / L"t0.gho.vdpart"));
  EXPECT_FALSE(Exists(dir / L"t0.gho.vdinfo"));
  const std::string list = DownList();
  EXPECT_EQ(list.find("t0.gho"), std::string::npos);
  EXPECT_LT(list.find("t3.gho"), list.find("t2.gho"));
  EXPECT_LT(list.find("t2.gho"), list.find("t1.gho"));
}

TEST_F(ThunderTest, DownListKeepsCodePage936BytesAsTheyAre) {
  {
    CThunder thunder(Options());
    DownTask* task = thunder.CreateTask(L"系统.gho", L"C:\\镜像\\", L"http://127.0.0.1:9/系统.gho");
    ASSERT_NE(task, nullptr);
    task->percent = 0.5f;
    thunder.RemoveTask(task);
    // Keys come out sorted, backslashes doubled, one object per set-aside task.
    EXPECT_EQ(DownList(),
              "[{\"fPer\":0.5,\"sFileName\":\"\xcf\xb5\xcd\xb3.gho\",\"sSavePath\":\"C:\\\\\xbe\xb5\xcf\xf1\\\\\","
              "\"sUrl\":\"http://127.0.0.1:9/\xcf\xb5\xcd\xb3.gho\"}]\n");
  }
  // The next run reads it back.
  CThunder next(Options());
  next.LoadDownList();
  const std::vector<DownTask> saved = next.GetSavedTasks();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].fileName, L"系统.gho");
  EXPECT_EQ(saved[0].savePath, L"C:\\镜像\\");
  EXPECT_EQ(saved[0].url, L"http://127.0.0.1:9/系统.gho");
  EXPECT_EQ(saved[0].percent, 0.5f);
  // A loaded task gets state 2, the same state a freshly created task has.
  EXPECT_EQ(saved[0].state, 2);
}

// The list is written whole and then put in place of the old one: a write
// that fails (here its new file cannot be made) leaves the old list whole,
// and says so on the log; the next save that can write does.
TEST_F(ThunderTest, AFailedSaveLeavesTheOldListWhole) {
  CThunder::Options o = Options();
  std::vector<std::string> lines;
  o.log = [&](const std::string& line) { lines.push_back(line); };
  CThunder thunder(o);
  auto setAside = [&](const wchar_t* name) {
    DownTask* task = thunder.CreateTask(name, dir.path(), std::wstring(L"http://127.0.0.1:9/") + name);
    ASSERT_NE(task, nullptr);
    thunder.RemoveTask(task);
  };
  setAside(L"a.gho");
  const std::string before = DownList();
  ASSERT_NE(before.find("a.gho"), std::string::npos);

  // A folder named downlist.json.new keeps the new file from being made, so saving b.gho fails.
  ASSERT_TRUE(CreateDirectoryW((dir / L"downlist.json.new").c_str(), nullptr));
  setAside(L"b.gho");
  EXPECT_EQ(DownList(), before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("could not be saved"), std::string::npos);

  ASSERT_TRUE(RemoveDirectoryW((dir / L"downlist.json.new").c_str()));
  // Once the folder is gone, the next save writes all three entries. b.gho stayed in memory after
  // its failed save.
  setAside(L"c.gho");
  const std::string after = DownList();
  for (const char* name : {"a.gho", "b.gho", "c.gho"}) EXPECT_NE(after.find(name), std::string::npos) << name;
  CThunder next(Options());
  next.LoadDownList();
  EXPECT_EQ(next.GetSavedTasks().size(), 3u);
}

// Only the objects of a top-level array load. null, an empty array, text that is not JSON, a lone
// object, an array of non-objects and 2000-deep nesting all load nothing.
TEST_F(ThunderTest, LoadDownListTakesEveryEntryOfAnArrayAndNothingElse) {
  std::string five = "[";
  for (int i = 0; i < 5; ++i) {
    // Five valid entries go under C:\x\, one of the work folders from Options.
    five += std::string(i ? "," : "") + "{\"fPer\":0.25,\"sFileName\":\"f" + std::to_string(i) +
            ".gho\",\"sSavePath\":\"C:\\\\x\\\\\",\"sUrl\":\"http://h/f" + std::to_string(i) + "\"}";
  }
  five += "]\n";
  struct Case {
    std::string content;
    std::size_t loaded;
  } cases[] = {{"null\n", 0},
               {"[]\n", 0},
               {"not json", 0},
               {"{\"sUrl\":\"http://h/x\"}", 0},
               {"[1,\"x\"]", 0},
               {std::string(2000, '[') + std::string(2000, ']'), 0},
               {five, 5}};
  for (const Case& c : cases) {
    // Each case overwrites the file, and a fresh CThunder reads it.
    dir.Write(L"downlist.json", c.content);
    CThunder thunder(Options());
    thunder.LoadDownList();
    const std::vector<DownTask> saved = thunder.GetSavedTasks();
    EXPECT_EQ(saved.size(), c.loaded) << c.content.substr(0, 40);
    if (c.loaded == 5) {
      EXPECT_EQ(saved[0].url, L"http://h/f0");
      EXPECT_EQ(saved[4].url, L"http://h/f4");
      EXPECT_NE(thunder.FindSavedByUrl(L"http://h/f3"), nullptr);
    }
  }
}

// downlist.json is outside input: an edited file must not make the program
// write a download into any other folder, under another kind of name, or from
// anything but the web.
TEST_F(ThunderTest, LoadDownListKeepsOnlyDownloadsIntoTheWorkFolders) {
  // WideToAnsi gives the folders in the ANSI form the list stores.
  const std::string images = WideToAnsi(dir / L"gho-relm\\"), pe = WideToAnsi(dir / L"PE\\");
  struct Case {
    std::string folder, name, url;
    bool kept;
  };
  const Case cases[] = {
      {images, "win10.gho", "http://h/win10.gho", true},
      {pe, "pe.iso", "https://h/pe.iso", true},
      {images, "WIN7.ISO", "http://h/win7.iso", true},
      // The folder as the program writes it, in other letters' case or
      // without its last backslash, is still that folder.
      {pe.substr(0, pe.size() - 1), "pe2.iso", "http://h/pe2.iso", true},
      {AsciiUpper(images), "win8.gho", "http://h/win8.gho", true},
      // Anywhere else.
      {"C:\\Windows\\System32\\", "a.gho", "http://h/a", false},
      {images + "..\\..\\", "b.gho", "http://h/b", false},
      {images + "sub\\", "c.gho", "http://h/c", false},
      {"", "d.gho", "http://h/d", false},
      // Names that are no plain image name.
      {images, "..\\..\\e.gho", "http://h/e", false},
      {images, "C:\\f.gho", "http://h/f", false},
      {images, "g.exe", "http://h/g", false},
      {images, "h.gho:stream", "http://h/h", false},
      {images, "i&calc.gho", "http://h/i", false},
      {images, "", "http://h/j", false},
      // No web address.
      {images, "k.gho", "file:///C:/Windows/k.gho", false},
      {images, "l.gho", "ftp://h/l.gho", false},
      {images, "m.gho", "http://h/m n.gho", false},
      {images, "n.gho", "", false},
  };
  // All cases share one list, so each entry is kept or dropped on its own merits.
  Json::Value list;
  for (const Case& c : cases) {
    Json::Value item;
    item["fPer"] = 0.5;
    item["sFileName"] = c.name;
    item["sSavePath"] = c.folder;
    item["sUrl"] = c.url;
    list.append(item);
  }
  dir.Write(L"downlist.json", Json::FastWriter().write(list));

  CThunder::Options o = Options();
  // Only these two folders count as work folders here.
  o.workFolders = {dir / L"gho-relm\\", dir / L"PE\\"};
  std::vector<std::string> logged;
  o.log = [&logged](const std::string& line) { logged.push_back(line); };
  CThunder thunder(o);
  thunder.LoadDownList();
  std::size_t kept = 0;
  for (const Case& c : cases) {
    // A case with an empty URL cannot be looked up and is expected to be dropped.
    DownTask* task = c.url.empty() ? nullptr : thunder.FindSavedByUrl(AnsiToWide(c.url));
    EXPECT_EQ(task != nullptr, c.kept) << c.folder << " | " << c.name << " | " << c.url;
    if (!task) continue;
    ++kept;
    EXPECT_EQ(task->fileName, AnsiToWide(c.name));
    // The folder is the program's own, as the program writes it.
    EXPECT_TRUE(task->savePath == o.workFolders[0] || task->savePath == o.workFolders[1]) << task->savePath;
  }
  EXPECT_EQ(thunder.GetSavedTasks().size(), kept);
  // Each dropped entry logs exactly one line.
  EXPECT_EQ(logged.size(), std::size(cases) - kept);
}

// After DeleteTask the pointer is stale. Every call here answers as for an unknown task: false or
// an empty name, and AddSaved adds nothing.
TEST_F(ThunderTest, AStaleTaskPointerIsRefusedNotUsed) {
  CThunder thunder(Options());
  DownTask* task = thunder.CreateTask(L"s.gho", dir.path(), L"http://127.0.0.1:9/s");
  ASSERT_NE(task, nullptr);
  ASSERT_TRUE(thunder.DeleteTask(task));
  DownProgress p;
  EXPECT_FALSE(thunder.QueryTask(task, p));
  EXPECT_FALSE(thunder.StartTask(task));
  EXPECT_FALSE(thunder.DeleteTask(task));
  EXPECT_FALSE(thunder.RemoveTask(task));
  EXPECT_EQ(thunder.GetTaskFileName(task), L"");
  EXPECT_FALSE(thunder.ReleaseTask(task, false));
  thunder.AddSaved(task);
  EXPECT_TRUE(thunder.GetSavedTasks().empty());
}

// A task is in one list at a time: setting an active task aside takes it out
// of the active ones, and releasing a task takes it out of whichever list
// held it.
TEST_F(ThunderTest, SetAsideAndReleaseMoveATaskOutOfItsList) {
  CThunder thunder(Options());
  const std::wstring url = L"http://127.0.0.1:9/aside";
  DownTask* task = thunder.CreateTask(L"aside.gho", dir.path(), url);
  ASSERT_NE(task, nullptr);
  thunder.AddSaved(task);
  EXPECT_EQ(thunder.FindActiveByUrl(url), nullptr);
  EXPECT_EQ(thunder.FindSavedByUrl(url), task);
  thunder.AddSaved(task);  // already set aside: still listed once
  EXPECT_EQ(thunder.GetSavedTasks().size(), 1u);

  // ReleaseTask works on a set-aside task as well as an active one.
  EXPECT_TRUE(thunder.ReleaseTask(task, false));
  EXPECT_EQ(thunder.FindSavedByUrl(url), nullptr);
  EXPECT_TRUE(thunder.GetSavedTasks().empty());

  DownTask* active = thunder.CreateTask(L"active.gho", dir.path(), url);
  ASSERT_NE(active, nullptr);
  EXPECT_TRUE(thunder.ReleaseTask(active, false));
  EXPECT_EQ(thunder.FindActiveByUrl(url), nullptr);
}

// Four workers download their own URL three times each, deleting the task every round. Meanwhile a
// UI thread keeps finding, querying, stopping and restarting those tasks. All 12 downloads must
// still complete.
TEST_F(ThunderTest, WorkersAndTheUiThreadShareItSafely) {
  ASSERT_FALSE(testserver::Address().empty());
  CThunder thunder(Options());
  std::atomic<bool> done{false};
  std::atomic<int> completed{0};
  const std::string share = testserver::UniqueName("share-");
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < 3; ++round) {
        const std::string name = share + "-" + std::to_string(w);
        const std::wstring url = ServerUrl("/files/" + name + "?size=1000000&seed=" + std::to_string(w));
        const std::wstring file = L"w" + std::to_wstring(w) + L"-" + std::to_wstring(round) + L".gho";
        DownTask* task = thunder.CreateTask(file, dir.path(), url);
        // A failed create or start skips the round, and the final count of 12 then fails.
        if (!task || !thunder.StartTask(task)) continue;
        DownProgress p;
        for (int i = 0; i < 600 && p.stat != 4; ++i) {
          Sleep(20);
          thunder.QueryTask(task, p);
        }
        if (p.stat == 4) ++completed;
        // DeleteTask leaves any pointer the UI thread still holds stale.
        thunder.DeleteTask(task);
      }
    });
  }
  // The UI thread reads whatever task it finds, deleted or not.
  std::thread ui([&] {
    for (int loop = 0; !done; ++loop) {
      Sleep(5);
      for (int w = 0; w < 4; ++w) {
        const std::string name = share + "-" + std::to_string(w);
        DownTask* t = thunder.FindActiveByUrl(ServerUrl("/files/" + name + "?size=1000000&seed=" + std::to_string(w)));
        DownProgress p;
        // t may be null or already deleted; these calls must answer without using it.
        thunder.QueryTask(t, p);
        thunder.GetTaskFileName(t);
        // Every 20th loop stops and restarts the task it found.
        if (loop % 20 == 0) {  // a pause and a resume now and then
          thunder.StopTask(t);
          thunder.StartTask(t);
        }
      }
      thunder.GetSavedTasks();
    }
  });
  for (auto& t : workers) t.join();
  // done is set only after all workers end, so the UI thread runs for the whole download phase.
  done = true;
  ui.join();
  EXPECT_EQ(completed.load(), 12);
}

}  // namespace
