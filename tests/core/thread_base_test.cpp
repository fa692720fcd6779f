#include "core/thread_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "core/handle.h"

namespace {

// A worker whose body the test gives; it follows the teardown rule.
class TestWorker : public CThreadBase {
 public:
  explicit TestWorker(std::function<void(TestWorker&)> body) : body_(std::move(body)) {}
  ~TestWorker() override { StopAndWait(300); }
  void Run() override { body_(*this); }

  using CThreadBase::SleepUnlessStopped;
  using CThreadBase::StopEvent;

 private:
  std::function<void(TestWorker&)> body_;
};

// Polls `done` for up to 10 s.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

struct BodyTrace {
  std::atomic<bool> began{false};
  std::atomic<int> steps{0};
  std::atomic<bool> sawStop{false};
  std::atomic<bool> cleanedUp{false};
};

// A body that works in small steps until asked to stop, then takes
// `cleanupMs` to put its things away.
std::function<void(TestWorker&)> SteppingBody(BodyTrace& trace, DWORD cleanupMs) {
  return [&trace, cleanupMs](TestWorker& self) {
    trace.began = true;
    while (self.SleepUnlessStopped(5)) ++trace.steps;
    trace.sawStop = self.IsStopRequested();
    Sleep(cleanupMs);
    trace.cleanedUp = true;
  };
}

TEST(ThreadBaseTest, StartRunsTheBodyOnceAndRunningCoversItWhole) {
  UniqueHandle gate(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> runs{0};
  TestWorker worker([&](TestWorker&) {
    WaitForSingleObject(gate.get(), INFINITE);
    ++runs;
  });
  EXPECT_FALSE(worker.IsRunning());
  ASSERT_TRUE(worker.Start());
  // The body has not begun yet (it waits for the gate), but the worker must
  // not look finished.
  EXPECT_TRUE(worker.IsRunning());
  EXPECT_FALSE(worker.Start());
  SetEvent(gate.get());
  EXPECT_TRUE(Eventually([&] { return !worker.IsRunning(); }));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(worker.Start()) << "a worker runs at most once";
  EXPECT_EQ(runs.load(), 1);
}

TEST(ThreadBaseTest, NeverStartedWorkerIsDestroyedWithoutRunning) {
  BodyTrace trace;
  { TestWorker worker(SteppingBody(trace, 0)); }
  EXPECT_FALSE(trace.began);
}

TEST(ThreadBaseTest, DestroyingAWorkerLetsItsBodyFinish) {
  struct Case {
    const char* name;
    DWORD cleanupMs;  // longer than the wait time: slow to stop
    bool suspend;
  };
  const Case cases[] = {
      {"stops at once", 0, false},
      {"slow to stop", 800, false},
      {"suspended", 0, true},
      {"suspended and slow", 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyTrace trace;
    auto worker = std::make_unique<TestWorker>(SteppingBody(trace, c.cleanupMs));
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(Eventually([&] { return trace.steps > 0; }));
    if (c.suspend) {
      worker->Suspend();
      worker->Suspend();
      EXPECT_TRUE(worker->IsSuspended());
    }
    worker.reset();
    // The body was not killed: it saw the request and finished its cleanup
    // before the destructor returned.
    EXPECT_TRUE(trace.sawStop);
    EXPECT_TRUE(trace.cleanedUp);
  }
}

TEST(ThreadBaseTest, SuspendAndResumeFreezeAndThawTheBody) {
  BodyTrace trace;
  TestWorker worker(SteppingBody(trace, 0));
  worker.Suspend();  // before Start: nothing to freeze
  EXPECT_FALSE(worker.IsSuspended());
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(Eventually([&] { return trace.steps > 0; }));
  worker.Suspend();
  // Freezing takes effect asynchronously, and a step under way may still
  // count: wait until the count holds still.
  int frozenAt = trace.steps;
  for (int i = 0; i < 100; ++i) {
    Sleep(20);
    const int now = trace.steps;
    if (now == frozenAt) break;
    frozenAt = now;
  }
  Sleep(100);
  EXPECT_EQ(trace.steps.load(), frozenAt);
  worker.Resume();
  EXPECT_FALSE(worker.IsSuspended());
  EXPECT_TRUE(Eventually([&] { return trace.steps > frozenAt; }));
}

TEST(ThreadBaseTest, StopRequestedBeforeStartIsSeenAtOnce) {
  BodyTrace trace;
  TestWorker worker(SteppingBody(trace, 0));
  worker.RequestStop();
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(Eventually([&] { return trace.cleanedUp.load(); }));
  EXPECT_EQ(trace.steps.load(), 0);
}

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP) {
    ++*reinterpret_cast<int*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return 1;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A worker that reports to its owner's window with SendMessageW while the
// owner waits for it to stop: the owner must handle the report, or neither
// ever goes on.
TEST(ThreadBaseTest, OwnerHandlesSentMessagesWhileItWaits) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VardeloThreadBaseTest";
  RegisterClassW(&wc);
  HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  int handled = 0;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handled));

  std::atomic<bool> reported{false};
  auto worker = std::make_unique<TestWorker>([&](TestWorker& self) {
    WaitForSingleObject(self.StopEvent(), INFINITE);
    reported = SendMessageW(window, WM_APP, 0, 0) == 1;
  });
  ASSERT_TRUE(worker->Start());
  worker.reset();
  EXPECT_TRUE(reported);
  EXPECT_EQ(handled, 1);
  DestroyWindow(window);
}

}  // namespace
