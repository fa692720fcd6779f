// The catalogue exchange against the local test server's catalogue service.
#include "engine/os_list.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/aes.h"
#include "core/file_io.h"
#include "core/global_param.h"
#include "tests/engine/file_names.h"
#include "tests/support/http_library.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"

namespace {

const OsListMachine kWin10 = {L"MBR", L"Win10 64位 专业版", 64};

class OsListLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testserver::Address().empty()) << "the test server is not running";
    // Each test speaks for a channel of its own: the server chooses the
    // catalogue by channel, so test programs running at once do not meet.
    channel_ = testserver::UniqueName("cat");
    program_.Write(L"config.ini", "[config]\r\nchannel=" + channel_ + "\r\n[service]\r\ncatalog_host=" +
                                      testserver::Address() + "\r\n");
    params_ = std::make_unique<CGlobalParam>(program_.path());
    pe_.sFileName = L"kept.iso";
    pe_.nFileSize = 5;
  }

  void Choose(const std::string& kind) {
    ASSERT_EQ(testserver::Post("/__test/catalogue?channel=" + channel_ + "&kind=" + kind).status, 200) << kind;
  }
  void Load(bool network, const OsListMachine& machine = kWin10) {
    LoadOsList(network, *params_, machine, images_, pe_);
  }
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    const std::string all = testserver::Get("/__test/catalogue/requests?channel=" + channel_).body;
    for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(all.substr(start, end - start));
    return lines;
  }
  // The catalogue as the service sends it.
  static std::string Plain(const std::string& kind) {
    const testserver::Answer a = testserver::Get("/__test/catalogue/plain?kind=" + kind);
    EXPECT_EQ(a.status, 200) << kind;
    return a.body;
  }
  std::wstring OsJsonPath() const { return params_->m_sTempFolder + L"os.json"; }
  std::string OsJson() const {
    std::string bytes = "<no file>";
    ReadWholeFile(OsJsonPath(), bytes);
    EXPECT_EQ(GetFileAttributesW((OsJsonPath() + L".new").c_str()), INVALID_FILE_ATTRIBUTES);
    return bytes;
  }
  std::vector<std::wstring> FileNames() const { return ::FileNames(images_); }

  std::string channel_;
  // The program lies in a folder whose name code page 936 cannot hold.
  TempFolder root_;
  TempFolder program_{root_ / L"프로그램"};
  std::unique_ptr<CGlobalParam> params_;
  DownloadTaskList images_;
  PeComponentInfo pe_;
};

const std::vector<std::wstring> kNormalOnWin10 = {L"win10_64_pro.gho", L"win10_64_old.gho", L"win10_32_home.iso",
                                                  L"win7_64_ult.gho",  L"win7_32_ult.gho",  L"winxp_sp3.gho"};

TEST_F(OsListLoadTest, OnlineCatalogueIsOrderedSavedAndReadAgainOffline) {
  Choose("normal");
  Load(true);

  // One request: the encrypted channel, its Base64 text not URL-encoded.
  EXPECT_EQ(Requests(), std::vector<std::string>{"channel=" + EncryptAesText(channel_, kDefaultReportKey)});

  EXPECT_EQ(FileNames(), kNormalOnWin10);
  const DownloadTaskRecord& first = *images_.front();
  EXPECT_EQ(first.os_name, L"Win10 64位 专业版");
  EXPECT_EQ(first.size, 5368709120LL);
  EXPECT_TRUE(first.recommended);
  EXPECT_EQ(first.state, DownloadTaskRecord::kRecommended);
  EXPECT_EQ(pe_.sFileName, L"维护PE_2020.iso");
  EXPECT_EQ(pe_.sUrl, L"http://dl.example.com/pe/pe2020.iso");
  EXPECT_EQ(pe_.nFileSize, 312475648);

  // Kept exactly as the service sent it.
  EXPECT_EQ(OsJson(), Plain("normal"));

  // Without network the saved catalogue gives the same list, and the service
  // is not asked.
  Choose("error");
  DownloadTaskList previous;
  previous.swap(images_);
  pe_ = PeComponentInfo();
  Load(false);
  EXPECT_EQ(FileNames(), kNormalOnWin10);
  EXPECT_EQ(pe_.sFileName, L"维护PE_2020.iso");
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(OsListLoadTest, ManyImagesFillTheCatalogueToItsBound) {
  Choose("many");
  Load(true);
  EXPECT_EQ(images_.size(), static_cast<std::size_t>(kMaxCatalogueEntries));
}

TEST_F(OsListLoadTest, UefiMachineGetsNeitherXpNor32BitImages) {
  Choose("uefi");
  Load(true, OsListMachine{L"UEFI", L"Win10 64位 专业版", 64});
  EXPECT_EQ(FileNames(), (std::vector<std::wstring>{L"win10_64.gho", L"win7_64.gho"}));
  EXPECT_EQ(OsJson(), Plain("uefi"));
}

TEST_F(OsListLoadTest, AnswersWithoutImagesLeaveTheSavedCatalogueAlone) {
  Choose("normal");
  Load(true);
  ASSERT_EQ(OsJson(), Plain("normal"));
  // A failed request does not fall back to the saved file either.
  const char* const kinds[] = {"error", "blank", "garbage", "not_json", "empty"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    Choose(kind);
    pe_.sFileName = L"kept.iso";
    Load(true);
    EXPECT_TRUE(images_.empty());
    EXPECT_EQ(pe_.sFileName, L"kept.iso");
    EXPECT_EQ(OsJson(), Plain("normal"));
  }
}

TEST_F(OsListLoadTest, BrokenEntriesAreLeftOutOfACatalogueThatIsKept) {
  struct Case {
    const char* kind;
    std::vector<std::wstring> files;
  };
  const Case cases[] = {
      {"no_pe_row", kNormalOnWin10},
      {"wrong_types", {L"good.gho"}},
      {"hostile", {L"safe_win10.gho"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Choose(c.kind);
    pe_.sFileName = L"kept.iso";
    Load(true);
    EXPECT_EQ(FileNames(), c.files);
    EXPECT_EQ(pe_.sFileName, L"kept.iso");  // none of them names a usable WinPE component
    EXPECT_EQ(OsJson(), Plain(c.kind));
  }
}

TEST_F(OsListLoadTest, OfflineWithoutSavedCatalogueGivesNoImages) {
  images_.push_back(new DownloadTaskRecord(L"old", L"", L"old.gho", 1, L"http://h/old.gho", 64));
  Load(false);
  EXPECT_TRUE(images_.empty());
  EXPECT_EQ(OsJson(), "<no file>");
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
