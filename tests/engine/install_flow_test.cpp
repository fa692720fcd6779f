// The reinstall's check, choice and download run end to end through the
// controller, with the real download engine against the local test server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <json/json.h>

#include "core/window_messages.h"
#include "ui/app_session.h"
#include "tests/engine/install_fixture.h"
#include "tests/support/fake_machine.h"
#include "tests/support/temp_reg_key.h"

namespace {

using ::testing::ElementsAre;

// One answer of the server's file log.
struct Served {
  int status;
  int64_t start, end, sent;
};

std::vector<Served> FileLog(const std::string& name) {
  std::vector<Served> log;
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(testserver::Get("/files-log/" + name).body, root)) return log;
  for (const Json::Value& e : root)
    log.push_back({e["status"].asInt(), e["start"].asInt64(), e["end"].asInt64(), e["sent"].asInt64()});
  return log;
}

class InstallFlow : public InstallFixture {
 protected:
  // A machine with Windows 10 on a GPT disk, a catalogue of kind `kind` with
  // file options for the images and the WinPE component.
  void SetUpFlow(const std::string& kind, const std::string& imageOptions = "", const std::string& peOptions = "") {
    channel_ = testserver::UniqueName("flow");
    ASSERT_EQ(testserver::Post("/__test/catalogue?channel=" + channel_ + "&kind=" + kind + "&image=" + imageOptions +
                               "&pe=" + peOptions)
                  .status,
              200);
    Prepare(L"xldl.dll", testserver::Address(), channel_);
    version_.SetString(L"", L"ProductName", L"Windows 10 Pro");
    version_.SetString(L"", L"EditionID", L"Professional");
    machine_.SetSystemDirectory(L"C:\\Windows\\system32");
    machine_.AddDisk(0).Gpt().Efi().Part(L'C', 100 * kGiB).Free(50 * kGiB);
  }

  InstallEnvironment FlowEnvironment() {
    InstallEnvironment env = Environment();
    env.versionRoot = HKEY_CURRENT_USER;
    env.versionKey = version_.path();
    env.pollMs = 50;
    env.stallPolls = 200;
    return env;
  }

  // The check, the recommended image and the checks of the choice page, then
  // the download step.
  DownloadTaskRecord* CheckAndChoose(CInstallSession& session, std::list<DownloadTaskRecord*>& images) {
    views_.frame = nullptr;
    EXPECT_TRUE(session.StartSysCheck());
    EXPECT_TRUE(views_.WaitFor(L"CheckDone", 30000));
    if (images.empty()) return nullptr;
    DownloadTaskRecord* chosen = images.front();
    EXPECT_TRUE(chosen->recommended);
    session.SetChosenImage(chosen);
    EXPECT_TRUE(session.CheckFreeSpace(true));
    EXPECT_TRUE(session.CheckOsChoice());
    views_.Clear();
    EXPECT_TRUE(session.BeginDownloadPage());
    return chosen;
  }

  std::string Md5Of(const std::wstring& path) {
    std::string hex;
    Md5OfFile(path, hex);
    return hex;
  }
  std::string Prefix() const { return channel_ + "-"; }

  FakeMachine machine_;
  TempRegKey version_;
  std::string channel_;
};

TEST_F(InstallFlow, CheckChoiceAndDownloadOfTheRecommendedImage) {
  // Paced, so that the engine measures speeds.
  SetUpFlow("local", "rate%3D6000000", "rate%3D3000000");
  NewSession(FlowEnvironment());
  DownloadTaskRecord* chosen = CheckAndChoose(*session_, images_);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->file_name, L"win10_64_pro.gho");
  ASSERT_TRUE(WaitForEnd());

  EXPECT_TRUE(session_->IsDownloadComplete());
  EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 1");
  EXPECT_EQ(views_.Count(L"SetProgressRange 100"), 1);  // the end came once
  EXPECT_EQ(views_.Count(L"ShowDownloadFailed"), 0);
  EXPECT_EQ(chosen->state, DownloadTaskRecord::kPresent);
  EXPECT_EQ(Wide(Md5Of(chosen->localPath)), chosen->md5);
  EXPECT_EQ(pe_.state, 3);
  PeComponentInfo saved;
  ASSERT_TRUE(PeComponentInfo::LoadFrom(params_->m_sTempFolder + L"pe.json", saved));
  EXPECT_EQ(saved.sFileName, pe_.sFileName);
  EXPECT_EQ(saved.nFileSize, pe_.nFileSize);

  session_.reset();
  const auto points = Points();
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].first, "4");
  EXPECT_EQ(points[1].first, "5");
  EXPECT_EQ(points[2].first, "1311");
  EXPECT_EQ(points[3].first, "1312");
  EXPECT_GT(std::stoll(points[1].second), 0);
  EXPECT_GT(std::stoll(points[3].second), 0);
}

TEST_F(InstallFlow, ACorruptFirstCopyIsFetchedAgain) {
  SetUpFlow("local", "fault%3Dcorrupt");
  NewSession(FlowEnvironment());
  DownloadTaskRecord* chosen = CheckAndChoose(*session_, images_);
  ASSERT_NE(chosen, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(session_->IsDownloadComplete());
  EXPECT_EQ(Wide(Md5Of(chosen->localPath)), chosen->md5);
  int fromStart = 0;
  for (const Served& s : FileLog(Prefix() + "win10_64_pro.gho")) fromStart += s.start == 0;
  EXPECT_GE(fromStart, 2);
}

// The server falls silent near the end of the image for longer than the
// stall rule waits: the worker restarts the task, which asks for the rest
// again, and the image completes.
TEST_F(InstallFlow, AStalledImageIsRestarted) {
  const int64_t size = 10 * 1024 * 1024 + 77;  // the catalogue's Windows 10 image
  const int64_t at = size - 100000;
  SetUpFlow("local", "fault%3Dstall%26hold%3D6%26at%3D" + std::to_string(at));
  InstallEnvironment env = FlowEnvironment();
  env.stallPolls = 10;  // half a second without speed is a stall
  NewSession(env);
  DownloadTaskRecord* chosen = CheckAndChoose(*session_, images_);
  ASSERT_NE(chosen, nullptr);
  ASSERT_EQ(chosen->size, size);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(session_->IsDownloadComplete());
  EXPECT_EQ(Wide(Md5Of(chosen->localPath)), chosen->md5);
  int covering = 0;
  for (const Served& s : FileLog(Prefix() + "win10_64_pro.gho")) covering += s.start <= at && at < s.end;
  EXPECT_GE(covering, 2);  // the stalled answer and the restart's
}

TEST_F(InstallFlow, ACatalogueWithWrongChecksumsFailsAfterThreeCopies) {
  SetUpFlow("local_bad_md5");
  NewSession(FlowEnvironment());
  DownloadTaskRecord* chosen = CheckAndChoose(*session_, images_);
  ASSERT_NE(chosen, nullptr);
  ASSERT_TRUE(views_.WaitFor(L"ShowDownloadFailed", 120000));
  EXPECT_FALSE(session_->IsDownloadComplete());
  EXPECT_EQ(views_.Last(L"EnableInstall"), L"EnableInstall 0");
  EXPECT_FALSE(FileExists(params_->m_sImageFolder + chosen->file_name));
}

// The program ends during the image download and a later run resumes it.
TEST_F(InstallFlow, AnInterruptedImageIsResumedByTheNextRun) {
  const int64_t gate = 4 * 1024 * 1024;
  SetUpFlow("local", "gate%3D" + std::to_string(gate));
  const std::string file = Prefix() + "win10_64_pro.gho";
  {
    CAppSession app(FlowEnvironment());
    app.m_install.SetViews(&views_, &views_, &views_);
    ASSERT_NE(CheckAndChoose(app.m_install, app.m_imageList), nullptr);
    // Held at the gate: part of the image has arrived.
    for (int i = 0; i < 600; ++i) {
      int64_t sent = 0;
      for (const Served& s : FileLog(file)) sent += s.sent;
      if (sent >= gate / 2) break;
      Sleep(50);
    }
    Sleep(300);
    app.m_install.SetViews(nullptr, nullptr, nullptr);
  }
  EXPECT_THAT(ReadFileBytes(params_->m_sTempFolder + L"downlist.json"), ::testing::HasSubstr("win10_64_pro.gho"));
  const std::size_t firstRun = FileLog(file).size();
  ASSERT_GT(firstRun, 0u);
  testserver::Post("/files-open/" + file);

  NewThunder();
  views_.Clear();
  CAppSession next(FlowEnvironment());
  next.m_install.SetViews(&views_, &views_, &views_);
  DownloadTaskRecord* chosen = CheckAndChoose(next.m_install, next.m_imageList);
  ASSERT_NE(chosen, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(next.m_install.IsDownloadComplete());
  EXPECT_EQ(Wide(Md5Of(chosen->localPath)), chosen->md5);
  const std::vector<Served> log = FileLog(file);
  ASSERT_GT(log.size(), firstRun);
  for (std::size_t i = firstRun; i < log.size(); ++i) EXPECT_NE(log[i].start, 0) << i;
  next.m_install.SetViews(nullptr, nullptr, nullptr);
}

}  // namespace
