#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/aes.h"
#include "core/global_param.h"
#include "core/text.h"
#include "stats/points.h"
#include "stats/sender.h"
#include "tests/stats/stats_server.h"
#include "tests/stats/switches.h"
#include "tests/support/http_library.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Ansi(const wchar_t* text) { return WideToAnsi(text); }

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Sender : public PointSwitchesTest {
 protected:
  // Queues the stop marker and waits for the sender to finish.
  static void Finish(CFixedPoint& sender) { ASSERT_TRUE(sender.Finish(60000)); }

  statsserver::Session session_;
};

// A, the stop marker and B queued before the sender wakes: both points go
// out in that one pass, then the thread ends with done set.
TEST_F(Sender, SendsPointsQueuedBehindTheStopMarker) {
  CFixedPoint sender(session_.Url());
  sender.AddPoint(new FixedSelModule(1));
  sender.AddPoint(CFixedPoint::StopMarker());
  sender.AddPoint(new FixedSelModule(2));
  SetEvent(sender.WakeEvent());
  sender.Start();
  ASSERT_EQ(WaitForSingleObject(sender.DoneEvent(), 60000), WAIT_OBJECT_0);
  const statsserver::Recorded r = session_.Read();
  ASSERT_EQ(r.reports.size(), 2u);
  EXPECT_EQ(r.reports[0].Value("module"), "1");
  EXPECT_EQ(r.reports[1].Value("module"), "2");
}

// A null entry carries nothing and does not end the pass.
TEST_F(Sender, SkipsANullEntry) {
  CFixedPoint sender(session_.Url());
  sender.Start();
  sender.AddPoint(new FixedSelModule(1));
  sender.AddPoint(nullptr);
  sender.AddPoint(new FixedSelModule(2));
  SetEvent(sender.WakeEvent());
  const statsserver::Recorded r = session_.WaitForReports(2, 20000);
  ASSERT_EQ(r.reports.size(), 2u);
  EXPECT_EQ(r.reports[1].Value("module"), "2");
  Finish(sender);
}

// Many threads report at once while the sender runs, with no stop marker to
// flush the queue: every point arrives exactly once, each thread's in order.
TEST_F(Sender, DeliversEveryPointFromManyThreadsWithoutAStopMarker) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 20;
  CFixedPoint sender(session_.Url());
  sender.Start();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&sender, t] {
      for (int i = 0; i < kPerThread; ++i) {
        sender.AddPoint(new FixedSelModule(t * 1000 + i));
        SetEvent(sender.WakeEvent());
        if (i % 4 == 0) Sleep(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const statsserver::Recorded r = session_.WaitForReports(kThreads * kPerThread, 120000);
  ASSERT_EQ(r.reports.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (const statsserver::Report& report : r.reports) {
    const int module = std::stoi(report.Value("module"));
    const int t = module / 1000;
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(module % 1000, next[t]) << "thread " << t;
    next[t] = module % 1000 + 1;
  }
  EXPECT_EQ(r.attempts, kThreads * kPerThread);
  Finish(sender);
}

// A point that counts its deletion: the sender deletes every point it took.
class CountedPoint : public FixedPointBase {
 public:
  explicit CountedPoint(std::atomic<int>* deleted) : FixedPointBase(3), deleted_(deleted) {}
  ~CountedPoint() override { ++*deleted_; }
  std::string GetName() const override { return "counted"; }

 private:
  std::atomic<int>* deleted_;
};

// Producers that queue a point at the moment the sender finds its queue
// empty must still wake it: round after round, every point is taken without
// any later point or stop marker to push it along.
TEST_F(Sender, NoPointIsStrandedWhenItArrivesAsTheQueueRunsEmpty) {
  g_bPointSend = false;  // every point is taken, logged and deleted, nothing posted
  std::ostream quiet(nullptr);
  std::atomic<int> deleted{0};
  CFixedPoint sender(statsserver::ReportUrl(statsserver::ClosedHost()), quiet);
  sender.Start();

  constexpr int kThreads = 4;
  constexpr int kRounds = 1500;
  std::atomic<int> round{-1};
  std::atomic<bool> quit{false};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&] {
      for (int r = 0; r < kRounds && !quit; ++r) {
        while (round < r && !quit) std::this_thread::yield();
        if (quit) break;
        sender.AddPoint(new CountedPoint(&deleted));
        SetEvent(sender.WakeEvent());
      }
    });
  }
  int stranded = -1;
  for (int r = 0; r < kRounds && stranded < 0; ++r) {
    round = r;
    const DWORD start = GetTickCount();
    while (deleted < (r + 1) * kThreads) {
      if (GetTickCount() - start > 3000) {
        stranded = r;
        break;
      }
      std::this_thread::yield();
    }
  }
  quit = true;
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(stranded, -1) << "points left in the queue after round " << stranded;
  Finish(sender);
}

// What is still queued when a sender goes away is deleted unsent, whether
// the sender never ran or is stopped in the middle of a hanging post.
TEST_F(Sender, DeletesWhatIsStillQueuedWhenDestroyed) {
  std::atomic<int> deleted{0};
  {
    CFixedPoint idle(session_.Url());
    idle.AddPoint(new CountedPoint(&deleted));
    idle.AddPoint(nullptr);
    idle.AddPoint(CFixedPoint::StopMarker());
    idle.AddPoint(new CountedPoint(&deleted));
  }
  EXPECT_EQ(deleted, 2);

  ASSERT_TRUE(session_.Fail("hang"));
  {
    CFixedPoint busy(session_.Url());
    busy.Start();
    for (int i = 0; i < 3; ++i) busy.AddPoint(new CountedPoint(&deleted));
    SetEvent(busy.WakeEvent());
    while (session_.Read().attempts < 1) Sleep(20);
  }
  EXPECT_EQ(deleted, 5);
  session_.Fail("none");
}

// Sending switched off: nothing is posted; each point shows its debug view
// and the "not sending" line even without printing switched on.
TEST_F(Sender, WithSendingOffLogsEachPointAndPostsNothing) {
  g_bPointSend = false;
  std::ostringstream log;
  {
    CFixedPoint sender(session_.Url(), log);
    sender.AddPoint(new FixedClose(1));
    sender.AddPoint(new FixedOpen());
    sender.Start();
    Finish(sender);
  }
  EXPECT_EQ(session_.Read().attempts, 0);
  const std::string text = log.str();
  EXPECT_EQ(Count(text, Ansi(L"*- 不发送打点数据！！！") + "\n"), 2u);
  EXPECT_EQ(Count(text, "*- step="), 2u);
  EXPECT_THAT(text, HasSubstr("*- close=1\n"));
  EXPECT_THAT(text, Not(HasSubstr(Ansi(L"打点:"))));
  EXPECT_THAT(text, Not(HasSubstr(std::string(50, '-'))));
}

// Without a network no POST is tried; the log shows the caption line, the
// debug view, the reason and the closing line.
TEST_F(Sender, WithoutNetworkDropsThePoint) {
  g_bPointPrint = true;
  std::ostringstream log;
  {
    CFixedPoint sender(statsserver::ReportUrl(statsserver::ClosedHost()), log);
    sender.AddPoint(new FixedService());
    sender.Start();
    Finish(sender);
  }
  const std::string text = log.str();
  EXPECT_THAT(text, HasSubstr("--------------   " + Ansi(L"打点:点击客服") + "   -------------\n"));
  EXPECT_THAT(text, HasSubstr("*- step=2\n\n" + Ansi(L"*- 没有网络，不发送打点数据！！！") + "\n" +
                              std::string(50, '-') + "\n\n"));
}

// A server that fails gets exactly three POSTs, one after the other; the
// point is given up and never sent again.
TEST_F(Sender, GivesUpAPointAfterThreeFailedTries) {
  for (const char* mode : {"500", "refuse"}) {
    SCOPED_TRACE(mode);
    session_.Clear();
    g_bPointPrint = true;
    std::ostringstream log;
    {
      CFixedPoint sender(session_.Url(), log);
      sender.Start();
      ASSERT_TRUE(session_.Fail(std::string(mode) + " 3"));
      sender.AddPoint(new FixedSelModule(7));
      SetEvent(sender.WakeEvent());
      // The failure is used up: the next point goes through, the first is
      // not tried again.
      sender.AddPoint(new FixedSelModule(8));
      SetEvent(sender.WakeEvent());
      Finish(sender);
    }
    const statsserver::Recorded r = session_.Read();
    EXPECT_EQ(r.attempts, 4);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].Value("module"), "8");
    EXPECT_EQ(Count(log.str(), Ansi(L"*- 3次打点失败，放弃这个点！！！") + "\n"), 1u);
  }
}

TEST_F(Sender, SucceedsAtTheSecondTryWithTwoPosts) {
  ASSERT_TRUE(session_.Fail("500 1"));
  CFixedPoint sender(session_.Url());
  sender.AddPoint(new FixedOpen());
  sender.Start();
  Finish(sender);
  const statsserver::Recorded r = session_.Read();
  EXPECT_EQ(r.attempts, 2);
  EXPECT_EQ(r.reports.size(), 1u);
}

// The direct send on the caller's thread and its answer.
TEST_F(Sender, SendPointAnswersWhetherThePointWentOut) {
  CFixedPoint sender(session_.Url());
  EXPECT_TRUE(sender.SendPoint(new FixedDldInstllEnd(L"win7 64", true)));
  EXPECT_FALSE(sender.SendPoint(nullptr));
  ASSERT_TRUE(session_.Fail("500 3"));
  EXPECT_FALSE(sender.SendPoint(new FixedOpen()));
  g_bPointSend = false;
  EXPECT_TRUE(sender.SendPoint(new FixedOpen()));
  g_bPointSend = true;
  CFixedPoint offline(statsserver::ReportUrl(statsserver::ClosedHost()));
  EXPECT_FALSE(offline.SendPoint(new FixedOpen()));

  const statsserver::Recorded r = session_.Read();
  EXPECT_EQ(r.attempts, 4);
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].Value("install_succed"), "1");
}

TEST_F(Sender, SendPointLeavesOutTheClosingLineAfterAFailure) {
  g_bPointPrint = true;
  std::ostringstream log;
  CFixedPoint offline(statsserver::ReportUrl(statsserver::ClosedHost()), log);
  EXPECT_FALSE(offline.SendPoint(new FixedOpen()));
  EXPECT_THAT(log.str(), Not(HasSubstr(std::string(50, '-'))));
  CFixedPoint online(session_.Url(), log);
  EXPECT_TRUE(online.SendPoint(new FixedOpen()));
  EXPECT_THAT(log.str(), HasSubstr(std::string(50, '-') + "\n\n"));
}

TEST(SenderPrint, ShowsEveryPairDecryptedInBodyOrder) {
  FixedClose point(1);
  const std::string view = CFixedPoint::FormatForPrint(point.GetParam());
  std::vector<std::string> lines;
  std::istringstream in(view);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "*- mac=" + WideToAnsi(param->m_sMachineId));
  EXPECT_EQ(lines[1].rfind("*- sole=", 0), 0u);
  EXPECT_EQ(lines[2], "*- channel=" + WideToAnsi(param->m_sChannel));
  EXPECT_EQ(lines[3], "*- version=2.3.4.5");
  EXPECT_EQ(lines[4], "*- step=1");
  EXPECT_EQ(lines[5], "*- close=1");
  EXPECT_EQ(CFixedPoint::FormatForPrint("novalue&&x=" + EncryptAesText(AnsiToUtf8(Ansi(L"中文")), ReportKey())),
            "*- x=" + Ansi(L"中文") + "\n");
}

// The process's sender posts to the statistics host of the settings.
class SenderInstance : public PointSwitchesTest {
 protected:
  void SetUp() override {
    PointSwitchesTest::SetUp();
    param_ = CGlobalParam::GetInstance();
    param_->m_sStatsHost = AnsiToWide(session_.Host());
  }
  void TearDown() override {
    CFixedPoint::StopAtProgramEnd();
    CFixedPoint::ReleaseInstance();
    param_->m_sStatsHost.clear();
    param_->m_sServicePage.clear();
    PointSwitchesTest::TearDown();
  }

  std::shared_ptr<CGlobalParam> param_;
  statsserver::Session session_;
};

TEST_F(SenderInstance, CustomerServiceIsReportedAndItsPageOpened) {
  param_->m_sServicePage = L"https://kefu.example.com/chat?from=app";
  std::vector<std::wstring> opened;
  OpenCustomerService([&opened](const std::wstring& page) { opened.push_back(page); });
  EXPECT_THAT(opened, ElementsAre(L"https://kefu.example.com/chat?from=app"));

  // Without a page in the settings the click is still reported.
  param_->m_sServicePage.clear();
  OpenCustomerService([&opened](const std::wstring& page) { opened.push_back(page); });
  EXPECT_EQ(opened.size(), 1u);

  const statsserver::Recorded r = session_.WaitForReports(2, 20000);
  ASSERT_EQ(r.reports.size(), 2u);
  EXPECT_EQ(r.reports[0].Keys(), (std::vector<std::string>{"mac", "sole", "channel", "version", "step"}));
  EXPECT_EQ(r.reports[0].Value("step"), "2");
}

// Program end while the server does not answer: the sender gets the program
// end's 10 s, then it is ended, which cuts the hanging post short instead of
// waiting for all its tries (three of 10 s for each point); done is set.
TEST_F(SenderInstance, ProgramEndWhileTheServerHangsEndsWithinTheWait) {
  ASSERT_TRUE(session_.Fail("hang"));
  std::shared_ptr<CFixedPoint> sender = CFixedPoint::GetInstance();
  sender->AddPoint(new FixedOpen());
  sender->AddPoint(new FixedClose(2));
  SetEvent(sender->WakeEvent());
  HANDLE done = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), sender->DoneEvent(), GetCurrentProcess(), &done, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  sender.reset();
  while (session_.Read().attempts < 1) Sleep(20);

  const DWORD start = GetTickCount();
  CFixedPoint::StopAtProgramEnd();
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 9000u);
  EXPECT_LT(elapsed, 15000u);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  CloseHandle(done);
  session_.Fail("none");
  // The first try ran into its 10 s limit during the wait at most once.
  EXPECT_LE(session_.Read().attempts, 2);
}

// Program end while the sender is inside its network test, which nothing can
// interrupt (here a host that never takes the connection; on Windows about
// 21 s for a host that drops packets): the end still waits no longer than its
// 10 s in all. The sender is left to the process's end, never killed; what is
// still queued is dropped, and neither the release nor a new sender waits for
// it.
TEST_F(SenderInstance, ProgramEndWhileTheNetworkTestHangsWaitsNoLongerThanItsLimit) {
  const std::string port = testserver::Get("/__test/http/blackhole").body;
  ASSERT_FALSE(port.empty());
  param_->m_sStatsHost = L"127.0.0.1:" + AnsiToWide(port);
  std::atomic<int> deleted{0};
  std::shared_ptr<CFixedPoint> sender = CFixedPoint::GetInstance();
  sender->AddPoint(new CountedPoint(&deleted));  // taken into the network test
  SetEvent(sender->WakeEvent());
  Sleep(500);
  sender->AddPoint(new CountedPoint(&deleted));  // still queued at the end
  SetEvent(sender->WakeEvent());
  HANDLE done = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), sender->DoneEvent(), GetCurrentProcess(), &done, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  sender.reset();

  const DWORD start = GetTickCount();
  CFixedPoint::StopAtProgramEnd();
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 8000u);  // the queue had its time
  EXPECT_LE(elapsed, 10300u);
  EXPECT_NE(WaitForSingleObject(done, 0), WAIT_OBJECT_0);  // still in the test
  EXPECT_EQ(deleted, 1);

  const DWORD releaseStart = GetTickCount();
  CFixedPoint::ReleaseInstance();
  EXPECT_LT(GetTickCount() - releaseStart, 2000u);  // not the network test's time
  param_->m_sStatsHost = AnsiToWide(session_.Host());
  std::shared_ptr<CFixedPoint> next = CFixedPoint::GetInstance();
  next->AddPoint(new FixedOpen());
  SetEvent(next->WakeEvent());
  EXPECT_EQ(session_.WaitForReports(1, 20000).reports.size(), 1u);
  CloseHandle(done);
}

// After the end's stop nothing is sent any more, also for a point queued
// late: the stopped sender stays the process's sender until it is released.
TEST_F(SenderInstance, APointQueuedAfterTheEndStartsNoNewSender) {
  std::shared_ptr<CFixedPoint> sender = CFixedPoint::GetInstance();
  sender->AddPoint(new FixedOpen());
  SetEvent(sender->WakeEvent());
  CFixedPoint::StopAtProgramEnd();
  ASSERT_EQ(session_.WaitForReports(1, 20000).reports.size(), 1u);

  std::shared_ptr<CFixedPoint> late = CFixedPoint::GetInstance();
  EXPECT_EQ(late, sender);
  EXPECT_FALSE(late->IsRunning());
  late->AddPoint(new FixedClose(1));  // freed unsent with the sender
  SetEvent(late->WakeEvent());

  late.reset();
  sender.reset();
  CFixedPoint::ReleaseInstance();
  EXPECT_NE(CFixedPoint::GetInstance(), nullptr);  // a new run of the program would start afresh
}

}  // namespace
