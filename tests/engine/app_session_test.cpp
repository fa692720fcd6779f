// The application object at the program's end: its workers stop before the pages they write to go.
#include "ui/app_session.h"

#include <gtest/gtest.h>

#include "tests/engine/install_fixture.h"

namespace {

class AppSessionTest : public InstallFixture {
 protected:
  void SetUp() override { Prepare(ScriptedEngine::kName); }
  void TearDown() override {
    app_.reset();
    InstallFixture::TearDown();
  }
  ScriptedEngine engine_;
  std::unique_ptr<CAppSession> app_;
};

// The program's end calls StopWorkers before the window and its pages go: once it has returned, no
// worker is left to call a page (a page it called after that would be freed memory).
TEST_F(AppSessionTest, OnceStopWorkersHasReturnedNoWorkerCallsThePages) {
  const std::wstring url = L"http://engine.test/os/win10.gho";
  engine_.Reading(url, XL_STATE_DOWNLOADING, 4096, 100, 1000000);  // downloads on and on
  app_ = std::make_unique<CAppSession>(Environment());
  app_->m_peInfo.sFileName = L"pe.iso";
  app_->m_peInfo.nFileSize = 5;
  WriteFileBytes(params_->m_sPeFolder + L"pe.iso", "12345");
  auto* image = new DownloadTaskRecord(L"Win10 64位 专业版", L"2021-01-01", L"win10.gho", 1000000, url, 64);
  app_->m_imageList.push_back(image);
  app_->m_install.SetViews(&views_, &views_, &views_);
  app_->m_install.SetChosenImage(image);
  ASSERT_TRUE(app_->m_install.BeginDownloadPage());
  for (int i = 0; i < 2000 && engine_.Count(url, "query") < 3; ++i) Sleep(5);
  ASSERT_GE(engine_.Count(url, "query"), 3);

  app_->StopWorkers();
  const int queries = engine_.Count(url, "query");
  const size_t calls = views_.Calls().size();
  Sleep(300);  // a worker still running polls every 5 ms
  EXPECT_EQ(engine_.Count(url, "query"), queries);
  EXPECT_EQ(views_.Calls().size(), calls);
  EXPECT_EQ(views_.Count(L"ShowDownloadFailed"), 0);  // a stop, not a failure
}

}  // namespace
