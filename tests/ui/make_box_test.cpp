// The make box, driven through the probe and mouse clicks, with a stand-in for the USB maker's
// make job: the steps it replays and receives, the copy page, the outcomes and the quit questions.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/ui/box_fixture.h"
#include "tests/ui/box_script.h"
#include "ui/make_box.h"

namespace {

// Stands in for the make job. Each case sets the public fields directly. Only the calls that
// change the worker or the box's link to it are written to the log, so every expected call list
// checks their order. The getters are never logged.
class FakeMakeJob : public IMakeJob {
 public:
  bool HasStick() override { return hasStick; }
  bool IsMakeDone() override { return done; }
  bool GetMakeResult() override { return result; }
  int GetMakeState() override { return state; }
  bool HasMakeWorker() override { return held; }
  // Running needs a held worker, so AbandonMake, which clears `held`, also makes this false.
  bool IsMakeRunning() override { return held && running; }
  bool StartMakeThread() override {
    // "start" is logged before the held check, so a refused second start would still show in the
    // call list. That is how the replay test proves the box never asked for one.
    Record(L"start");
    if (held) return false;
    held = running = true;
    return true;
  }
  void SetMakeTarget(HWND target) override {
    // Only logged while a worker is held. In the "no stick" and "already ended" cases nothing
    // starts, so no "target" line appears.
    if (held) Record(target ? L"target box" : L"target none");
  }
  void SetMakeBoxWindow(HWND box) override { Record(box ? L"box set" : L"box cleared"); }
  uint64_t GetQueuedBytes() override { return queued; }
  uint64_t GetMadeBytes() override { return made; }
  void AbandonMake() override {
    Record(L"abandon");
    held = running = false;
  }
  std::wstring FailureReason() override { return reason; }

  std::vector<std::wstring> Calls() const { return log_.Calls(); }

  bool hasStick = true;
  bool done = false;
  bool result = false;
  int state = 0;
  bool held = false;
  bool running = false;
  // Atomic counters behind GetQueuedBytes and GetMadeBytes. The copy test changes `queued` in the
  // middle of its script to move the total the box divides by.
  std::atomic<uint64_t> queued{0};
  std::atomic<uint64_t> made{0};
  std::wstring reason;

 private:
  void Record(const std::wstring& call) { log_.Record(call); }
  CallLog log_;
};

// What page 0 shows of the three steps.
struct StepsSeen {
  // Background images of the two lines and two points between the three steps, in the order they
  // are drawn on page 0.
  std::wstring line1, point2, line2, point3;
  std::wstring label1, label2, label3;  // text colours
  std::wstring gif1, gif2, gif3;        // "" hidden, else the image shown
};

void ExpectSteps(const StepsSeen& seen, const StepsSeen& expected) {
  EXPECT_EQ(seen.line1, expected.line1);
  EXPECT_EQ(seen.point2, expected.point2);
  EXPECT_EQ(seen.line2, expected.line2);
  EXPECT_EQ(seen.point3, expected.point3);
  EXPECT_EQ(seen.label1, expected.label1);
  EXPECT_EQ(seen.label2, expected.label2);
  EXPECT_EQ(seen.label3, expected.label3);
  EXPECT_EQ(seen.gif1, expected.gif1);
  EXPECT_EQ(seen.gif2, expected.gif2);
  EXPECT_EQ(seen.gif3, expected.gif3);
}

StepsSeen ReadSteps(const BoxDriver& d) {
  const WindowState s = d.State();
  auto image = [&](const wchar_t* name) {
    const ControlState* c = s.Find(name);
    return c ? c->bkImage : L"<none>";
  };
  auto colour = [&](const wchar_t* name) {
    const ControlState* c = s.Find(name);
    return c ? c->textColor : L"<none>";
  };
  auto gif = [&](const wchar_t* name) {
    const ControlState* c = s.Find(name);
    // A hidden animation reads as "", so on the copy page all three gifs read "" even though their
    // images are still set.
    return !c ? L"<none>" : c->visible ? c->bkImage : L"";
  };
  // The initialiser order must follow StepsSeen's field order: four images, then three label
  // colours, then three gifs.
  return {image(L"imgLine1"), image(L"imgPoint2"), image(L"imgLine2"), image(L"imgPoint3"),
          colour(L"labFomat"), colour(L"labPartition"), colour(L"labWritePe"),
          gif(L"gif1"), gif(L"gif2"), gif(L"gif3")};
}

const std::wstring kLineGreen = L"skin\\u\\m\\Line-green.png";
const std::wstring kLineGray = L"skin\\u\\m\\Line-gray.png";
const std::wstring kPointGreen = L"skin\\u\\m\\Point-green.png";
const std::wstring kPointGray = L"skin\\u\\m\\Point-gray.png";
const std::wstring kTick = L"skin\\r\\sc\\tick.png";
const std::wstring kCross = L"skin\\r\\sc\\cross.png";
const std::wstring kBusy = L"skin\\u\\m\\loading.gif";
// Colours are compared as the probe's text form of the label colour, not as numbers.
const std::wstring kGreen = L"0017AD65";
const std::wstring kPlain = L"FF64676A";

class MakeBoxTest : public BoxFixture<> {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    // ASSERT inside SetUp stops the test before any box is run over a missing owner.
    ASSERT_NE(owner.Create(nullptr, L"制作框测试", WS_POPUP | WS_VISIBLE, 0, 100, 80, 700, 460), nullptr);
  }
  void TearDown() override {
    // Destroyed only if Create succeeded, so a failed SetUp does not pass a null handle.
    if (owner.GetHWND()) DestroyWindow(owner.GetHWND());
    BoxFixture::TearDown();
  }
  // Runs a make box over the job; true in `result` when the box's result flag was set.
  UINT Run(FakeMakeJob& job, const std::function<void(BoxDriver&)>& script) {
    // The box lives only for this call. Its result flag is read after the modal loop returns and
    // before the box is destroyed at the end of the scope.
    CMakeBox box(&job);
    const UINT modal = RunBoxWithScript(owner, box, script);
    result = box.GetResult();
    return modal;
  }

  BoxOwnerWnd owner;
  bool result = false;
};

// Each state is replayed onto a box opened over a worker that is already running. For example,
// state 1 turns the first line and label green, ticks the first gif and shows the busy animation
// on the second. State 4 switches to the copy page instead.
TEST_F(MakeBoxTest, OpenedDuringAMakeItTakesTheWorkerOverAndReplaysTheStepsSeen) {
  struct Case {
    int state;
    StepsSeen steps;
    int page;
    const wchar_t* title;
  };
  const Case cases[] = {
      {0, {kLineGray, kPointGray, kLineGray, kPointGray, kPlain, kPlain, kPlain, kBusy, L"", L""},
       CMakeBox::kPageSteps, L"正在制作中，请稍候"},
      {1, {kLineGreen, kPointGray, kLineGray, kPointGray, kGreen, kPlain, kPlain, kTick, kBusy, L""},
       CMakeBox::kPageSteps, L"正在制作中，请稍候"},
      {2, {kLineGreen, kPointGreen, kLineGreen, kPointGray, kGreen, kGreen, kPlain, kTick, kTick, kBusy},
       CMakeBox::kPageSteps, L"正在制作中，请稍候"},
      {3, {kLineGreen, kPointGreen, kLineGreen, kPointGreen, kGreen, kGreen, kGreen, kTick, kTick, kTick},
       CMakeBox::kPageSteps, L"正在制作中，请稍候"},
      // The copy page shows; the steps' page, with its animations, is hidden behind it.
      {4, {kLineGreen, kPointGreen, kLineGreen, kPointGreen, kGreen, kGreen, kGreen, L"", L"", L""},
       CMakeBox::kPageCopy, L"拷贝镜像"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    FakeMakeJob job;
    job.state = c.state;
    // With `held` set, the expected log has no "start", so the box must reuse this worker rather
    // than begin a make.
    job.held = job.running = true;  // the download box started the worker
    StepsSeen seen;
    int page = -1;
    std::wstring title;
    Run(job, [&](BoxDriver& d) {
      seen = ReadSteps(d);
      page = d.Page();
      title = d.Title();
    });
    ExpectSteps(seen, c.steps);
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(title, c.title);
    // No second worker; the running one reports to the box; closing without the question still
    // stops it.
    EXPECT_EQ(job.Calls(), std::vector<std::wstring>({L"box set", L"target box", L"abandon", L"box cleared"}));
  }
}

// Failure messages carry wParam 0. The failed step shows a cross, and the next step keeps its busy
// animation. A success message for a later step alone, as in the first case, turns every earlier
// step green as well.
TEST_F(MakeBoxTest, StepMessagesFillEarlierStepsAndShowAFailedStepsCross) {
  struct Case {
    const char* name;
    std::vector<std::pair<UINT, WPARAM>> messages;
    StepsSeen steps;
  };
  const Case cases[] = {
      {"a lone boot-files message",
       {{WM_UMAKE_PE_WRITTEN, 1}},
       {kLineGreen, kPointGreen, kLineGreen, kPointGreen, kGreen, kGreen, kGreen, kTick, kTick, kTick}},
      {"the wipe failed",
       {{WM_UMAKE_FORMATTED, 0}},
       {kLineGreen, kPointGray, kLineGray, kPointGray, kGreen, kPlain, kPlain, kCross, kBusy, L""}},
      {"partitioning failed after a wipe",
       {{WM_UMAKE_FORMATTED, 1}, {WM_UMAKE_PARTITIONED, 0}},
       {kLineGreen, kPointGreen, kLineGreen, kPointGray, kGreen, kGreen, kPlain, kTick, kCross, kBusy}},
      {"the boot files failed",
       {{WM_UMAKE_FORMATTED, 1}, {WM_UMAKE_PARTITIONED, 1}, {WM_UMAKE_PE_WRITTEN, 0}},
       {kLineGreen, kPointGreen, kLineGreen, kPointGreen, kGreen, kGreen, kGreen, kTick, kTick, kCross}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMakeJob job;
    StepsSeen seen;
    std::wstring outcome;
    Run(job, [&](BoxDriver& d) {
      // Posted in order, so each case's steps arrive as a running make would send them, before the
      // snapshot is read.
      for (const auto& m : c.messages) d.Post(m.first, m.second);
      seen = ReadSteps(d);
      // The closing result message is a failure in every case, so each case also checks the
      // failure text and a cleared result flag.
      d.Send(WM_UMAKE_RESULT, 0);
      outcome = d.Control(L"labText1").text;
    });
    ExpectSteps(seen, c.steps);
    EXPECT_EQ(outcome, L"制作失败");
    EXPECT_FALSE(result);
    // Nothing ran yet: the box started the make itself.
    EXPECT_EQ(job.Calls(), std::vector<std::wstring>({L"box set", L"start", L"target box", L"abandon", L"box cleared"}));
  }
}

TEST_F(MakeBoxTest, TheOutcomeOfTheMake) {
  struct Case {
    const char* name;
    bool hasStick, done, doneResult;
    // WPARAM is unsigned, so the "none" marker is -1 cast to WPARAM and compared the same way
    // below.
    WPARAM message;  // WM_UMAKE_RESULT's wParam, or -1 for none
    const wchar_t* text;
    const wchar_t* icon;
    bool result;
    std::vector<std::wstring> calls;
  };
  const Case cases[] = {
      {"made", true, false, false, 1, L"制作完成", L"skin\\u\\m\\icon-tic.png", true,
       {L"box set", L"start", L"target box", L"abandon", L"box cleared"}},
      {"failed", true, false, false, 0, L"制作失败", L"skin\\u\\m\\icon-cro.png", false,
       {L"box set", L"start", L"target box", L"abandon", L"box cleared"}},
      // No stick chosen: nothing starts.
      {"no stick", false, false, false, static_cast<WPARAM>(-1), L"没找到U盘", L"skin\\u\\m\\icon-cro.png", true,
       {L"box set", L"box cleared"}},
      // A make that ended before the box opened shows its outcome; no new worker.
      {"ended well", true, true, true, static_cast<WPARAM>(-1), L"制作完成", L"skin\\u\\m\\icon-tic.png", true,
       {L"box set", L"box cleared"}},
      {"ended badly", true, true, false, static_cast<WPARAM>(-1), L"制作失败", L"skin\\u\\m\\icon-cro.png", false,
       {L"box set", L"box cleared"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMakeJob job;
    job.hasStick = c.hasStick;
    job.done = c.done;
    job.result = c.doneResult;
    // Why the job refused; shown under a failed make only.
    job.reason = L"无法确认哪个磁盘是所选U盘";
    int page = -1;
    std::wstring title, text, icon, reason;
    bool closed = false;
    Run(job, [&](BoxDriver& d) {
      // With no message sent, the page shown comes only from what the box found when it opened: no
      // stick, or a make that had already ended.
      if (c.message != static_cast<WPARAM>(-1)) d.Send(WM_UMAKE_RESULT, c.message);
      page = d.Page();
      title = d.Title();
      text = d.Control(L"labText1").text;
      icon = d.Control(L"imgIcon1").bkImage;
      reason = d.Control(L"labReason").text;
      // The outcome closes without a question.
      d.CloseByTitleBar();
      closed = d.WaitForClosed();
    });
    EXPECT_EQ(page, CMakeBox::kPageResult);
    EXPECT_EQ(title, L"提示");
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(icon, c.icon);
    // For example, "failed" has a stick and a false result, so the reason shows. "no stick" has no
    // stick, so the label must be empty even though the job has a reason.
    EXPECT_EQ(reason, c.hasStick && !c.result ? job.reason : L"");
    EXPECT_TRUE(closed);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(job.Calls(), c.calls);
  }
}

// The totals are counted in units of 4096 bytes. A 10-unit start against 100 queued gives a bar of
// 10. Progress 50 gives 50.00%. After the total grows to 200, progress 150 gives 75.00%. A total
// of 0 gives 0.00%, and 130 against 100 is held at 100.00%.
TEST_F(MakeBoxTest, TheCopyPageFollowsTheWorkersTotalAndStaysWithinAHundred) {
  FakeMakeJob job;
  job.held = job.running = true;
  job.state = 3;
  job.queued = 100 * 4096;
  job.made = 10 * 4096;
  struct Seen {
    std::wstring title, file, percent, progress;
    int page;
  };
  std::vector<Seen> seen;
  auto look = [&](const BoxDriver& d) {
    seen.push_back({d.Title(), d.Control(L"labCopyFile").text, d.Control(L"labCopyPer").text,
                    d.Control(L"pgsCopy").value, d.Page()});
  };
  Run(job, [&](BoxDriver& d) {
    d.Send(WM_UMAKE_COPY_BEGIN, 7);  // the total comes from the worker, not from the message
    // The file name is passed as a pointer in wParam, so the array must stay alive in this scope
    // while the box reads it.
    wchar_t name[] = L"E:\\win10.gho";
    d.Send(WM_UMAKE_COPY_FILE, reinterpret_cast<WPARAM>(name));
    look(d);                               // 0: the copy begun, a tenth already copied
    d.Send(WM_UMAKE_COPY_PROGRESS, 50);
    look(d);                               // 1: half
    d.Send(WM_UMAKE_COPY_PROGRESS, 60);
    look(d);                               // 2: the bar moves, the percent waits its 500 ms
    job.queued = 200 * 4096;               // a second file queued later
    // Waiting longer than the 500 ms noted above lets the next progress message refresh the
    // percent text, not only the bar.
    Sleep(600);
    d.Send(WM_UMAKE_COPY_PROGRESS, 150);
    look(d);                               // 3: against the new total
    job.queued = 0;                        // a total of 0 (nothing known of the sizes)
    Sleep(600);
    d.Send(WM_UMAKE_COPY_PROGRESS, 20);
    look(d);                               // 4
    job.queued = 100 * 4096;
    Sleep(600);
    d.Send(WM_UMAKE_COPY_PROGRESS, 130);   // more than the total: never above 100
    look(d);                               // 5
  });
  // Checked with ASSERT before indexing, so a script that stopped early cannot lead to reads past
  // the end of `seen`.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].title, L"拷贝镜像");
  EXPECT_EQ(seen[0].page, CMakeBox::kPageCopy);
  EXPECT_EQ(seen[0].file, L"E:\\win10.gho");
  EXPECT_EQ(seen[0].progress, L"10");
  EXPECT_EQ(seen[1].percent, L"50.00%");
  EXPECT_EQ(seen[1].progress, L"50");
  EXPECT_EQ(seen[2].percent, L"50.00%");
  EXPECT_EQ(seen[2].progress, L"60");
  EXPECT_EQ(seen[3].percent, L"75.00%");
  EXPECT_EQ(seen[4].percent, L"0.00%");
  EXPECT_EQ(seen[5].percent, L"100.00%");
}

// A title-bar close while working shows a question that depends on the state. State 1 asks about
// harming the stick and returns to the steps page. State 4 asks about the copy and returns to the
// copy page.
TEST_F(MakeBoxTest, BothQuitQuestionsGoBackOrStopTheMake) {
  struct Case {
    const char* name;
    int state;
    const wchar_t* question;
    int backTo;
    const wchar_t* backTitle;
  };
  const Case cases[] = {
      {"making", 1, L"此时退出可能会损坏U盘，您确定退出？", CMakeBox::kPageSteps, L"正在制作中，请稍候"},
      {"copying", 4, L"正在拷贝镜像，您确定退出？", CMakeBox::kPageCopy, L"拷贝镜像"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMakeJob job;
    job.held = job.running = true;
    job.state = c.state;
    std::vector<std::wstring> callsAfterCancel;
    bool closed = false;
    Run(job, [&](BoxDriver& d) {
      // ASSERT failures inside the script return only from the lambda. The checks after Run still
      // run and report the state left behind.
      ASSERT_TRUE(d.CloseByTitleBar());
      EXPECT_EQ(d.Page(), CMakeBox::kPageQuit);
      EXPECT_EQ(d.Title(), L"提示");
      EXPECT_EQ(d.Control(L"reText").text, c.question);
      ASSERT_TRUE(d.Click(L"btnCencal"));
      EXPECT_EQ(d.Page(), c.backTo);
      EXPECT_EQ(d.Title(), c.backTitle);
      callsAfterCancel = job.Calls();
      ASSERT_TRUE(d.CloseByTitleBar());
      ASSERT_TRUE(d.Click(L"btnOk"));
      closed = d.WaitForClosed();
    });
    EXPECT_TRUE(closed);
    // Cancelling the question must not touch the worker. Only the later OK adds "abandon" and
    // clears the box link.
    EXPECT_EQ(callsAfterCancel, std::vector<std::wstring>({L"box set", L"target box"}));
    EXPECT_EQ(job.Calls(), std::vector<std::wstring>({L"box set", L"target box", L"abandon", L"box cleared"}));
  }
}

}  // namespace
