// The make worker: the make step, then the copies onto a stick whose letter
// leads to a scratch folder (the stick-letters fixture); the machine follows
// a stick world, so the chosen-stick check sees what the test describes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/window_messages.h"
#include "engine/boot_prep.h"
#include "core/global_param.h"
#include "engine/install_session.h"
#include "stats/sender.h"
#include "tests/engine/install_fixture.h"
#include "tests/support/fake_machine.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_folder.h"
#include "tests/support/message_window.h"
#include "tests/support/ui_pump.h"
#include "tests/usbmaker/fake_udisk_page.h"
#include "tests/usbmaker/stick_rig.h"
#include "tools/fake_stick/stick_world.h"
#include "usbmaker/stick_tools.h"
#include "usbmaker/udisk_session.h"
#include "usbmaker/umake_thread.h"
#include "usbmaker/usb_cancel.h"

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The folder the stick letter E: leads to; OnStick looks for copied files here and
// ClearStickFolder empties it before and after each test.
const std::wstring kStickFolder = StickFolder(L'E');

// The messages a window got: the make box as the worker sees it.
struct Received {
  UINT message;
  WPARAM wParam;
  std::wstring text;  // WM_UMAKE_COPY_FILE's file
};
// Filled by the box's watcher and cleared in SetUp and at the start of each case; Messages, Result
// and WaitForResult read it.
std::vector<Received> g_received;

// Progress messages are left out unless asked for, since how many come depends on file sizes and
// copy steps, and the tests compare exact sequences.
std::vector<UINT> Messages(bool withProgress = false) {
  std::vector<UINT> m;
  for (const Received& r : g_received)
    if (withProgress || r.message != WM_UMAKE_COPY_PROGRESS) m.push_back(r.message);
  return m;
}

// A copy in 64 KiB steps that reports each step, as Windows does; it waits
// `stepMs` between steps and stops when cancelled.
CopyFileFunction SteppedCopy(DWORD stepMs, std::atomic<int>* steps = nullptr) {
  // Reads the whole source into memory and writes it in chunks of at most 65536 bytes: a
  // 70000-byte file goes as 65536 then 4464, with two progress calls and two waits.
  return [stepMs, steps](const wchar_t* source, const wchar_t* target, LPPROGRESS_ROUTINE progress, void* context,
                         BOOL* cancel, DWORD) -> BOOL {
    const std::string bytes = ReadFileBytes(source);
    HANDLE out = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return FALSE;
    LARGE_INTEGER total, done;
    total.QuadPart = static_cast<LONGLONG>(bytes.size());
    done.QuadPart = 0;
    while (done.QuadPart < total.QuadPart) {
      // Checked before each chunk: the partial target is deleted and ERROR_REQUEST_ABORTED is set,
      // so a cancelled copy leaves no file on the stick.
      if (*cancel) {
        CloseHandle(out);
        DeleteFileW(target);
        SetLastError(ERROR_REQUEST_ABORTED);
        return FALSE;
      }
      const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(65536, total.QuadPart - done.QuadPart));
      DWORD written = 0;
      WriteFile(out, bytes.data() + done.QuadPart, n, &written, nullptr);
      done.QuadPart += n;
      if (steps) ++*steps;
      // Reports the chunk with the same totals for file and stream; the routine's return value is
      // ignored, so only *cancel can stop the copy.
      if (progress) progress(total, done, total, done, 1, CALLBACK_CHUNK_FINISHED, nullptr, out, context);
      Sleep(stepMs);
    }
    CloseHandle(out);
    return TRUE;
  };
}

// No statistics server: the points are dropped (sending is off).
class UMakeThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    // Statistics points are neither sent nor printed during these tests; TearDown turns sending
    // back on.
    g_bPointSend = false;
    g_bPointPrint = false;
    program_.Write(L"config.ini", "[service]\r\nreport_key=quebarilto908172\r\n");
    params_ = std::make_shared<CGlobalParam>(program_.path());
    sender_ = std::make_shared<CFixedPoint>(L"");
    sender_->Start();
    session_ = std::make_unique<CInstallSession>(&images_, &pe_, Environment());
    g_received.clear();
    box_.WatchAll([](UINT message, WPARAM wParam) {
      // Only message ids from WM_UMAKE_FORMATTED to WM_UMAKE_COPY_FILE, inclusive, are recorded;
      // anything else the box gets is dropped.
      if (message < WM_UMAKE_FORMATTED || message > WM_UMAKE_COPY_FILE) return;
      Received r{message, wParam, L""};
      // For this message wParam carries a pointer to a wide string, copied into text while the
      // message is handled.
      if (message == WM_UMAKE_COPY_FILE) r.text = reinterpret_cast<const wchar_t*>(wParam);
      g_received.push_back(r);
    });
    ClearStickFolder();

    world_.disks.push_back(StickRig::SystemDisk());
    world_.disks.push_back(StickRig::Stick(2, L'E', 7600));
    SaveWorld();
    // The machine reads its disks from the saved world file, so a later change to world_ takes
    // effect only after SaveWorld, as the copy-failure cases do.
    machine_.FollowWorld(WorldPath());

    pe_.sFileName = L"pe.iso";
    pe_.nFileSize = 4;
    // The component file has the size pe_ declares, so StartMake finds it present and goes on to
    // the make box without a download.
    WriteFileBytes(params_->m_sPeFolder + L"pe.iso", "pepe");
  }
  void TearDown() override {
    // The worker is stopped first, and the controller is destroyed before the session whose
    // pointer it was given.
    if (udisk_) udisk_->AbandonMake();
    udisk_.reset();
    session_.reset();
    sender_.reset();
    ClearStickFolder();
    g_bPointSend = true;
  }
  InstallEnvironment Environment() const {
    InstallEnvironment env;
    env.params = params_;
    env.sender = sender_;
    return env;
  }

  std::wstring WorldPath() const { return program_ / L"world.txt"; }
  void SaveWorld() { stick_world::Save(WorldPath(), world_); }
  static void ClearStickFolder() {
    boost::system::error_code ec;
    // Removes each entry but keeps the folder itself; iteration stops at the first error.
    for (boost::filesystem::directory_iterator it(kStickFolder, ec), end; !ec && it != end; ++it)
      boost::filesystem::remove_all(it->path(), ec);
  }

  // The controller with `make` as the make step and `copy` for the copies;
  // the stick chosen and confirmed; the worker started with `peOnly`.
  void StartWorker(MakeUsbFunction make, CopyFileFunction copy = CopyFileFunction(), bool peOnly = true) {
    // A fatal ASSERT here returns only from this helper, so the calling test goes on with whatever
    // state was reached.
    UDiskEnvironment usb;
    usb.makeUsb = std::move(make);
    usb.copy = std::move(copy);
    udisk_ = std::make_unique<CUDiskSession>(&images_, &pe_, session_.get(), Environment(), usb);
    page_.session = udisk_.get();
    page_.mainWindow = box_.get();
    udisk_->SetPage(&page_);
    // The refresh lists the stick on E: so that StartMake has a selected stick to confirm.
    udisk_->RefreshUsbList();
    ASSERT_TRUE(udisk_->StartMake());
    // peOnly and openMakeBox are set after StartMake and before the worker starts, so the worker
    // sees them from its first step.
    udisk_->peOnly = peOnly;
    udisk_->openMakeBox = box_.get();
    ASSERT_TRUE(udisk_->StartMakeThread());
  }
  bool WaitForResult(DWORD capMs = 20000) {
    // Pumps the thread's messages until a WM_UMAKE_RESULT has been recorded or capMs runs out.
    return PumpUntil(
        [] {
          for (const Received& r : g_received)
            if (r.message == WM_UMAKE_RESULT) return true;
          return false;
        },
        capMs);
  }
  WPARAM Result() const {
    for (const Received& r : g_received)
      if (r.message == WM_UMAKE_RESULT) return r.wParam;
    // 99 means no result has arrived; the tests compare with it to check that none was sent.
    return 99;
  }
  // An image in the image folder.
  std::wstring Image(const std::wstring& name, std::size_t size) {
    const std::wstring path = params_->m_sImageFolder + name;
    WriteFileBytes(path, std::string(size, 'x'));
    return path;
  }
  static bool OnStick(const std::wstring& name) { return FileExists(kStickFolder + L"\\" + name); }

  TempFolder program_;
  std::shared_ptr<CGlobalParam> params_;
  std::shared_ptr<CFixedPoint> sender_;
  DownloadTaskList images_;
  PeComponentInfo pe_;
  std::unique_ptr<CInstallSession> session_;
  FakeMachine machine_;
  stick_world::World world_;
  FakeUDiskPage page_;
  MessageWindow box_{WM_UMAKE_RESULT};  // the make box as the worker sees it
  std::unique_ptr<CUDiskSession> udisk_;
};

TEST_F(UMakeThreadTest, TheMakeStepDecidesWhenNothingIsToBeCopied) {
  // A make step returning 1 must give result 1, and one returning -1 must give result 0.
  for (int made : {1, -1}) {
    SCOPED_TRACE(made);
    g_received.clear();
    UsbStickChoice seen;
    StartWorker([&](const UsbStickChoice& stick, std::atomic<HWND>* target) {
      seen = stick;
      // The step posts to the window the atomic target holds at that moment, which here is the
      // make box set before the worker started.
      PostMessageW(*target, WM_UMAKE_FORMATTED, 1, 0);
      return made;
    });
    ASSERT_TRUE(WaitForResult());
    // The result is sent, the step posted: they may come in either order.
    EXPECT_THAT(Messages(), UnorderedElementsAre(WM_UMAKE_FORMATTED, WM_UMAKE_RESULT));
    EXPECT_EQ(Result(), made == 1 ? 1u : 0u);
    EXPECT_TRUE(udisk_->makeDone);
    EXPECT_EQ(udisk_->makeResult, made == 1);
    EXPECT_EQ(seen.letter, L'E');
    EXPECT_EQ(seen.diskNumber, 2u);
    EXPECT_EQ(seen.identity.serial, L"AA2");
    EXPECT_STREQ(g_szPeLabel, CUMakeThread::kPeLabel);
    // Each case builds a fresh controller in StartWorker, so the old one is destroyed here.
    udisk_.reset();
  }
}

TEST_F(UMakeThreadTest, FilesQueuedBeforeTheMakeEndedAreCopiedAfterItInOrder) {
  // Queued bytes come to 300000 + 70000 = 370000.
  const std::wstring a = Image(L"a.gho", 300000), b = Image(L"b.iso", 70000);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<uint64_t> made;
  StartWorker(
      [&](const UsbStickChoice&, std::atomic<HWND>*) {
        // The step blocks until release is set, so both files are queued and the queue is ended
        // while the make is still running.
        WaitForSingleObject(release, 20000);
        return 1;
      },
      SteppedCopy(5), false);
  ASSERT_TRUE(udisk_->HandToMakeWorker(a));
  ASSERT_TRUE(udisk_->HandToMakeWorker(b));
  ASSERT_TRUE(udisk_->EndMakeQueue());
  EXPECT_EQ(udisk_->GetQueuedBytes(), 370000u);
  SetEvent(release);
  // The bytes made, read while the files copy, only grow.
  ASSERT_TRUE(PumpUntil([&] {
    made.push_back(udisk_->GetMadeBytes());
    return Result() != 99;
  }));
  CloseHandle(release);
  EXPECT_EQ(Result(), 1u);
  EXPECT_THAT(Messages(), ElementsAre(WM_UMAKE_COPY_BEGIN, WM_UMAKE_COPY_FILE, WM_UMAKE_COPY_FILE, WM_UMAKE_RESULT));
  // WM_UMAKE_COPY_BEGIN carries the queued bytes shifted right by 12: 370000 >> 12 = 90.
  EXPECT_EQ(g_received.front().wParam, 370000u >> 12);
  std::vector<std::wstring> files;
  for (const Received& r : g_received)
    if (r.message == WM_UMAKE_COPY_FILE) files.push_back(r.text);
  EXPECT_THAT(files, ElementsAre(L"E:\\a.gho", L"E:\\b.iso"));
  EXPECT_TRUE(OnStick(L"a.gho"));
  EXPECT_TRUE(OnStick(L"b.iso"));
  // Every sample taken while pumping is at least the one before it.
  EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));
  EXPECT_EQ(udisk_->GetMadeBytes(), 370000u);
  EXPECT_GT(std::count_if(g_received.begin(), g_received.end(),
                          [](const Received& r) { return r.message == WM_UMAKE_COPY_PROGRESS; }),
            0);
}

TEST_F(UMakeThreadTest, ACopyThatFailsOrMayNotBeMadeFailsTheMake) {
  struct Case {
    const char* name;
    const wchar_t* file;
    bool copyFails;
    bool swapStick;  // another stick on E: before the copy
  } cases[] = {
      {"the copy fails", L"a.gho", true, false},
      {"not a plain file name", L"a&b.gho", false, false},
      {"another stick", L"a.gho", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_received.clear();
    // Each case restores the serial the make was chosen with, since the swap case changes it, and
    // saves the world so the machine sees it.
    world_.FindDisk(2)->serial = L"AA2";
    SaveWorld();
    const std::wstring path = Image(c.file, 5000);
    CopyFileFunction copy = SteppedCopy(0);
    // A copy that fails at once with ERROR_DISK_FULL and writes nothing.
    if (c.copyFails) copy = [](const wchar_t*, const wchar_t*, LPPROGRESS_ROUTINE, void*, BOOL*, DWORD) -> BOOL {
      SetLastError(ERROR_DISK_FULL);
      return FALSE;
    };
    StartWorker(
        [&](const UsbStickChoice&, std::atomic<HWND>*) {
          // The serial changes while the make step runs, so the check on the chosen stick before
          // the copy finds another stick on E:.
          if (c.swapStick) {
            world_.FindDisk(2)->serial = L"OTHER";
            SaveWorld();
          }
          return 1;
        },
        copy, false);
    udisk_->HandToMakeWorker(path);
    udisk_->EndMakeQueue();
    ASSERT_TRUE(WaitForResult());
    EXPECT_EQ(Result(), 0u);
    EXPECT_FALSE(udisk_->makeResult);
    EXPECT_FALSE(OnStick(c.file));
    udisk_.reset();
  }
}

TEST_F(UMakeThreadTest, AStopEndsTheWorkerWhileItWaitsAndWhileItCopies) {
  for (bool copying : {false, true}) {
    SCOPED_TRACE(copying ? "while it copies" : "while it waits for files");
    g_received.clear();
    std::atomic<int> steps{0};
    StartWorker([](const UsbStickChoice&, std::atomic<HWND>*) { return 1; }, SteppedCopy(50, &steps), false);
    if (copying) {
      // 64 chunks with 50 ms between them take about 3.2 s, so the copy is still under way after
      // two steps, and the stop must end it within the 2000 ms checked below.
      udisk_->HandToMakeWorker(Image(L"big.gho", 64 * 65536));
      ASSERT_TRUE(PumpUntil([&] { return steps >= 2; }));
    } else {
      // The condition never holds: this only pumps for 300 ms so the worker reaches its wait for
      // files.
      PumpUntil([] { return false; }, 300);
    }
    const DWORD start = GetTickCount();
    udisk_->AbandonMake();
    EXPECT_LT(GetTickCount() - start, 2000u);
    EXPECT_EQ(udisk_->MakeWorker(), nullptr);
    EXPECT_TRUE(g_usbCancel.IsSet());
    PumpPending();
    // Pending messages were pumped just before, so a result sent by a stopped worker would already
    // be recorded.
    EXPECT_EQ(Result(), 99u);  // no result message after a stop
    EXPECT_FALSE(OnStick(L"big.gho"));
    udisk_.reset();
  }
}

// A make whose step waits in a tool that never ends. The make box or the download box ends it: it
// is asked to stop and cancelled; a make started just before stays cancelled (the worker does not
// take the cancel back), and the worker's stop alone ends the tool as well.
TEST_F(UMakeThreadTest, AnEndedMakeStaysEndedAndItsToolRunEnds) {
  TempFolder folder;
  FakeTools tools(folder.path());
  ASSERT_TRUE(tools.Install(L"Gdisk.exe"));
  // The fake Gdisk hangs, so the make step stays inside RunStickCommand until something ends the
  // tool.
  tools.SetScenario("[Gdisk.exe]\nhang\n");
  const std::wstring tool = folder / L"Gdisk.exe";
  const MakeUsbFunction make = [&](const UsbStickChoice&, std::atomic<HWND>*) {
    // The make step succeeds only when the wipe command returns true.
    return RunStickCommand(StickRun::kWipe, tool.c_str(), folder.path().c_str(), L"1 /del /all", {}) ? 1 : 0;
  };
  for (bool byStopAlone : {false, true}) {
    SCOPED_TRACE(byStopAlone ? "the worker's stop alone" : "the cancel as the make starts");
    g_received.clear();
    StartWorker(make);
    if (byStopAlone) {
      // Waits until the tool has been called, so the stop arrives while the tool runs.
      ASSERT_TRUE(PumpUntil([&] { return !tools.Calls().empty(); }, 20000));
      udisk_->MakeWorker()->RequestStop();
    } else {
      // Set just after the worker starts, which may be before or during the tool run.
      g_usbCancel.Set();  // the box that ends as the make starts
    }
    EXPECT_TRUE(PumpUntil([&] { return udisk_->makeDone.load(); }, 30000));
    EXPECT_FALSE(udisk_->makeResult);
    if (!byStopAlone) {
      EXPECT_TRUE(g_usbCancel.IsSet());
    }
    // Each tool process that can still be opened must have exited within 10 s; one that can no
    // longer be opened is skipped.
    for (const FakeToolCall& call : tools.Calls()) {
      HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, call.processId);
      if (!process) continue;
      EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0) << "the tool still runs";
      CloseHandle(process);
    }
    udisk_->AbandonMake();
    udisk_.reset();
    DeleteFileW((tools.folder() + L"fake_tool.log").c_str());
  }
}

}  // namespace
