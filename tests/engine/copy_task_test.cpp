// The program's self-copy: the worker that copies a folder tree and reports to a window, and the
// choice of the drive that receives the copy.
#include "engine/copy_task.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/handle.h"
#include "core/window_messages.h"
#include "tests/support/fake_machine.h"
#include "tests/support/file_tree.h"
#include "tests/support/folder_link.h"
#include "tests/support/temp_folder.h"
#include "tests/support/ui_pump.h"

namespace fs = boost::filesystem;

namespace {

struct Message {
  UINT id;
  WPARAM wParam;
  bool operator==(const Message& o) const { return id == o.id && wParam == o.wParam; }
};

// A window that records the copy messages it gets, and may act on each.
class Recorder {
 public:
  Recorder() {
    static const bool registered = [] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = &Recorder::Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"CopyRecorder";
      return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    hwnd = CreateWindowExW(0, L"CopyRecorder", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           this);
  }
  ~Recorder() { DestroyWindow(hwnd); }

  std::vector<WPARAM> Of(UINT id) const {
    std::vector<WPARAM> values;
    for (const Message& m : messages)
      if (m.id == id) values.push_back(m.wParam);
    return values;
  }

  HWND hwnd = nullptr;
  std::vector<Message> messages;
  std::function<void(const Message&)> onMessage;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<Recorder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && (msg == WM_DATACOPY_RANGE || msg == WM_DATACOPY_PROGRESS || msg == WM_DATACOPY_DONE)) {
      self->messages.push_back({msg, wParam});
      if (self->onMessage) self->onMessage(self->messages.back());
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
};

// Runs a worker to its end, handling its messages on this thread.
void RunToEnd(CCopyThread& worker) {
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(PumpUntil([&] { return !worker.IsRunning(); }, 60000));
  PumpPending();
}

// The names directly in a folder (files and folders), sorted.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  for (fs::directory_iterator it(folder), end; it != end; ++it) names.push_back(it->path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

class CopyThreadTest : public ::testing::Test {
 protected:
  TempFolder src;
  TempFolder dst;
  Recorder window;
};

TEST_F(CopyThreadTest, CopiesEveryFileOfTheTreeButNoEmptyFolder) {
  WriteFileAt(src / L"empty.bin", "");
  WriteFileAt(src / L"one chunk.bin", PatternBytes(4096));
  WriteFileAt(src / L"two chunks.bin", PatternBytes(4097, 1));
  WriteFileAt(src / L"skin\\u\\m\\盒子.xml", "<Window />");
  fs::create_directories(src / L"emptydir");
  fs::create_directories(src / L"skin\\nothing here");
  const std::vector<std::wstring> all = {L"empty.bin", L"one chunk.bin", L"skin\\u\\m\\盒子.xml", L"two chunks.bin"};

  for (bool slashes : {false, true}) {
    SCOPED_TRACE(slashes ? "paths with /" : "paths with \\");
    TempFolder out(dst.path());
    std::wstring from = src.path(), to = out / L"Ko_Relm\\";
    if (slashes) {
      std::replace(from.begin(), from.end(), L'\\', L'/');
      std::replace(to.begin(), to.end(), L'\\', L'/');
    }
    window.messages.clear();
    CCopyThread worker(from, to, window.hwnd);
    RunToEnd(worker);

    EXPECT_EQ(FilesBelow(out / L"Ko_Relm"), all);
    for (const std::wstring& f : all) EXPECT_EQ(ReadAll(out / L"Ko_Relm\\" + f), ReadAll(src / f));
    EXPECT_FALSE(Exists(out / L"Ko_Relm\\emptydir"));
    EXPECT_FALSE(Exists(out / L"Ko_Relm\\skin\\nothing here"));
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(window.messages.front(), (Message{WM_DATACOPY_RANGE, (4096 + 4097 + 10) >> 12}));
    EXPECT_EQ(window.messages.back(), (Message{WM_DATACOPY_DONE, kCopyComplete}));
    EXPECT_EQ(worker.GetFailure(), kCopyComplete);
  }
}

TEST_F(CopyThreadTest, SingleFileSourceAndMissingSource) {
  WriteFileAt(src / L"win10.gho", PatternBytes(5000));
  {
    SCOPED_TRACE("into a folder");
    CCopyThread worker(src / L"win10.gho", dst.path() + L"\\", window.hwnd);
    RunToEnd(worker);
    EXPECT_EQ(ReadAll(dst / L"win10.gho"), PatternBytes(5000));
  }
  {
    SCOPED_TRACE("to a file name, replacing an older file");
    WriteFileAt(dst / L"other.gho", "an older image");
    CCopyThread worker(src / L"win10.gho", dst / L"other.gho", nullptr);
    RunToEnd(worker);
    EXPECT_EQ(ReadAll(dst / L"other.gho"), PatternBytes(5000));
    EXPECT_EQ(NamesIn(dst.path()), (std::vector<std::wstring>{L"other.gho", L"win10.gho"})) << "nothing left aside";
  }
  EXPECT_EQ(window.Of(WM_DATACOPY_DONE), std::vector<WPARAM>{kCopyComplete});

  window.messages.clear();
  CCopyThread missing(src / L"no such folder", dst / L"copy", window.hwnd);
  RunToEnd(missing);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_FALSE(Exists(dst / L"copy"));
}

TEST_F(CopyThreadTest, ProgressComesAfterEvery101stChunkCountedOverTheWholeCopy) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    std::vector<WPARAM> progress;  // copied bytes >> 12 at each message
  };
  const std::vector<size_t> fiftyOneOddFiles(51, 4097);  // two chunks each, the second of 1 byte
  const Case cases[] = {
      {"100 chunks", {100 * 4096}, {}},
      {"101 chunks", {101 * 4096}, {101}},
      {"100 chunks over two files", {60 * 4096, 40 * 4096}, {}},
      {"101 chunks over two files", {60 * 4096, 41 * 4096}, {101}},
      {"short chunks count", fiftyOneOddFiles, {(50 * 4097 + 4096) >> 12}},
      {"202 chunks", {202 * 4096 + 5}, {101, 202}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder from(src.path()), to(dst.path());
    for (size_t i = 0; i < c.sizes.size(); ++i) WriteFileAt(from / (L"f" + std::to_wstring(i)), PatternBytes(c.sizes[i]));
    window.messages.clear();
    CCopyThread worker(from.path(), to.path(), window.hwnd);
    RunToEnd(worker);
    ASSERT_FALSE(window.messages.empty());
    EXPECT_EQ(window.messages.front().id, static_cast<UINT>(WM_DATACOPY_RANGE)) << "the range comes first";
    EXPECT_EQ(window.Of(WM_DATACOPY_PROGRESS), c.progress);
    EXPECT_EQ(window.Of(WM_DATACOPY_DONE), std::vector<WPARAM>{kCopyComplete});
  }
}

TEST_F(CopyThreadTest, AStopFromTheFirstProgressEndsWithoutDoneAndWithoutACutFile) {
  WriteFileAt(src / L"a.bin", PatternBytes(100 * 1024));
  // Large enough that the copy is still in it when the stop comes, also on a busy machine.
  WriteLargeFile(src / L"big.gho", 256 << 20);
  auto worker = std::make_unique<CCopyThread>(src.path(), dst.path(), window.hwnd);
  window.onMessage = [&](const Message& m) {
    if (m.id == WM_DATACOPY_PROGRESS && worker) worker.reset();  // waits until the body has ended
  };
  ASSERT_TRUE(worker->Start());
  ASSERT_TRUE(PumpUntil([&] { return !worker; }, 60000));
  PumpPending();
  EXPECT_TRUE(window.Of(WM_DATACOPY_DONE).empty());
  EXPECT_FALSE(Exists(dst / L"big.gho")) << "the file in progress is removed";
  for (const std::wstring& f : FilesBelow(dst.path())) EXPECT_EQ(ReadAll(dst / f), ReadAll(src / f)) << f;
}

TEST_F(CopyThreadTest, AFileThatCannotBeReadWrittenOrGivenItsFolderEndsTheCopyAsFailed) {
  struct Case {
    const char* name;
    std::function<void(TempFolder& from, TempFolder& to, std::vector<UniqueHandle>& held)> setUp;
    CopyFailure failure;
    const wchar_t* failedPath;  // below the source or the target
    bool inTarget;
  };
  const Case cases[] = {
      {"source held open without sharing",
       [](TempFolder& from, TempFolder&, std::vector<UniqueHandle>& held) {
         WriteFileAt(from / L"xldl.dll", PatternBytes(10000));
         held.emplace_back(CreateFileW((from / L"xldl.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
       },
       kCopyReadFailed, L"xldl.dll", false},
      {"a folder where the file goes",
       [](TempFolder& from, TempFolder& to, std::vector<UniqueHandle>&) {
         WriteFileAt(from / L"Vardelo.exe", PatternBytes(10000));
         fs::create_directories(to / L"Vardelo.exe");
       },
       kCopyWriteFailed, L"Vardelo.exe", true},
      {"a file where the folder goes",
       [](TempFolder& from, TempFolder& to, std::vector<UniqueHandle>&) {
         WriteFileAt(from / L"skin\\Frame.xml", "<Window />");
         WriteFileAt(to / L"skin", "in the way");
       },
       kCopyFolderFailed, L"skin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder from(src.path()), to(dst.path());
    std::vector<UniqueHandle> held;
    c.setUp(from, to, held);
    window.messages.clear();
    CCopyThread worker(from.path(), to.path(), window.hwnd);
    RunToEnd(worker);
    EXPECT_EQ(window.Of(WM_DATACOPY_DONE), std::vector<WPARAM>{static_cast<WPARAM>(c.failure)});
    EXPECT_EQ(worker.GetFailure(), c.failure);
    EXPECT_EQ(worker.GetFailedPath(), (c.inTarget ? to : from) / c.failedPath);
    if (!c.inTarget) {
      EXPECT_FALSE(Exists(to / c.failedPath)) << "no cut file";
    }
  }
}

// A program folder whose tree the copy cannot take whole: a sub-folder that is a link (the copy
// does not follow links) or one that cannot be listed.
struct IncompleteTree {
  const char* name;
  const wchar_t* folder;  // below the program folder
  CopyFailure failure;
};
const IncompleteTree kIncompleteTrees[] = {
    {"the skin folder is a link", L"skin", kCopyFolderLink},
    {"the tool folder cannot be listed", L"tool", kCopyFolderUnreadable},
};

// Makes `c`'s folder in `program`: a link to a skin elsewhere, or a folder held without sharing
// in `held`.
void MakeIncompleteTree(const IncompleteTree& c, const TempFolder& program, const TempFolder& elsewhere,
                        std::unique_ptr<FolderLink>& link, UniqueHandle& held) {
  WriteFileAt(program / L"Vardelo.exe", PatternBytes(10000));
  WriteFileAt(program / L"gho-relm\\win10.gho", PatternBytes(500 * 1024));
  if (c.failure == kCopyFolderLink) {
    WriteFileAt(elsewhere / L"skin\\Frame.xml", "<Window />");
    link = std::make_unique<FolderLink>(program / L"skin",
                                        L"..\\" + fs::path(elsewhere.path()).filename().wstring() + L"\\skin");
    ASSERT_TRUE(link->made());
  } else {
    WriteFileAt(program / L"tool\\7z.exe", PatternBytes(2000));
    held.reset(HoldFolderUnshared(program / L"tool"));
    ASSERT_TRUE(held);
  }
}

TEST_F(CopyThreadTest, ALinkOrAFolderThatCannotBeListedFailsTheCopyBeforeAnyFileIsWritten) {
  for (const IncompleteTree& c : kIncompleteTrees) {
    SCOPED_TRACE(c.name);
    TempFolder from(src.path()), elsewhere(src.path()), to(dst.path());
    std::unique_ptr<FolderLink> link;
    UniqueHandle held;
    MakeIncompleteTree(c, from, elsewhere, link, held);
    window.messages.clear();
    CCopyThread worker(from.path(), to / L"Ko_Relm", window.hwnd);
    RunToEnd(worker);
    EXPECT_EQ(window.Of(WM_DATACOPY_DONE), std::vector<WPARAM>{static_cast<WPARAM>(c.failure)});
    EXPECT_EQ(worker.GetFailure(), c.failure);
    EXPECT_EQ(worker.GetFailedPath(), from / c.folder);
    EXPECT_EQ(FilesBelow(to.path()), std::vector<std::wstring>{});
  }
}

TEST_F(CopyThreadTest, AnEarlierCopyIsAsItWasAfterAFailedOrStoppedCopyAndReplacedWholeAfterASuccess) {
  // The older copy: each of its files differs from the program's.
  const std::vector<std::wstring> older = {L"Vardelo.exe", L"gho-relm\\win10.gho", L"only in the older copy.txt",
                                           L"skin\\Frame.xml"};
  // The program: the older copy's files but one, a file and a folder new to the copy. The files
  // of a folder come before its sub-folders: the program's top files are copied before anything
  // in "tool", the new file of "tool" before "tool\x".
  const std::vector<std::wstring> program = {L"Vardelo.exe", L"gho-relm\\win10.gho", L"skin\\Frame.xml",
                                             L"tool\\new.dll", L"tool\\x\\7z.exe", L"新文件.txt"};
  enum Trouble { kNone, kStopInTheImage, kSourceHeld, kOlderProgramRunning };
  struct Case {
    const char* name;
    Trouble trouble;
    CopyFailure failure;
  };
  const Case cases[] = {
      {"stopped in the middle of the image", kStopInTheImage, kCopyComplete},
      {"a program file held open without sharing, half-way", kSourceHeld, kCopyReadFailed},
      {"the older program is running", kOlderProgramRunning, kCopyWriteFailed},
      {"nothing in the way", kNone, kCopyComplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder from(src.path()), to(dst.path());
    for (const std::wstring& f : program) WriteFileAt(from / f, PatternBytes(3000 + f.size(), 1));
    // Large enough that the copy is still in it when the stop comes, also on a busy machine.
    if (c.trouble == kStopInTheImage) WriteLargeFile(from / L"gho-relm\\win10.gho", 256 << 20);
    const auto olderContent = [](const std::wstring& f) { return "older " + std::string(f.begin(), f.end()); };
    for (const std::wstring& f : older) WriteFileAt(to / f, olderContent(f));
    UniqueHandle held;
    if (c.trouble == kSourceHeld)
      held.reset(CreateFileW((from / L"tool\\x\\7z.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (c.trouble == kOlderProgramRunning)
      held.reset(CreateFileW((to / L"Vardelo.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr));
    if (c.trouble == kSourceHeld || c.trouble == kOlderProgramRunning) { ASSERT_TRUE(held); }

    auto worker = std::make_unique<CCopyThread>(from.path(), to.path(), window.hwnd);
    window.messages.clear();
    window.onMessage = [&](const Message& m) {
      if (c.trouble == kStopInTheImage && m.id == WM_DATACOPY_PROGRESS && worker) worker.reset();
    };
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(PumpUntil([&] { return !worker || !worker->IsRunning(); }, 120000));
    PumpPending();
    window.onMessage = nullptr;
    if (c.trouble == kStopInTheImage) {
      EXPECT_TRUE(window.Of(WM_DATACOPY_DONE).empty());
    } else {
      EXPECT_EQ(window.Of(WM_DATACOPY_DONE), std::vector<WPARAM>{static_cast<WPARAM>(c.failure)});
      EXPECT_EQ(worker->GetFailure(), c.failure);
    }
    if (c.trouble == kSourceHeld) { EXPECT_EQ(worker->GetFailedPath(), from / L"tool\\x\\7z.exe"); }
    if (c.trouble == kOlderProgramRunning) { EXPECT_EQ(worker->GetFailedPath(), to / L"Vardelo.exe"); }
    worker.reset();
    held.reset();

    if (c.trouble == kNone) {
      // Every file of the program, and the older copy's own file beside them; nothing else.
      std::vector<std::wstring> all = program;
      all.push_back(L"only in the older copy.txt");
      std::sort(all.begin(), all.end());
      EXPECT_EQ(FilesBelow(to.path()), all);
      for (const std::wstring& f : program) EXPECT_TRUE(ReadAll(to / f) == ReadAll(from / f)) << "not the new file: " << f.size();
      EXPECT_EQ(NamesIn(to.path()), (std::vector<std::wstring>{L"Vardelo.exe", L"gho-relm", L"only in the older copy.txt",
                                                               L"skin", L"tool", L"新文件.txt"}));
    } else {
      // The older copy as it was: its files with their contents, no new file, folder or leftover.
      EXPECT_EQ(FilesBelow(to.path()), older);
      for (const std::wstring& f : FilesBelow(to.path()))
        EXPECT_TRUE(ReadAll(to / f) == olderContent(f)) << "not the older file: " << f.size();
      EXPECT_EQ(NamesIn(to.path()),
                (std::vector<std::wstring>{L"Vardelo.exe", L"gho-relm", L"only in the older copy.txt", L"skin"}));
    }
  }
}

// Holds a file open without delete sharing, as a scan of a new file does: until it is let go, or
// on a thread of its own until a cue and then a moment longer.
class FileHolder {
 public:
  ~FileHolder() { LetGo(); }
  bool Hold(const std::wstring& file) {
    handle_.reset(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(handle_);
  }
  void LetGoAMomentAfter(std::function<bool()> cue) {
    thread_ = std::thread([this, cue] {
      while (!cue()) Sleep(10);
      Sleep(1500);  // the moment the file stays held
      handle_.reset();
    });
  }
  void LetGo() {
    if (thread_.joinable()) thread_.join();
    handle_.reset();
  }

 private:
  UniqueHandle handle_;
  std::thread thread_;
};

TEST_F(CopyThreadTest, APutBackWaitsForAFileHeldForAMomentAndKeepsWhatItCannotPutBackAside) {
  // The earlier copy, and the program: Vardelo.exe comes first, then the image (large enough that
  // the copy is still in it when the first progress is handled, also on a busy machine), the skin
  // and the tool.
  const std::vector<std::wstring> older = {L"Vardelo.exe", L"gho-relm\\win10.gho", L"skin\\Frame.xml"};
  const std::vector<std::wstring> program = {L"Vardelo.exe", L"skin\\Frame.xml", L"tool\\7z.exe"};
  const auto olderContent = [](const std::wstring& f) { return "older " + std::string(f.begin(), f.end()); };
  enum End { kStopped, kFailed, kProgramEnds };  // kFailed: at the tool, held open
  struct Case {
    const char* name;
    End end;
    bool heldLong;  // the new Vardelo.exe stays held until the worker has ended
  };
  const Case cases[] = {
      {"stopped, the new program held for a moment", kStopped, false},
      {"failed, the new program held for a moment", kFailed, false},
      {"stopped, the new program held past the retries", kStopped, true},
      {"failed, the new program held past the retries", kFailed, true},
      {"the program ends, the new program held, no limit to the retries", kProgramEnds, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder from(src.path()), to(dst.path());
    for (const std::wstring& f : program) WriteFileAt(from / f, PatternBytes(3000 + f.size(), 1));
    WriteLargeFile(from / L"gho-relm\\win10.gho", 256 << 20);
    for (const std::wstring& f : older) WriteFileAt(to / f, olderContent(f));
    UniqueHandle tool;
    if (c.end == kFailed) {
      tool.reset(CreateFileW((from / L"tool\\7z.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(tool);
    }

    auto worker = std::make_unique<CCopyThread>(from.path(), to.path(), window.hwnd);
    if (c.heldLong) worker->SetPutBackWait(c.end == kProgramEnds ? INFINITE : 300);
    FileHolder holder;
    bool held = false;
    window.messages.clear();
    window.onMessage = [&](const Message& m) {
      if (m.id != WM_DATACOPY_PROGRESS || held) return;
      // The new Vardelo.exe is in place; the image is being written. The put-back begins once
      // the image's part file is gone (cut short by the stop, or whole before the tool fails).
      held = holder.Hold(to / L"Vardelo.exe");
      EXPECT_TRUE(Exists(to / L"gho-relm\\win10.gho.copying"));
      if (!c.heldLong) holder.LetGoAMomentAfter([&] { return !Exists(to / L"gho-relm\\win10.gho.copying"); });
      if (c.end == kStopped) worker->Stop();  // waits until the body has ended
      if (c.end == kProgramEnds) worker.reset();  // the same, but does not wait for a held file
    };
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(PumpUntil([&] { return !worker || !worker->IsRunning(); }, 120000));
    PumpPending();
    window.onMessage = nullptr;
    holder.LetGo();
    ASSERT_TRUE(held);
    EXPECT_EQ(window.Of(WM_DATACOPY_DONE),
              c.end == kFailed ? std::vector<WPARAM>{static_cast<WPARAM>(kCopyReadFailed)} : std::vector<WPARAM>{});

    if (!c.heldLong) {
      // The earlier copy whole again, nothing kept aside.
      EXPECT_EQ(worker->GetKeptPath(), L"");
      EXPECT_EQ(FilesBelow(to.path()), older);
      for (const std::wstring& f : FilesBelow(to.path()))
        EXPECT_TRUE(ReadAll(to / f) == olderContent(f)) << "not the older file: " << f.size();
      EXPECT_EQ(NamesIn(to.path()), (std::vector<std::wstring>{L"Vardelo.exe", L"gho-relm", L"skin"}));
    } else {
      // What could come back is back; the earlier Vardelo.exe waits in the folder named.
      if (worker) { EXPECT_EQ(worker->GetKeptPath(), to / L"~replaced1"); }
      EXPECT_EQ(ReadAll(to / L"~replaced1\\Vardelo.exe"), olderContent(L"Vardelo.exe"));
      EXPECT_EQ(FilesBelow(to / L"~replaced1"), std::vector<std::wstring>{L"Vardelo.exe"});
      EXPECT_TRUE(ReadAll(to / L"Vardelo.exe") == ReadAll(from / L"Vardelo.exe"));
      for (const wchar_t* f : {L"gho-relm\\win10.gho", L"skin\\Frame.xml"})
        EXPECT_TRUE(ReadAll(to / f) == olderContent(f)) << "not the older file: " << wcslen(f);
    }
  }
}

// --- the choice of the drive ---

class CopyTaskStartTest : public ::testing::Test {
 protected:
  void SetUp() override { source.Write(L"Vardelo.exe", PatternBytes(1 << 20)); }

  static std::wstring OwnName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).filename().wstring();
  }

  TempFolder source;
};

TEST_F(CopyTaskStartTest, ChoosesAnEarlierCopyElseTheMostFreeSpaceAndRefusesWithoutRoom) {
  // Letters H: to J: exist neither in the test prefix nor among those that test fixtures link to
  // scratch folders (tests/support/linked_letters.h): the copy started on them writes nothing.
  struct Case {
    const char* name;
    std::function<void(FakeMachine&)> describe;
    bool removableStart;
    const wchar_t* target;     // empty: refused
    const wchar_t* failure;    // part of the reason given, when refused
  };
  const Case cases[] = {
      {"not started from a USB disk or the system drive",
       [](FakeMachine& m) { m.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'H', 100 * kGiB); }, false, L"", L"无需复制"},
      {"one local disk, a stick beside it",
       [](FakeMachine& m) {
         m.AddDisk(0).Part(L'C', 100 * kGiB);
         m.AddDisk(1).Usb().Removable().Part(L'H', 32 * kGiB).Free(30 * kGiB);
       },
       true, L"", L"只有一个本地磁盘"},
      {"an earlier copy wins over more room",
       [](FakeMachine& m) {
         m.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'H', 20 * kGiB).Free(10 * kGiB).Part(L'I', 200 * kGiB);
         m.CreateFolder(L"H:\\Ko_Relm");
       },
       true, L"H:\\Ko_Relm\\", nullptr},
      {"an earlier copy on a later letter wins too",
       [](FakeMachine& m) {
         m.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'H', 200 * kGiB).Part(L'I', 20 * kGiB);
         m.CreateFolder(L"I:\\ko_relm");
       },
       true, L"I:\\Ko_Relm\\", nullptr},
      {"a file named Ko_Relm does not count",
       [](FakeMachine& m) {
         m.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'H', 20 * kGiB).Part(L'I', 200 * kGiB);
         m.AddFile(L"H:\\Ko_Relm");
       },
       true, L"I:\\Ko_Relm\\", nullptr},
      {"most free space; the system drive never",
       [](FakeMachine& m) {
         m.AddDisk(0).Part(L'C', 900 * kGiB).Free(800 * kGiB);
         m.AddDisk(1).Part(L'H', 100 * kGiB).Free(10 * kGiB).Part(L'I', 100 * kGiB).Free(20 * kGiB);
         m.AddDisk(2).Part(L'J', 100 * kGiB).Free(15 * kGiB);
       },
       true, L"I:\\Ko_Relm\\", nullptr},
      {"a tie keeps the earlier letter",
       [](FakeMachine& m) {
         m.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'H', 100 * kGiB).Part(L'I', 100 * kGiB);
       },
       true, L"H:\\Ko_Relm\\", nullptr},
      {"a USB disk never, even a fixed one",
       [](FakeMachine& m) {
         m.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'H', 20 * kGiB);
         m.AddDisk(1).Usb().Part(L'I', 2000 * kGiB).Free(1900 * kGiB);
       },
       true, L"H:\\Ko_Relm\\", nullptr},
      {"too little room",
       [](FakeMachine& m) { m.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'H', 100 * kGiB).Free(256 * 1024); }, true,
       L"", L"H盘剩余空间不足，复制软件还需要 0.75 MB"},
      {"an earlier copy on a drive without room",
       [](FakeMachine& m) {
         m.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'H', 100 * kGiB).Free(1024).Part(L'I', 100 * kGiB);
         m.CreateFolder(L"H:\\Ko_Relm");
       },
       true, L"", L"H盘剩余空间不足"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine machine;
    c.describe(machine);
    CopyTask task;
    task.SetSource(source.path(), c.removableStart);
    const bool started = task.Start(nullptr);
    EXPECT_EQ(started, c.target[0] != 0);
    EXPECT_EQ(task.GetTargetPath(), c.target);
    EXPECT_EQ(task.HasWorker(), started);
    if (started) {
      EXPECT_EQ(task.GetOpenPath(), c.target + OwnName());
      EXPECT_EQ(task.GetFailureText(), L"");
    } else {
      EXPECT_EQ(task.GetOpenPath(), L"");
      EXPECT_NE(task.GetFailureText().find(c.failure), std::wstring::npos) << task.GetFailureText().size();
    }
  }
}

TEST_F(CopyTaskStartTest, RefusesAProgramFolderWithALinkOrAFolderItCannotListAndNamesIt) {
  for (const IncompleteTree& c : kIncompleteTrees) {
    SCOPED_TRACE(c.name);
    TempFolder program, elsewhere;
    std::unique_ptr<FolderLink> link;
    UniqueHandle held;
    MakeIncompleteTree(c, program, elsewhere, link, held);
    FakeMachine machine;
    machine.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'H', 100 * kGiB);
    CopyTask task;
    task.SetSource(program.path(), true);
    EXPECT_FALSE(task.Start(nullptr));
    EXPECT_FALSE(task.HasWorker());
    EXPECT_EQ(task.GetOpenPath(), L"");
    const std::wstring text = task.GetFailureText();
    EXPECT_EQ(text.substr(text.find(L'\n') + 1), program / c.folder);
  }
}

}  // namespace
