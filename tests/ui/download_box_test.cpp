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
#include "tests/support/box_answerer.h"
#include "tests/ui/box_fixture.h"
#include "ui/download_box.h"
#include "usbmaker/udisk_session.h"

using namespace DuiLib;

namespace {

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
  CDownloadBox1 box(
      {image}, params_->m_sImageFolder,
      [&](IDownloadRows* rows) {
        worker = std::thread([rows, image] {
          rows->SetRowProgress(image, 1);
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
    HWND w = WaitForBoxWith(L"labTaskPercent", L"已下载：45%");
    if (!w) {
      ADD_FAILURE() << "no row at 45%";
      return CloseBoxes();
    }
    percent = TextOf(w, L"labTaskSpeed");
    ClickByName(w, L"closebtn");
    HWND ask = WaitForBoxWith(L"reText");
    question = TextOf(ask, L"reText");
    ClickByName(ask, L"btn2");  // stay
    while (IsWindow(ask)) Sleep(10);
    ClickByName(w, L"btnCancelDownload");
    ask = WaitForBoxWith(L"reText");
    ClickByName(ask, L"btn1");
  });
  EXPECT_EQ(Run(box), 1u);
  user.join();
  EXPECT_EQ(percent, L"3.0M/s");
  EXPECT_EQ(question, kDownloadQuitQuestion);
  EXPECT_EQ(ends, 1);
}

TEST_F(DownloadBoxTest, TheUsbBoxWithTheWinPeRowOnlyRunsTheWorkerUntilItIsClosed) {
  pe_.sFileName = L"pe.iso";
  pe_.nFileSize = 4096;
  pe_.sUrl = L"http://engine.test/usbbox/pe.iso";
  engine_.Reading(pe_.sUrl, XL_STATE_DOWNLOADING, 2048, 1024, 4096);
  DownloadTaskList tasks;
  tasks.push_back(new DownloadTaskRecord(CUDiskSession::kPeRowName, L"", pe_.sFileName, pe_.nFileSize, pe_.sUrl, 64));
  CUDiskSession udisk(&images_, &pe_, session_.get(), Environment());
  CDownloadBox box(&udisk, tasks);
  std::wstring lab1, folder, question;
  bool folderEnabled = true;
  std::thread user([&] {
    HWND w = WaitForBoxWith(L"labTaskPercent", L"已下载：25%");
    if (!w) {
      ADD_FAILURE() << "no row at 25%";
      return CloseBoxes();
    }
    WindowState state;
    ReadWindowState(w, state);
    lab1 = state.Find(L"lab1")->text;
    folder = state.Find(L"btnFolder")->text;
    folderEnabled = state.Find(L"btnFolder")->enabled;
    ClickByName(w, L"closebtn");
    HWND ask = WaitForBoxWith(L"reText");
    question = TextOf(ask, L"reText");
    ClickByName(ask, L"btn1");
  });
  EXPECT_EQ(Run(box), 0u);
  user.join();
  EXPECT_EQ(lab1, L"");
  EXPECT_EQ(folder, L"");
  EXPECT_FALSE(folderEnabled);
  EXPECT_EQ(question, kDownloadQuitQuestion);
  EXPECT_EQ(udisk.MultiDownWorker(), nullptr);
  EXPECT_EQ(udisk.openDownloadBox.load(), nullptr);
  EXPECT_GE(engine_.Count(pe_.sUrl, "delete"), 1);  // the WinPE task goes with the worker
}

}  // namespace
