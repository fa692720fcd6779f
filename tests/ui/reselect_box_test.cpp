// The re-select box over a real controller and download-engine wrapper (with the scripted
// engine), and the hot-key box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/global_param.h"
#include "core/shell.h"
#include "engine/install_session.h"
#include "engine/thunder.h"
#include "tests/engine/install_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/ui_pump.h"
#include "ui/os_list.h"
#include "ui/reselect_box.h"

using namespace DuiLib;

namespace {

// The dist folder one level above the instance path holds the skin files.
std::wstring DistFolder() { return std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\"; }

// Each wide character is cast to one char, which keeps ASCII text unchanged.
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

class ReselectBoxTest : public ::testing::Test {
 protected:
  // Image a has nothing on disk, b is present at a local path containing a comma, and c is
  // recommended; the saved download list is written before the engine loads it.
  void SetUp() override {
    CPaintManagerUI::SetResourcePath(DistFolder().c_str());
    params = std::make_shared<CGlobalParam>(program.path());
    boost::filesystem::create_directories(boost::filesystem::path(params->m_sTempFolder));
    a = Add(L"Win10 专业版", L"http://h/a.gho", DownloadTaskRecord::kNothing);
    b = Add(L"Win7 旗舰版", L"http://h/b.gho", DownloadTaskRecord::kPresent);
    b->localPath = L"D:\\镜像,备份\\b.gho";
    c = Add(L"Win11", L"http://h/c.gho", DownloadTaskRecord::kRecommended);
    // Saved downloads of an earlier run: a's, b's (already complete, so not shown) and one whose
    // address only begins like c's.
    const std::string folder = Narrow(params->m_sImageFolder);
    std::string json = "[";
    const char* entries[][3] = {{"a.gho", "http://h/a.gho", "0.37"},
                                {"b.gho", "http://h/b.gho", "0.5"},
                                {"c.gho", "http://h/c.gho.old", "0.9"}};
    for (const auto& e : entries) {
      // Commas go between entries only, giving a valid JSON array.
      if (json.size() > 1) json += ",";
      Json(json, e[0], e[1], e[2], folder);
    }
    json += "]";
    WriteDownList(json);

    CThunder::Options o = EngineOptions(*params);
    o.workFolders = {params->m_sImageFolder};
    thunder = std::make_shared<CThunder>(o);
    ASSERT_TRUE(thunder->Load());
    thunder->LoadDownList();
    ASSERT_EQ(thunder->GetSavedTasks().size(), 3u);
    InstallEnvironment env;
    env.params = params;
    env.thunder = thunder;
    session = std::make_unique<CInstallSession>(&images, &pe, env);
    // Shell opens are recorded as "file|params" instead of run.
    SetShellOpenFunction([this](const std::wstring& file, const std::wstring& params) {
      opened.push_back(file + L"|" + params);
      return true;
    });
  }
  void TearDown() override {
    // The box window is destroyed and pumped before the box, then the session, then the engine are
    // released.
    SetShellOpenFunction(nullptr);
    if (box && box->GetHWND()) DestroyWindow(box->GetHWND());
    PumpPending();
    box.reset();
    session.reset();
    thunder.reset();
  }

  // Backslashes are doubled to escape them in the JSON string, and the percent is written unquoted
  // as a number.
  static void Json(std::string& json, const char* file, const char* url, const char* percent, const std::string& folder) {
    std::string path;
    for (char ch : folder) {
      if (ch == '\\') path += "\\\\";
      else path += ch;
    }
    json += std::string("{\"sFileName\":\"") + file + "\",\"sSavePath\":\"" + path + "\",\"sUrl\":\"" + url +
            "\",\"fPer\":" + percent + "}";
  }
  void WriteDownList(const std::string& json) {
    FILE* f = _wfopen((params->m_sTempFolder + L"downlist.json").c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(json.data(), 1, json.size(), f);
    fclose(f);
  }
  DownloadTaskRecord* Add(const std::wstring& name, const std::wstring& url, int state) {
    // The file name is the text after the last '/', "a.gho" for a; every image is 4 GiB.
    auto* r = new DownloadTaskRecord(name, L"2024-05-01", url.substr(url.rfind(L'/') + 1), int64_t(4) << 30, url, 64);
    r->state = state;
    images.push_back(r);
    return r;
  }
  // Opens the box (not modally: the test drives it).
  void Open(DownloadTaskRecord* chosen) {
    session->SetChosenImage(chosen);
    // The box is created without a modal loop, then laid out so that control positions are valid.
    box = std::make_unique<CReSelectOSBox>(session.get(), &images);
    ASSERT_NE(box->Create(nullptr, kBoxCaption, WS_POPUP | WS_VISIBLE, 0, 0, 0, 500, 420), nullptr);
    box->GetPaintManager().UpdateLayout();
    list = static_cast<COsListUI*>(box->GetPaintManager().FindControl(L"oslist"));
    ASSERT_NE(list, nullptr);
  }
  COsListItem2* Row(int i) { return static_cast<COsListItem2*>(list->GetItemAt(i)->GetInterface(L"OsListItem")); }
  // Layout is updated first so GetPos is current, then the centre is clicked and messages pumped.
  void Click(CControlUI* control) {
    box->GetPaintManager().UpdateLayout();
    ClickAt(box->GetHWND(), CenterOf(control->GetPos()));
    PumpPending();
  }

  TempFolder program;
  std::shared_ptr<CGlobalParam> params;
  std::shared_ptr<CThunder> thunder;
  DownloadTaskList images;
  PeComponentInfo pe;
  std::unique_ptr<CInstallSession> session;
  DownloadTaskRecord *a = nullptr, *b = nullptr, *c = nullptr;
  std::unique_ptr<CReSelectOSBox> box;
  COsListUI* list = nullptr;
  std::vector<std::wstring> opened;
};

TEST_F(ReselectBoxTest, FillsEveryImageMarksTheChosenOneAndShowsSavedDownloads) {
  Open(c);
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_TRUE(Row(2)->GetOption()->IsSelected());
  EXPECT_EQ(Row(0)->GetRecord(), a);
  // The saved 0.37 shows as 37%; b is complete, and c's saved entry has a different address, so c
  // starts at 00%.
  EXPECT_EQ(Row(0)->GetStatusLabel()->GetText(), L"已下37%");  // saved by an earlier run
  EXPECT_EQ(Row(1)->GetStatusLabel()->GetText(), L"下载完成");  // complete: the saved task is not shown
  EXPECT_EQ(Row(2)->GetStatusLabel()->GetText(), L"已下00%");   // the download (no worker yet)
  EXPECT_EQ(Row(2)->GetStatusValue(), 2);
  wchar_t title[64] = {};
  GetWindowTextW(box->GetHWND(), title, 64);
  EXPECT_STREQ(title, L"Vardelo弹窗");
}

TEST_F(ReselectBoxTest, TimerKeepsThePercentWithoutWorkerAndStopsOnceComplete) {
  Open(c);
  // The predicate never holds, so this simply pumps for 700 ms.
  PumpUntil([] { return false; }, 700);  // a tick without a download worker changes nothing
  EXPECT_EQ(Row(2)->GetStatusLabel()->GetText(), L"已下00%");
  // Once c is present the row shows complete and the timer kills itself, so KillTimer then fails.
  c->state = DownloadTaskRecord::kPresent;
  EXPECT_TRUE(PumpUntil([&] { return Row(2)->GetStatusLabel()->GetText() == L"下载完成"; }, 3000));
  EXPECT_FALSE(::KillTimer(box->GetHWND(), CReSelectOSBox::kRefreshTimer));  // already stopped
}

// The chosen image downloading: its row follows the running worker's percent, read through the
// controller while the worker writes it.
TEST_F(ReselectBoxTest, TheDownloadingRowFollowsTheRunningWorker) {
  ScriptedEngine engine;
  pe.sFileName = L"pe.iso";
  pe.nFileSize = 10;
  program.Write(L"PE\\pe.iso", std::string(10, 'p'));
  const int64_t size = c->size;
  // 17/40 of the size is 42.5%, shown truncated as 42%.
  engine.Reading(c->url, 3, 1000, size * 17 / 40, size);  // 42.5 %
  session->SetChosenImage(c);
  ASSERT_TRUE(session->BeginDownloadPage());
  Open(c);
  EXPECT_TRUE(PumpUntil([&] { return Row(2)->GetStatusLabel()->GetText() == L"已下42%"; }, 5000))
      << Row(2)->GetStatusLabel()->GetText().GetData();
  engine.Reading(c->url, 3, 1000, size * 3 / 4, size);
  EXPECT_TRUE(PumpUntil([&] { return Row(2)->GetStatusLabel()->GetText() == L"已下75%"; }, 5000))
      << Row(2)->GetStatusLabel()->GetText().GetData();
}

TEST_F(ReselectBoxTest, OkGivesTheSelectedImagesAddressOrNothing) {
  // Each round opens a fresh box, first with c chosen and then with nothing chosen.
  for (DownloadTaskRecord* chosen : {c, static_cast<DownloadTaskRecord*>(nullptr)}) {
    Open(chosen);
    if (chosen) {
      Click(Row(0)->GetOption());  // the option selects its row
      EXPECT_EQ(list->GetCurSel(), 0);
    } else {
      EXPECT_EQ(list->GetCurSel(), -1);
    }
    Click(box->GetPaintManager().FindControl(L"btnOK"));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box->GetHWND()); }, 3000));
    // With a choice, row 0 was picked, giving a's address; with no selection the address is empty.
    EXPECT_EQ(box->GetPickedUrl(), chosen ? a->url : std::wstring());
  }
}

TEST_F(ReselectBoxTest, FolderButtonOpensQuotedPathsByRowState) {
  Open(c);
  // The disabled row's button adds nothing, so two opens are recorded.
  Click(Row(2)->GetFolderButton());  // downloading: the image folder
  Click(Row(1)->GetFolderButton());  // complete: the file selected
  Click(Row(0)->GetFolderButton());  // nothing on disk: disabled
  ASSERT_EQ(opened.size(), 2u);
  std::wstring folder = params->m_sImageFolder;
  // The image folder's trailing backslash is dropped before quoting.
  folder.pop_back();
  EXPECT_EQ(opened[0], L"explorer.exe|\"" + folder + L"\"");
  // A present file is opened with /select, and the quotes keep the comma inside the path.
  EXPECT_EQ(opened[1], L"explorer.exe|/select,\"D:\\镜像,备份\\b.gho\"");
}

TEST(HotKeyBoxTest, TabsShowTheirPages) {
  CPaintManagerUI::SetResourcePath(DistFolder().c_str());
  CHotKeyBox box;
  ASSERT_NE(box.Create(nullptr, kBoxCaption, WS_POPUP | WS_VISIBLE, 0, 0, 0, 460, 400), nullptr);
  CPaintManagerUI& pm = box.GetPaintManager();
  pm.UpdateLayout();
  auto* tab = static_cast<CTabLayoutUI*>(pm.FindControl(L"tab"));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetCurSel(), 0);
  // Each option shows its page of the tab, and optZZ returns to page 0.
  const std::pair<const wchar_t*, int> clicks[] = {{L"optBJB", 1}, {L"optTS", 2}, {L"optZZ", 0}};
  for (const auto& c : clicks) {
    ClickAt(box.GetHWND(), CenterOf(pm.FindControl(c.first)->GetPos()));
    PumpPending();
    EXPECT_EQ(tab->GetCurSel(), c.second) << c.first;
  }
  // The window is destroyed directly and pumped so its last messages are handled.
  DestroyWindow(box.GetHWND());
  PumpPending();
}

}  // namespace
