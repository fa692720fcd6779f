// The format worker with stand-in jobs on a described machine: what it posts for each pair of
// flags and job outcomes, the stick check before each job, a cancel set as soon as the job is
// started, and a stop while a job waits in a tool run.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/handle.h"
#include "core/window_messages.h"
#include "tests/support/fake_machine.h"
#include "tests/support/ui_pump.h"
#include "usbmaker/format_thread.h"
#include "usbmaker/usb_cancel.h"

namespace {

// Holds the next thread that starts in this process before any code of its own runs (the thread
// start's callback, before the thread's function), until released: a worker started then has
// taken no step yet.
class ThreadStartHold {
 public:
  ThreadStartHold()
      : held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    armed_ = this;
  }
  ~ThreadStartHold() {
    armed_ = nullptr;
    Release();
  }
  ThreadStartHold(const ThreadStartHold&) = delete;
  ThreadStartHold& operator=(const ThreadStartHold&) = delete;

  // A thread is held now.
  bool WaitHeld() { return WaitForSingleObject(held_.get(), 10000) == WAIT_OBJECT_0; }
  void Release() { SetEvent(release_.get()); }

  static void NTAPI OnThreadStart(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH) return;
    ThreadStartHold* hold = armed_.exchange(nullptr);
    if (!hold) return;
    SetEvent(hold->held_.get());
    WaitForSingleObject(hold->release_.get(), 10000);
  }

 private:
  static std::atomic<ThreadStartHold*> armed_;
  UniqueHandle held_, release_;
};

std::atomic<ThreadStartHold*> ThreadStartHold::armed_{nullptr};

}  // namespace

// Called by the loader for every thread that starts, before the thread's function.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK g_holdStartingThread =
    ThreadStartHold::OnThreadStart;

namespace {

// A message-only window that keeps the WM_FORMAT_RESULT it gets.
class ResultWindow {
 public:
  ResultWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FormatResultWindow";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~ResultWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  std::vector<std::pair<WPARAM, LPARAM>> results;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ResultWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_FORMAT_RESULT) self->results.emplace_back(wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  HWND hwnd_;
};

class FormatThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.AddDisk(0).Size(256 * kGiB).Part(L'C', 100 * kGiB);
    machine.AddDisk(2).Usb().Removable().Identity(L"Kingston", L"DataTraveler", L"AA2").Size(8 * kGiB)
        .Part(L'J', 8 * kGiB).Label(L"KINGSTON");
    ASSERT_TRUE(ChooseUsbStick(L'J', stick));
  }
  // Runs a job as the controller starts it, to its end, and returns what its worker posted.
  std::vector<std::pair<WPARAM, LPARAM>> RunWorker(bool format, bool ntfs, std::optional<UsbStickChoice> chosen) {
    ResultWindow window;
    {
      CFormatSlot slot(Job(L"restore", restoreOk), Job(L"convert", convertOk));
      EXPECT_TRUE(slot.Start(format, ntfs, chosen, window.hwnd()));
      EXPECT_TRUE(PumpUntil([&] { return !slot.Running(); }));
    }
    PumpPending();
    return window.results;
  }
  StickJobFunction Job(const wchar_t* name, bool ok) {
    return [this, name, ok](const UsbStickChoice& s) {
      calls.push_back(std::wstring(name) + L" " + s.letter + L" " + std::to_wstring(s.diskNumber));
      cancelSeenAtStart = g_usbCancel.IsSet();
      return ok;
    };
  }

  FakeMachine machine;
  UsbStickChoice stick;
  bool restoreOk = true, convertOk = true;
  std::vector<std::wstring> calls;
  bool cancelSeenAtStart = true;
};

using Results = std::vector<std::pair<WPARAM, LPARAM>>;

TEST_F(FormatThreadTest, FlagsAndOutcomesGiveTheFourResults) {
  struct Case {
    const char* name;
    bool format, ntfs, withStick, restoreOk, convertOk;
    Results posted;
    std::vector<std::wstring> calls;
  };
  const Case cases[] = {
      {"initialise fails: no conversion", true, true, true, false, true, {{0, 1}}, {L"restore J 2"}},
      {"the conversion fails", true, true, true, true, false, {{0, 2}}, {L"restore J 2", L"convert J 2"}},
      {"both succeed", true, true, true, true, true, {{1, 0}}, {L"restore J 2", L"convert J 2"}},
      {"initialise alone", true, false, true, true, true, {{1, 0}}, {L"restore J 2"}},
      {"NTFS alone fails", false, true, true, true, false, {{0, 2}}, {L"convert J 2"}},
      {"nothing asked: no job runs", false, false, true, true, true, {{1, 0}}, {}},
      {"no stick chosen", true, false, false, true, true, {{0, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    restoreOk = c.restoreOk;
    convertOk = c.convertOk;
    g_usbCancel.Set();  // left from an earlier job
    EXPECT_EQ(RunWorker(c.format, c.ntfs, c.withStick ? std::optional<UsbStickChoice>(stick) : std::nullopt),
              c.posted);
    EXPECT_EQ(calls, c.calls);
    // The job starts uncancelled.
    if (!c.calls.empty()) { EXPECT_FALSE(cancelSeenAtStart); }
  }
}

TEST_F(FormatThreadTest, AStickThatIsGoneOrChangedRunsNoJob) {
  struct Case {
    const char* name;
    std::function<void(FakeMachine&)> describe;  // the machine when the job runs
  };
  const Case cases[] = {
      {"another stick on the letter",
       [](FakeMachine& m) {
         m.AddDisk(2).Usb().Removable().Identity(L"SanDisk", L"Cruzer", L"BB7").Size(16 * kGiB).Part(L'J', 16 * kGiB);
       }},
      {"the letter now on another disk",
       [](FakeMachine& m) {
         m.AddDisk(2).Usb().Removable().Identity(L"Kingston", L"DataTraveler", L"AA2").Size(8 * kGiB)
             .Part(L'K', 8 * kGiB);
         m.AddDisk(3).Usb().Removable().Identity(L"SanDisk", L"Cruzer", L"BB7").Size(16 * kGiB).Part(L'J', 16 * kGiB);
       }},
      {"the stick pulled out", [](FakeMachine& m) { m.AddDisk(2).Usb().Removable().NoMedia(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine later;  // in place of the machine the stick was chosen on
    later.AddDisk(0).Size(256 * kGiB).Part(L'C', 100 * kGiB);
    c.describe(later);
    calls.clear();
    EXPECT_EQ(RunWorker(true, true, stick), Results({{0, 1}}));
    EXPECT_EQ(RunWorker(false, true, stick), Results({{0, 2}}));
    EXPECT_TRUE(calls.empty());
  }
}

// The initialise's new partition comes up on another letter (K: where the stick was J:): the
// conversion after it works on the same stick there.
TEST_F(FormatThreadTest, TheConversionAfterAnInitialiseWorksOnTheLetterTheNewPartitionHas) {
  ResultWindow window;
  StickJobFunction restore = [this](const UsbStickChoice& s) {
    calls.push_back(L"restore " + std::wstring(1, s.letter));
    machine.AddDisk(2).Usb().Removable().Identity(L"Kingston", L"DataTraveler", L"AA2").Size(8 * kGiB)
        .Part(L'K', 8 * kGiB);
    return true;
  };
  {
    CFormatThread worker(true, true, stick, window.hwnd(), restore, Job(L"convert", true));
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(PumpUntil([&] { return !worker.IsRunning(); }));
  }
  PumpPending();
  EXPECT_EQ(window.results, Results({{1, 0}}));
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"restore J", L"convert K 2"}));
}

// The box closed or the stick pulled out right after the job was started, before its worker took
// a step: the cancel set then is the job's, and the job (which ends at the cancel as a tool run
// does) fails.
TEST_F(FormatThreadTest, ACancelSetBeforeTheWorkersFirstStepEndsTheJob) {
  ResultWindow window;
  bool cancelSeen = false;
  StickJobFunction job = [&](const UsbStickChoice&) {
    cancelSeen = g_usbCancel.IsSet();
    return !cancelSeen;
  };
  CFormatSlot slot(job, job);
  g_usbCancel.Set();  // left from an earlier job
  {
    ThreadStartHold hold;
    ASSERT_TRUE(slot.Start(true, false, stick, window.hwnd()));
    ASSERT_TRUE(hold.WaitHeld());
    g_usbCancel.Set();
  }
  ASSERT_TRUE(PumpUntil([&] { return !slot.Running(); }));
  PumpPending();
  EXPECT_TRUE(cancelSeen);
  EXPECT_EQ(window.results, Results({{0, CFormatThread::kInitFailed}}));
}

TEST_F(FormatThreadTest, StoppingAJobInAToolRunEndsItWithoutAResult) {
  ResultWindow window;
  std::atomic<bool> inTool{false};
  // The job waits as a tool run does: until the cancel.
  StickJobFunction waiting = [&](const UsbStickChoice&) {
    inTool = true;
    return WaitForSingleObject(g_usbCancel.Event(), 60000) != WAIT_OBJECT_0;
  };
  CFormatSlot slot(waiting, waiting);
  ASSERT_TRUE(slot.Start(true, false, stick, window.hwnd()));
  EXPECT_FALSE(slot.Start(true, false, stick, window.hwnd()));  // one job at a time
  ASSERT_TRUE(PumpUntil([&] { return inTool.load(); }));
  const DWORD start = GetTickCount();
  slot.Stop();
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_FALSE(slot.Held());
  PumpPending();
  EXPECT_TRUE(window.results.empty());
  // The next job starts uncancelled.
  inTool = false;
  ASSERT_TRUE(slot.Start(false, true, stick, window.hwnd()));
  ASSERT_TRUE(PumpUntil([&] { return inTool.load(); }));
  slot.Stop();
}

}  // namespace
