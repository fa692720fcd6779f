// The format box in its three uses, driven through the probe and mouse clicks, with a stand-in for
// the USB maker's format job; its statistics reach the test's own session of the test server.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/global_param.h"
#include "tests/stats/stats_server.h"
#include "tests/support/fake_machine.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/box_fixture.h"
#include "tests/ui/box_script.h"
#include "ui/format_msg_box.h"
#include "usbmaker/format_thread.h"
#include "usbmaker/stick_tools.h"

namespace {

// Records what the box asked, on the UI thread.
class RecordingFormatJob : public IFormatJob {
 public:
  bool StartFormat(bool format, bool ntfs, HWND) override {
    Record(L"start " + std::to_wstring(format) + L"," + std::to_wstring(ntfs));
    held = refuse ? held : true;
    return !refuse;
  }
  bool HasFormatWorker() override { return held; }
  void StopFormat() override {
    Record(L"stop");
    held = false;
  }
  std::wstring FailureReason() override { return reason; }

  // The calls so far; any thread.
  std::vector<std::wstring> Calls() const { return log_.Calls(); }
  void Reset() {
    log_.Clear();
    held = refuse = false;
  }

  bool held = false;
  bool refuse = false;
  std::wstring reason;

 private:
  void Record(const std::wstring& call) { log_.Record(call); }
  CallLog log_;
};

// The box's three uses.
struct Use {
  const wchar_t* name;
  bool format, ntfs, jobMode;
  const wchar_t* title;
  const char* step;  // the statistics step of the question's answer ("" for the warning)
  const char* key;
  const char* endStep;
  const char* endKey;
};
const Use kWarning = {L"warning", false, false, false, L"", "", "", "", ""};
const Use kInit = {L"initialise", true, false, true, L"询问", "2001", "u_initialization", "2002",
                   "u_initialization_succed"};
const Use kNtfs = {L"NTFS", false, true, true, L"询问", "2101", "u_ntfs", "2102", "u_ntfs_succed"};

class FormatBoxTest : public BoxFixture<> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testserver::Address().empty()) << "the test server is not up";
    BoxFixture::SetUp();
    // Before anything reports: the sender is made on first use with this host.
    const std::string host = stats.Host();
    CGlobalParam::GetInstance()->m_sStatsHost.assign(host.begin(), host.end());
    ASSERT_NE(owner.Create(nullptr, L"格式框测试", WS_POPUP | WS_VISIBLE, 0, 100, 80, 700, 460), nullptr);
  }
  void TearDown() override {
    if (owner.GetHWND()) DestroyWindow(owner.GetHWND());
    BoxFixture::TearDown();
  }

  // The statistics reported since the last call, as "step key=value", once `count` are there.
  std::vector<std::string> NewEvents(size_t count) {
    const statsserver::Recorded r = stats.WaitForReports(seen_ + count, count ? 30000 : 300);
    std::vector<std::string> events;
    for (size_t i = seen_; i < r.reports.size(); ++i) {
      const statsserver::Report& rep = r.reports[i];
      const std::string step = rep.Value("step");
      for (const char* key : {"u_initialization", "u_initialization_succed", "u_ntfs", "u_ntfs_succed"})
        if (rep.Value(key) != "<missing>") events.push_back(step + " " + key + "=" + rep.Value(key));
    }
    seen_ = r.reports.size();
    return events;
  }
  static std::string Event(const char* step, const char* key, bool value) {
    return std::string(step) + " " + key + "=" + (value ? "1" : "0");
  }

  // Runs a box of that use with `text`; the script drives it.
  UINT Run(const Use& use, CFormatMsgBox*& box, const std::function<void(BoxDriver&)>& script,
           const std::wstring& text = L"本次操作将会永久删除 E:(hd1) KINGSTON 盘上的所有数据，且不能恢复，您是否继续执行该操作?") {
    CFormatMsgBox shown(&job, text, use.title);
    shown.SetFlags(use.format, use.ntfs, use.jobMode);
    box = &shown;
    const UINT result = RunBoxWithScript(owner, shown, script);
    lastResult = shown.GetResult();
    lastFailed = shown.GetFailedSteps();
    box = nullptr;
    return result;
  }

  statsserver::Session stats;
  BoxOwnerWnd owner;
  RecordingFormatJob job;
  bool lastResult = false;
  LPARAM lastFailed = -1;

 private:
  size_t seen_ = 0;
};

TEST_F(FormatBoxTest, EachUseAnswersItsQuestionWithItsEvents) {
  struct Case {
    const Use* use;
    const wchar_t* control;  // "closebtn": the title-bar close
    bool staysOpen;          // on the progress page
    bool result;
    std::vector<std::wstring> calls;  // the box gone: no tool is ended that its job did not start
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {&kWarning, L"btn1", false, true, {}, {}},
      {&kWarning, L"btn2", false, false, {}, {}},
      {&kWarning, L"closebtn", false, false, {}, {}},
      {&kInit, L"btn1", true, false, {L"start 1,0"}, {Event("2001", "u_initialization", true)}},
      {&kInit, L"btn2", false, false, {}, {Event("2001", "u_initialization", false)}},
      {&kInit, L"closebtn", false, false, {}, {Event("2001", "u_initialization", false)}},
      {&kNtfs, L"btn1", true, false, {L"start 0,1"}, {Event("2101", "u_ntfs", true)}},
      {&kNtfs, L"btn2", false, false, {}, {Event("2101", "u_ntfs", false)}},
      {&kNtfs, L"closebtn", false, false, {}, {Event("2101", "u_ntfs", false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.use->name) + L" " + c.control);
    job.Reset();
    CFormatMsgBox* box = nullptr;
    bool open = false;
    int page = -1;
    std::wstring title, text;
    Run(*c.use, box, [&](BoxDriver& d) {
      text = d.Control(L"reText").text;
      EXPECT_EQ(d.Page(), CFormatMsgBox::kPageQuestion);
      EXPECT_EQ(d.Title(), *c.use->title ? c.use->title : L"提示");
      EXPECT_TRUE(d.Click(c.control));
      open = d.IsOpen();
      if (open) {
        page = d.Page();
        title = d.Title();
      }
    });
    EXPECT_EQ(text, L"本次操作将会永久删除 E:(hd1) KINGSTON 盘上的所有数据，且不能恢复，您是否继续执行该操作?");
    EXPECT_EQ(open, c.staysOpen);
    if (c.staysOpen) {
      EXPECT_EQ(page, CFormatMsgBox::kPageProgress);
      EXPECT_EQ(title, c.use->ntfs ? L"正在格式转化，请稍候" : L"正在初始化，请稍候");
    }
    EXPECT_EQ(lastResult, c.result);
    EXPECT_EQ(job.Calls(), c.calls);
    EXPECT_EQ(NewEvents(c.events.size()), c.events);
  }
}

TEST_F(FormatBoxTest, TheResultPageNeedsTheWorkersSuccessAndItsOwnStepClear) {
  struct Case {
    const Use* use;
    WPARAM ok;
    LPARAM failed;
    bool shownDone;
  };
  const Case cases[] = {
      {&kInit, 1, 0, true},
      {&kInit, 0, 1, false},
      {&kInit, 0, 0, false},  // no stick: the job did nothing, which is no success
      {&kNtfs, 1, 0, true},
      {&kNtfs, 0, 2, false},
      {&kNtfs, 1, 2, false},  // the conversion's bit decides even when the overall result says 1
      {&kNtfs, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.use->name) + L" " + std::to_wstring(c.ok) + L"," + std::to_wstring(c.failed));
    job.Reset();
    // Why the job refused; shown under a failure only.
    job.reason = L"无法确认哪个磁盘是所选U盘";
    CFormatMsgBox* box = nullptr;
    ControlState icon, text, zw, reason;
    int page = -1;
    std::wstring title;
    Run(*c.use, box, [&](BoxDriver& d) {
      ASSERT_TRUE(d.Click(L"btn1"));
      d.Post(WM_FORMAT_RESULT, c.ok, c.failed);
      page = d.Page();
      title = d.Title();
      icon = d.Control(L"imgIcon1");
      text = d.Control(L"labText1");
      zw = d.Control(L"zw1");
      reason = d.Control(L"labReason");
      EXPECT_TRUE(d.Click(L"btnOk"));
      EXPECT_TRUE(d.WaitForClosed());
    });
    EXPECT_EQ(page, CFormatMsgBox::kPageResult);
    EXPECT_EQ(title, L"提示");
    EXPECT_EQ(icon.bkImage, c.shownDone ? L"skin\\u\\m\\icon-tic.png" : L"skin\\u\\m\\icon-cro.png");
    const std::wstring what = c.use->ntfs ? L"NTFS格式转化" : L"初始化";
    EXPECT_EQ(text.text, what + (c.shownDone ? L"成功" : L"失败"));
    EXPECT_EQ(reason.text, c.shownDone ? L"" : job.reason);
    if (c.use->ntfs) { EXPECT_EQ(zw.rc.right - zw.rc.left, 120); }
    EXPECT_TRUE(lastResult);
    EXPECT_EQ(lastFailed, c.failed);
    // The ended worker is let go when the box closes.
    EXPECT_EQ(job.Calls(), std::vector<std::wstring>({c.use->ntfs ? L"start 0,1" : L"start 1,0", L"stop"}));
    EXPECT_EQ(NewEvents(2), std::vector<std::string>({Event(c.use->step, c.use->key, true),
                                                      Event(c.use->endStep, c.use->endKey, c.shownDone)}));
  }
}

TEST_F(FormatBoxTest, AResultInQuestionModeOnlyClosesTheBox) {
  CFormatMsgBox* box = nullptr;
  bool closed = false;
  const UINT result = Run(kWarning, box, [&](BoxDriver& d) {
    d.Post(WM_FORMAT_RESULT, 1, 0);
    closed = d.WaitForClosed();
  }, L"您的U盘 E:(hd1) KINGSTON 将被格式化，请确认好您的资料已经备份！");
  EXPECT_TRUE(closed);
  EXPECT_EQ(result, 1u);
  EXPECT_TRUE(lastResult);
  EXPECT_EQ(NewEvents(0), std::vector<std::string>());
}

TEST_F(FormatBoxTest, ClosingARunningJobAsksAndGoesBackOrStopsTheWorkerFirst) {
  for (const Use* use : {&kInit, &kNtfs}) {
    SCOPED_TRACE(use->name);
    job.Reset();
    CFormatMsgBox* box = nullptr;
    const std::wstring progress = use->ntfs ? L"正在格式转化，请稍候" : L"正在初始化，请稍候";
    Run(*use, box, [&](BoxDriver& d) {
      ASSERT_TRUE(d.Click(L"btn1"));
      // A close while the job runs asks first; "取消" goes back to the progress and its title.
      ASSERT_TRUE(d.CloseByTitleBar());
      EXPECT_EQ(d.Page(), CFormatMsgBox::kPageQuit);
      EXPECT_EQ(d.Title(), L"提示");
      EXPECT_EQ(d.Control(L"reText2").text, L"此时退出可能会损坏U盘，您确定退出？");
      EXPECT_TRUE(d.Click(L"btnCencal"));
      EXPECT_TRUE(d.IsOpen());
      EXPECT_EQ(d.Page(), CFormatMsgBox::kPageProgress);
      EXPECT_EQ(d.Title(), progress);
      EXPECT_EQ(job.Calls(), std::vector<std::wstring>({use->ntfs ? L"start 0,1" : L"start 1,0"}));
      // Asked again and confirmed: the worker is stopped, then the box goes.
      ASSERT_TRUE(d.CloseByTitleBar());
      EXPECT_TRUE(d.Click(L"btnOk"));
      EXPECT_TRUE(d.WaitForClosed());
    });
    EXPECT_EQ(job.Calls(),
              std::vector<std::wstring>({use->ntfs ? L"start 0,1" : L"start 1,0", L"stop"}));
    EXPECT_FALSE(lastResult);
    EXPECT_EQ(NewEvents(1), std::vector<std::string>({Event(use->step, use->key, true)}));
  }
}

TEST_F(FormatBoxTest, AJobThatCannotStartShowsTheFailure) {
  job.refuse = true;
  CFormatMsgBox* box = nullptr;
  std::wstring text;
  Run(kInit, box, [&](BoxDriver& d) {
    ASSERT_TRUE(d.Click(L"btn1"));
    EXPECT_TRUE(BoxDriver::WaitFor([&] { return d.Page() == CFormatMsgBox::kPageResult; }));
    text = d.Control(L"labText1").text;
  });
  EXPECT_EQ(text, L"初始化失败");
}

TEST_F(FormatBoxTest, CloseNoAskClosesARunningJobWithoutTheQuestion) {
  CFormatMsgBox* box = nullptr;
  bool closed = false;
  Run(kNtfs, box, [&](BoxDriver& d) {
    ASSERT_TRUE(d.Click(L"btn1"));
    d.Post(WM_CLOSE_NOASK);
    closed = d.WaitForClosed();
  });
  EXPECT_TRUE(closed);
  // The worker is left to its owner, and nothing else is ended.
  EXPECT_EQ(job.Calls(), std::vector<std::wstring>({L"start 0,1"}));
}

// The box over the USB maker's own format slot, whose initialise job waits in a tool that hangs:
// a confirmed quit ends the tool through the cancel and the box goes at once, not after the tool's
// time limit.
class SlotFormatJob : public IFormatJob {
 public:
  SlotFormatJob(StickJobFunction job, UsbStickChoice stick)
      : slot_(job, job), stick_(stick) {}
  bool StartFormat(bool format, bool ntfs, HWND box) override { return slot_.Start(format, ntfs, stick_, box); }
  bool HasFormatWorker() override { return slot_.Held(); }
  void StopFormat() override { slot_.Stop(); }

 private:
  CFormatSlot slot_;
  UsbStickChoice stick_;
};

TEST_F(FormatBoxTest, AConfirmedQuitEndsAHangingToolAndTheBoxGoesAtOnce) {
  FakeMachine machine;
  machine.AddDisk(0).Size(256 * kGiB).Part(L'C', 100 * kGiB);
  machine.AddDisk(2).Usb().Removable().Identity(L"Kingston", L"DataTraveler", L"AA2").Size(8 * kGiB)
      .Part(L'J', 8 * kGiB);
  UsbStickChoice stick;
  ASSERT_TRUE(ChooseUsbStick(L'J', stick));
  TempFolder folder;
  FakeTools tools(folder.path());
  ASSERT_TRUE(tools.Install(L"Gdisk.exe"));
  tools.SetScenario("[Gdisk.exe]\nhang\n");
  const std::wstring tool = folder / L"Gdisk.exe";
  SlotFormatJob slotJob(
      [&](const UsbStickChoice&) {
        return RunStickCommand(StickRun::kWipe, tool.c_str(), folder.path().c_str(), L"1 /del /all", {});
      },
      stick);
  CFormatMsgBox box(&slotJob, L"本次操作将会永久删除 E:(hd2) KINGSTON 盘上的所有数据，且不能恢复，您是否继续执行该操作?",
                    L"询问");
  box.SetFlags(true, false, true);
  DWORD quitTook = 0;
  bool closed = false;
  RunBoxWithScript(owner, box, [&](BoxDriver& d) {
    ASSERT_TRUE(d.Click(L"btn1"));
    ASSERT_TRUE(BoxDriver::WaitFor([&] { return !tools.Calls().empty(); }, 20000));
    ASSERT_TRUE(d.CloseByTitleBar());
    const DWORD start = GetTickCount();
    ASSERT_TRUE(d.Click(L"btnOk"));
    closed = d.WaitForClosed(20000);
    quitTook = GetTickCount() - start;
  });
  EXPECT_TRUE(closed);
  EXPECT_LT(quitTook, 10000u);
  EXPECT_FALSE(slotJob.HasFormatWorker());
  // The tool itself was ended.
  const std::vector<FakeToolCall> calls = tools.Calls();
  ASSERT_EQ(calls.size(), 1u);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, calls[0].processId);
  if (process) {
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    CloseHandle(process);
  }
  EXPECT_EQ(lastResult, false);
}

}  // namespace
