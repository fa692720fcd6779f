// The two download boxes, driven through the probe: the rows a worker writes
// from its thread, the end of a download, the question before a close.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/shell.h"
#include "tests/engine/install_fixture.h"
#include "core/text.h"
#include "tests/support/box_answerer.h"
#include "tests/support/screen_capture.h"
#include "tests/ui/box_fixture.h"
#include "ui/download_box.h"
#include "usbmaker/udisk_session.h"

using namespace DuiLib;

namespace {

// Each test starts from the scripted download engine and a new session, and every shell open is
// recorded as "file params" instead of run.
class DownloadBoxTest : public BoxFixture<InstallFixture> {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    Prepare(ScriptedEngine::kName);
    NewSession(Environment());
    opened_.clear();
    SetShellOpenFunction([this](const std::wstring& file, const std::wstring& params) {
      opened_.push_back(file + L" " + params);
      return true;
    });
  }
  // The box is created with the shared test caption and styles and run modally behind the mask;
  // the result is the box's close code.
  template <class Box>
  UINT Run(Box& box) {
    box.Create(nullptr, kBoxCaption, kBoxStyle, kBoxExStyle);
    return ShowModalWithMask(&box);
  }

  ScriptedEngine engine_;
  std::vector<std::wstring> opened_;
};

TEST_F(DownloadBoxTest, AnImageBoxShowsTheWorkersRowsAndAsksBeforeItStops) {
  DownloadTaskRecord* image = AddImage(L"Win7 64位", L"win7.gho", std::string(8192, 'x'), L"http://engine.test/b.gho");
  std::thread worker;
  int ends = 0;
  // The start callback runs before the rows exist on screen and starts a worker that writes them
  // from its own thread; the end callback joins that worker, so it must run exactly once.
  CDownloadBox1 box(
      {image}, params_->m_sImageFolder,
      [&](IDownloadRows* rows) {
        worker = std::thread([rows, image] {
          rows->SetRowProgress(image, 1);
          // 3 × 1048576 bytes/s is shown as 3.0M/s; 45 is the percent the row must reach.
          rows->SetRowSpeed(image, 3 * 1048576, 45);
        });
        return true;
      },
      [&] {
        if (worker.joinable()) worker.join();
        ++ends;
      });
  std::wstring percent, question;
  std::thread user([&] {
    HWND w = WaitForBoxShowing(GetCurrentProcessId(), L"labTaskPercent", L"已下载：45%");
    if (!w) {
      ADD_FAILURE() << "no row at 45%";
      // Closing every box lets Run return, so a missing row fails the test rather than hanging it.
      return CloseProcessBoxes();
    }
    percent = BoxText(w, L"labTaskSpeed");
    ClickByName(w, L"closebtn");
    HWND ask = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
    question = BoxText(ask, L"reText");
    // btn2 keeps the download; the loop waits for the question to be gone before the next click.
    ClickByName(ask, L"btn2");  // stay
    while (IsWindow(ask)) Sleep(10);
    // Cancel asks the same question again; btn1 confirms it, and Run gives 1.
    ClickByName(w, L"btnCancelDownload");
    ask = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
    ClickByName(ask, L"btn1");
  });
  EXPECT_EQ(Run(box), 1u);
  user.join();
  EXPECT_EQ(percent, L"3.0M/s");
  EXPECT_EQ(question, kDownloadQuitQuestion);
  EXPECT_EQ(ends, 1);
}

TEST_F(DownloadBoxTest, TheImageBoxsFolderButtonOpensTheSaveFolderAndItsCancelStillAsks) {
  DownloadTaskRecord* image = AddImage(L"Win10 64位", L"win10.gho", std::string(4096, 'x'), L"http://engine.test/c.gho");
  int starts = 0, ends = 0;
  CDownloadBox1 box(
      {image}, L"D:\\镜像,备份\\gho-relm\\",
      [&](IDownloadRows*) { return ++starts, true; },
      [&] { ++ends; });
  std::wstring folder, question;
  std::thread user([&] {
    HWND w = WaitForBoxShowing(GetCurrentProcessId(), L"btnFolder");
    if (!w) return CloseProcessBoxes();
    folder = BoxText(w, L"btnFolder");
    ClickByName(w, L"btnFolder");
    ClickByName(w, L"btnCancelDownload");
    HWND ask = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
    if (!ask) return CloseProcessBoxes();
    question = BoxText(ask, L"reText");
    ClickByName(ask, L"btn1");
  });
  EXPECT_EQ(Run(box), 1u);
  user.join();
  // The trailing backslash is trimmed both in the shown folder and in the quoted path handed to
  // explorer.exe.
  EXPECT_EQ(folder, L"D:\\镜像,备份\\gho-relm");
  EXPECT_EQ(opened_, std::vector<std::wstring>({L"explorer.exe \"D:\\镜像,备份\\gho-relm\""}));
  EXPECT_EQ(question, kDownloadQuitQuestion);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
}

TEST_F(DownloadBoxTest, AnImageBoxWhoseDownloadCannotStartShowsTheMissingImagesFailed) {
  DownloadTaskRecord* missing = AddImage(L"Win10 64位", L"m.gho", std::string(4096, 'm'), L"http://engine.test/m.gho");
  DownloadTaskRecord* present = AddImage(L"Win7 64位", L"p.gho", std::string(4096, 'p'), L"http://engine.test/p.gho");
  present->state = DownloadTaskRecord::kPresent;
  // A start that fails and no end callback: the missing image's row must show the failure, while
  // the image already present shows 100%.
  CDownloadBox1 box({missing, present}, params_->m_sImageFolder, [](IDownloadRows*) { return false; }, nullptr);
  std::vector<std::wstring> percents;
  std::thread user([&] {
    HWND w = WaitForBoxShowing(GetCurrentProcessId(), L"labTaskPercent", kRowDownloadFailed);
    if (!w) return CloseProcessBoxes();
    WindowState state;
    ReadWindowState(w, state);
    for (const ControlState& c : state.controls)
      if (c.name == L"labTaskPercent") percents.push_back(c.text);
    ClickByName(w, L"btnCancelDownload");
    HWND ask = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
    if (!ask) return CloseProcessBoxes();
    ClickByName(ask, L"btn1");
  });
  EXPECT_EQ(Run(box), 1u);
  user.join();
  EXPECT_EQ(percents, std::vector<std::wstring>({kRowDownloadFailed, L"已下载：100%"}));
}

TEST_F(DownloadBoxTest, TheUsbBoxWithTheWinPeRowOnlyRunsTheWorkerUntilItIsClosed) {
  pe_.sFileName = L"pe.iso";
  pe_.nFileSize = 4096;
  pe_.sUrl = L"http://engine.test/usbbox/pe.iso";
  // 1024 of 4096 bytes done is the 25% the user thread waits for.
  engine_.Reading(pe_.sUrl, XL_STATE_DOWNLOADING, 2048, 1024, 4096);
  DownloadTaskList tasks;
  tasks.push_back(new DownloadTaskRecord(CUDiskSession::kPeRowName, L"", pe_.sFileName, pe_.nFileSize, pe_.sUrl, 64));
  CUDiskSession udisk(&images_, &pe_, session_.get(), Environment());
  CDownloadBox box(&udisk, tasks);
  std::wstring lab1, folder, question;
  bool folderEnabled = true;
  std::thread user([&] {
    HWND w = WaitForBoxShowing(GetCurrentProcessId(), L"labTaskPercent", L"已下载：25%");
    if (!w) {
      ADD_FAILURE() << "no row at 25%";
      return CloseProcessBoxes();
    }
    WindowState state;
    ReadWindowState(w, state);
    lab1 = state.Find(L"lab1")->text;
    folder = state.Find(L"btnFolder")->text;
    folderEnabled = state.Find(L"btnFolder")->enabled;
    ClickByName(w, L"closebtn");
    HWND ask = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
    question = BoxText(ask, L"reText");
    ClickByName(ask, L"btn1");
  });
  // A close confirmed with btn1 gives 0, unlike Cancel's 1; the session's download worker and its
  // open-box pointer must both be cleared afterwards.
  EXPECT_EQ(Run(box), 0u);
  user.join();
  // A WinPE-only box shows no caption line and no folder, and its folder button is disabled.
  EXPECT_EQ(lab1, L"");
  EXPECT_EQ(folder, L"");
  EXPECT_FALSE(folderEnabled);
  EXPECT_EQ(question, kDownloadQuitQuestion);
  EXPECT_EQ(udisk.MultiDownWorker(), nullptr);
  EXPECT_EQ(udisk.openDownloadBox.load(), nullptr);
  EXPECT_GE(engine_.Count(pe_.sUrl, "delete"), 1);  // the WinPE task goes with the worker
}

// The rows of a download box in order: each row's name, percent and speed texts and its bar.
struct RowText {
  std::wstring name, percent, speed, bar;
  bool operator==(const RowText& o) const {
    return name == o.name && percent == o.percent && speed == o.speed && bar == o.bar;
  }
};
// Controls are walked in window order: each labTaskName starts a new row, and the percent, speed
// and bar controls after it fill that row. Controls before the first name are dropped, and an
// unreadable window gives no rows.
std::vector<RowText> RowsOf(HWND box) {
  std::vector<RowText> rows;
  WindowState state;
  if (!ReadWindowState(box, state)) return rows;
  for (const ControlState& c : state.controls) {
    if (c.name == L"labTaskName") rows.push_back({c.text, L"", L"", L""});
    else if (!rows.empty() && c.name == L"labTaskPercent") rows.back().percent = c.text;
    else if (!rows.empty() && c.name == L"labTaskSpeed") rows.back().speed = c.text;
    else if (!rows.empty() && c.name == L"prgTask") rows.back().bar = c.value;
  }
  return rows;
}
// Until the box's rows are `want` (30 s at most); the rows seen last.
std::vector<RowText> WaitForRows(HWND box, const std::vector<RowText>& want) {
  // Polls every 20 ms; the last rows read are returned, so a mismatch prints what the box showed.
  std::vector<RowText> rows;
  for (DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(20))
    if ((rows = RowsOf(box)) == want) break;
  return rows;
}
// Lets gtest print rows in failure messages, with the wide text converted to ANSI.
std::ostream& operator<<(std::ostream& out, const RowText& r) {
  return out << WideToAnsi(r.name + L" | " + r.percent + L" | " + r.speed + L" | " + r.bar);
}

// The USB maker's box with the WinPE component and two images: each row shows its own
// download, a good copy is done, a copy that stays bad fails, and once the WinPE component is
// there the make starts and the question before a close warns of the stick.
TEST_F(DownloadBoxTest, TheUsbBoxShowsEachRowsDownloadAndAsksOtherwiseOnceTheMakeHasStarted) {
  // Sizes and progress in whole 4 KiB units, so that each bar shows what its percent says.
  const std::string peBytes(8 << 20, 'p');
  pe_.sFileName = L"pe.iso";
  pe_.nFileSize = static_cast<int64_t>(peBytes.size());
  pe_.sUrl = L"http://engine.test/usbrows/pe.iso";
  const std::string good(16 << 20, 'g');
  DownloadTaskRecord* b = AddImage(L"Win7 64位 旗舰版", L"b.gho", good, L"http://engine.test/usbrows/b.gho");
  DownloadTaskRecord* c = AddImage(L"Win10 64位 专业版", L"c.gho", std::string(4 << 20, 'c'), L"http://engine.test/usbrows/c.gho");
  // The arguments are speed, bytes done and total: 820 × 4096 / 8 MiB = 40.04%, shown as 40%, and
  // 1258291 / 1048576 = 1.2M/s. Likewise b is 45.02% at 3.2M/s, and c is 12.01% at 819200 / 1024 =
  // 800.0K/s.
  engine_.Reading(pe_.sUrl, XL_STATE_DOWNLOADING, 1258291, 820 * 4096, 8 << 20);  // 40 %, 1.2M/s
  engine_.Reading(b->url, XL_STATE_DOWNLOADING, 3355443, 1844 * 4096, 16 << 20);  // 45 %, 3.2M/s
  engine_.Reading(c->url, XL_STATE_DOWNLOADING, 819200, 123 * 4096, 4 << 20);     // 12 %, 800.0K/s
  // The WinPE row lives on the stack and is listed first, ahead of the two images.
  DownloadTaskRecord peRow(CUDiskSession::kPeRowName, L"", pe_.sFileName, pe_.nFileSize, pe_.sUrl, 64);
  const std::list<DownloadTaskRecord*> tasks{&peRow, b, c};
  UDiskEnvironment usb;
  CUDiskSession udisk(&images_, &pe_, session_.get(), Environment(), usb);
  CDownloadBox box(&udisk, tasks);
  std::vector<RowText> running, mixed;
  std::wstring downloadQuestion, makeQuestion;
  // A bar counts 4 KiB units of its image while it downloads, percent once done; a failed
  // row's bar is empty.
  const std::vector<RowText> wantRunning = {{L"PE组件", L"已下载：40%", L"1.2M/s", L"820"},
                                            {b->os_name, L"已下载：45%", L"3.2M/s", L"1844"},
                                            {c->os_name, L"已下载：12%", L"800.0K/s", L"123"}};
  // Once complete, b's bar holds its percent, 100, not units; c's bad file gives the check-failed
  // text and an empty bar. The WinPE row is unchanged.
  const std::vector<RowText> wantMixed = {{L"PE组件", L"已下载：40%", L"1.2M/s", L"820"},
                                          {b->os_name, L"已下载：100%", L"0.0K/s", L"100"},
                                          {c->os_name, kRowCheckFailed, L"0.0K/s", L"0"}};
  std::thread user([&] {
    HWND w = WaitForBoxShowing(GetCurrentProcessId(), L"listDownload");
    if (!w) return CloseProcessBoxes();
    running = WaitForRows(w, wantRunning);
    SaveScreenshot(L"usb-download-running");
    // Closed while it downloads: asked, and kept.
    ClickByName(w, L"closebtn");
    HWND ask = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
    if (!ask) return CloseProcessBoxes();
    downloadQuestion = BoxText(ask, L"reText");
    SaveScreenshot(L"usb-download-quit");
    ClickByName(ask, L"btn2");
    while (IsWindow(ask)) Sleep(10);
    // One image arrives whole, another keeps arriving bad.
    engine_.File(b->url, good);
    engine_.Reading(b->url, XL_STATE_COMPLETE, 0, 16 << 20, 16 << 20);
    engine_.File(c->url, std::string(4 << 20, 'x'));
    engine_.Reading(c->url, XL_STATE_COMPLETE, 0, 4 << 20, 4 << 20);
    mixed = WaitForRows(w, wantMixed);
    SaveScreenshot(L"usb-download-mixed");
    // The WinPE component arrives: the make starts, and the question names the stick.
    engine_.File(pe_.sUrl, peBytes);
    engine_.Reading(pe_.sUrl, XL_STATE_COMPLETE, 0, 8 << 20, 8 << 20);
    // Waits up to 10 s for the finished WinPE download to start the make worker before asking
    // again.
    for (DWORD start = GetTickCount(); !udisk.MakeWorker() && GetTickCount() - start < 10000;) Sleep(20);
    ClickByName(w, L"closebtn");
    ask = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
    if (!ask) return CloseProcessBoxes();
    makeQuestion = BoxText(ask, L"reText");
    SaveScreenshot(L"usb-download-make-quit");
    ClickByName(ask, L"btn2");
    while (IsWindow(ask)) Sleep(10);
    // Cancel and btn1 end the box with 1; both the download worker and the make worker must be
    // gone afterwards.
    ClickByName(w, L"btnCancelDownload");
    ask = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
    if (!ask) return CloseProcessBoxes();
    ClickByName(ask, L"btn1");
  });
  EXPECT_EQ(Run(box), 1u);
  user.join();
  EXPECT_EQ(running, wantRunning);
  EXPECT_EQ(mixed, wantMixed);
  EXPECT_EQ(downloadQuestion, kDownloadQuitQuestion);
  EXPECT_EQ(makeQuestion, kMakeQuitQuestion);
  EXPECT_EQ(udisk.MultiDownWorker(), nullptr);
  EXPECT_EQ(udisk.MakeWorker(), nullptr);
}

}  // namespace
