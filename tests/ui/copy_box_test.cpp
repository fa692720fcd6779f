// The program-copy box and the main window's start-up copy, copying for real onto the test
// prefix's scratch drive D: (its folder "Ko_Relm" is emptied around each test; the real-program
// tests use it too, so these never run at the same time as those).
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "core/global_param.h"
#include "core/handle.h"
#include "core/shell.h"
#include "ui/app_session.h"
#include "tests/support/box_answerer.h"
#include "tests/support/fake_machine.h"
#include "tests/support/file_tree.h"
#include "tests/support/folder_link.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/box_fixture.h"
#include "ui/copy_box.h"
#include "ui/frame_wnd.h"

using namespace DuiLib;
namespace fs = boost::filesystem;

namespace {

const wchar_t kCopyFolder[] = L"D:\\Ko_Relm";
// Not the box caption, so that a message box over the copy box can be told from it.
const wchar_t kTestCaption[] = L"复制窗口测试";

// A copy box that notes what its bar shows after each message of the worker, and may act then.
class WatchedCopyBox : public CCopyBox {
 public:
  using CCopyBox::CCopyBox;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    const bool watched = uMsg == WM_DATACOPY_RANGE || uMsg == WM_DATACOPY_PROGRESS || uMsg == WM_DATACOPY_DONE;
    if (watched && onMessage) onMessage(uMsg);
    const LRESULT result = CCopyBox::HandleMessage(uMsg, wParam, lParam);
    if (watched) {
      auto* bar = static_cast<CProgressUI*>(m_PaintManager.FindControl(L"pgsCopy"));
      seen.push_back({uMsg, wParam, bar->GetMaxValue(), bar->GetValue()});
      path = m_PaintManager.FindControl(L"btnPath")->GetText().GetData();
    }
    return result;
  }
  struct Seen {
    UINT msg;
    WPARAM wParam;
    int max;
    int value;
  };
  std::vector<Seen> seen;
  std::wstring path;
  std::function<void(UINT)> onMessage;
};

class CopyBoxTest : public BoxFixture<> {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    ASSERT_TRUE(fs::is_directory(L"D:\\")) << "the test prefix has no scratch drive D:";
    fs::remove_all(kCopyFolder);
    ASSERT_FALSE(fs::exists(L"Z:\\Ko_Relm"));
    machine.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'D', 100 * kGiB);
    WriteFileAt(source / L"Vardelo.exe", PatternBytes(600 * 1024));
    WriteFileAt(source / L"skin\\CopyData.xml", PatternBytes(4096, 1));  // whole chunks only: any order gives one count
    WriteFileAt(source / L"gho-relm\\win10.gho", PatternBytes(1 << 20, 3));
    task.SetSource(source.path(), true);
  }
  void TearDown() override {
    BoxFixture::TearDown();
    boost::system::error_code ec;
    fs::remove_all(kCopyFolder, ec);
    EXPECT_FALSE(fs::exists(L"Z:\\Ko_Relm"));
  }
  UINT Run(CCopyBox& box) {
    box.Create(nullptr, kTestCaption, kBoxStyle, kBoxExStyle);
    return ShowModalWithMask(&box);
  }
  void ExpectCopied() {
    const std::vector<std::wstring> files = FilesBelow(source.path());
    EXPECT_EQ(FilesBelow(kCopyFolder), files);
    for (const std::wstring& f : files) EXPECT_EQ(ReadAll(std::wstring(kCopyFolder) + L"\\" + f), ReadAll(source / f));
  }

  FakeMachine machine;
  TempFolder source;
  CopyTask task;
};

TEST_F(CopyBoxTest, ShowsTheTargetAndTheBarThenClosesWith2WhenTheCopyIsDone) {
  WatchedCopyBox box(&task);
  EXPECT_EQ(Run(box), 2u);
  ExpectCopied();
  EXPECT_EQ(box.path, L"D:\\Ko_Relm");
  const int total = (600 * 1024 + 4096 + (1 << 20)) >> 12;  // 407 chunks
  ASSERT_GE(box.seen.size(), 6u);  // range, progress after 101, 202, 303 and 404 chunks, done
  EXPECT_EQ(box.seen.front().msg, static_cast<UINT>(WM_DATACOPY_RANGE));
  for (const WatchedCopyBox::Seen& s : box.seen) EXPECT_EQ(s.max, total);
  std::vector<int> values;
  for (const WatchedCopyBox::Seen& s : box.seen)
    if (s.msg == WM_DATACOPY_PROGRESS) values.push_back(s.value);
  EXPECT_EQ(values, (std::vector<int>{101, 202, 303, 404}));
  EXPECT_EQ(box.seen.back().msg, static_cast<UINT>(WM_DATACOPY_DONE));
  EXPECT_FALSE(task.HasWorker());
  EXPECT_EQ(task.GetOpenPath().substr(0, 11), L"D:\\Ko_Relm\\");
}

TEST_F(CopyBoxTest, ClosingByHandStopsTheCopyWithoutACutFileAndGives0) {
  WriteLargeFile(source / L"gho-relm\\win10.gho", 256 << 20);  // the copy is still in it at the close
  WatchedCopyBox box(&task);
  box.onMessage = [&](UINT msg) {
    // While the worker waits for its range to be taken: the close is the next message handled.
    if (msg == WM_DATACOPY_RANGE) box.Close(0);  // what the title bar's close does
  };
  EXPECT_EQ(Run(box), 0u);
  EXPECT_FALSE(task.HasWorker());
  for (const WatchedCopyBox::Seen& s : box.seen) EXPECT_NE(s.msg, static_cast<UINT>(WM_DATACOPY_DONE));
  for (const std::wstring& f : FilesBelow(kCopyFolder))
    EXPECT_EQ(ReadAll(std::wstring(kCopyFolder) + L"\\" + f), ReadAll(source / f)) << "a cut file: " << f.size();
  EXPECT_FALSE(fs::exists(std::wstring(kCopyFolder) + L"\\gho-relm\\win10.gho"));
}

TEST_F(CopyBoxTest, ACopyThatFailsOrCannotStartSaysWhyAndGives1) {
  enum Trouble { kHeldFile, kNoRoom, kLinkedSkin, kUnlistedTool };
  struct Case {
    const char* name;
    Trouble trouble;
    std::wstring text;
  };
  const Case cases[] = {
      {"a program file held open", kHeldFile, L"复制软件失败，无法读取文件：\n" + (source / L"gho-relm\\win10.gho")},
      {"no room on D:", kNoRoom, L"D盘剩余空间不足，复制软件还需要 1.49 MB 的空间，请清理后重试！"},
      {"the skin folder is a link", kLinkedSkin, L"复制软件失败，无法复制链接文件夹：\n" + (source / L"skin")},
      {"a folder that cannot be listed", kUnlistedTool, L"复制软件失败，无法读取文件夹：\n" + (source / L"tool")},
  };
  TempFolder elsewhere;
  WriteFileAt(elsewhere / L"skin\\CopyData.xml", PatternBytes(4096, 1));
  WriteFileAt(source / L"tool\\7z.exe", PatternBytes(2000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine here;
    here.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'D', 100 * kGiB).Free(c.trouble == kNoRoom ? 100 * 1024 : 50 * kGiB);
    UniqueHandle held;
    std::unique_ptr<FolderLink> link;
    if (c.trouble == kHeldFile)
      held.reset(CreateFileW((source / L"gho-relm\\win10.gho").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                             nullptr));
    if (c.trouble == kUnlistedTool) held.reset(HoldFolderUnshared(source / L"tool"));
    if (c.trouble == kLinkedSkin) {
      fs::rename(source / L"skin", source / L"skin.real");
      link = std::make_unique<FolderLink>(source / L"skin",
                                          L"..\\" + fs::path(elsewhere.path()).filename().wstring() + L"\\skin");
      ASSERT_TRUE(link->made());
    }
    BoxAnswerer answer({L"btn1"});
    CCopyBox box(&task);
    EXPECT_EQ(Run(box), 1u);
    answer.Join();
    EXPECT_EQ(answer.Text(0, L"reText"), c.text);
    EXPECT_EQ(answer.Text(0, L"labTitle"), L"提示");
    EXPECT_FALSE(task.HasWorker());
    EXPECT_FALSE(fs::exists(std::wstring(kCopyFolder) + L"\\gho-relm\\win10.gho"));
    boost::system::error_code ec;
    fs::remove_all(kCopyFolder, ec);
    if (link) {
      link.reset();
      fs::rename(source / L"skin.real", source / L"skin");
    }
  }
}

TEST_F(CopyBoxTest, AnEarlierCopyThatCannotBePutBackIsNamedWithTheFolderThatKeepsItsFiles) {
  // An earlier copy on D:; the new Vardelo.exe, once in place, is held open by another program
  // (without delete sharing) until the box has closed, past the put-back's retries.
  const std::wstring copy = kCopyFolder;
  const std::wstring kept = copy + L"\\~replaced1";
  const std::wstring notRestored = L"原有软件未能恢复，文件保存在：\n" + kept;
  struct Case {
    const char* name;
    bool closeByHand;  // else a program file held open fails the copy after the image
    UINT result;
    std::wstring text;
  };
  const Case cases[] = {
      {"closed by hand", true, 0u, L"复制软件已停止。\n" + notRestored},
      {"a program file held open", false, 1u,
       L"复制软件失败，无法读取文件：\n" + (source / L"tool\\7z.exe") + L"\n" + notRestored},
  };
  // Large enough that the copy is still in the image when the box handles its progress.
  WriteLargeFile(source / L"gho-relm\\win10.gho", 256 << 20);
  WriteFileAt(source / L"tool\\7z.exe", PatternBytes(2000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boost::system::error_code ec;
    fs::remove_all(kCopyFolder, ec);
    WriteFileAt(copy + L"\\Vardelo.exe", "the earlier program");
    WriteFileAt(copy + L"\\gho-relm\\win10.gho", "the earlier image");
    UniqueHandle tool, program;
    if (!c.closeByHand) {
      tool.reset(CreateFileW((source / L"tool\\7z.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(tool);
    }
    task.SetPutBackWait(300);
    std::unique_ptr<BoxAnswerer> answer;
    WatchedCopyBox box(&task);
    box.onMessage = [&](UINT msg) {
      // The failed copy's message comes once the box has handled its end.
      if (msg == WM_DATACOPY_DONE && !answer) answer = std::make_unique<BoxAnswerer>(std::vector<std::wstring>{L"btn1"});
      // Once the new Vardelo.exe (600 KiB, the first file) is in place.
      boost::system::error_code error;
      if (msg != WM_DATACOPY_PROGRESS || program || fs::file_size(copy + L"\\Vardelo.exe", error) != 600 * 1024)
        return;
      program.reset(CreateFileW((copy + L"\\Vardelo.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
      if (c.closeByHand) {
        // The message comes once the close has put back what it could.
        answer = std::make_unique<BoxAnswerer>(std::vector<std::wstring>{L"btn1"});
        box.Close(0);
      }
    };
    EXPECT_EQ(Run(box), c.result);
    ASSERT_TRUE(program);
    ASSERT_TRUE(answer);
    answer->Join();
    EXPECT_EQ(answer->Text(0, L"reText"), c.text);
    EXPECT_EQ(answer->Text(0, L"labTitle"), L"提示");
    EXPECT_FALSE(task.HasWorker());
    program.reset();
    EXPECT_EQ(ReadAll(kept + L"\\Vardelo.exe"), "the earlier program");
    EXPECT_EQ(ReadAll(copy + L"\\gho-relm\\win10.gho"), "the earlier image");
  }
}

TEST_F(CopyBoxTest, TheTargetButtonOpensExplorerOnTheCopyFolder) {
  std::mutex lock;
  std::vector<std::pair<std::wstring, std::wstring>> opened;
  SetShellOpenFunction([&](const std::wstring& file, const std::wstring& params) {
    std::lock_guard<std::mutex> guard(lock);
    opened.emplace_back(file, params);
    return true;
  });
  // The worker waits in its range message until the click was handled.
  WatchedCopyBox box(&task);
  box.onMessage = [&](UINT msg) {
    if (msg != WM_DATACOPY_RANGE) return;
    std::thread clicker([&] {
      HWND w = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", kTestCaption);
      ClickByName(w, L"btnPath");
    });
    PumpUntil([&] {
      std::lock_guard<std::mutex> guard(lock);
      return !opened.empty();
    });
    clicker.join();
  };
  EXPECT_EQ(Run(box), 2u);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, L"explorer.exe");
  EXPECT_EQ(opened[0].second, L"\"D:\\Ko_Relm\"");
}

TEST_F(CopyBoxTest, TheFilesOfAnEarlierCopyKeepTheirRoomUntilTheCopyIsWhole) {
  // The program: Vardelo.exe 600 KiB, skin 4 KiB, the image 1 MiB, 1628 KiB in all. An earlier
  // copy's files stay until the new copy is whole (a copy that fails puts them back): the room
  // they take is not free for the copy.
  WriteFileAt(std::wstring(kCopyFolder) + L"\\gho-relm\\win10.gho", PatternBytes(1 << 20));
  WriteFileAt(std::wstring(kCopyFolder) + L"\\Vardelo.exe", PatternBytes(600 * 1024));
  const std::pair<int64_t, bool> cases[] = {{1627 * 1024, false}, {1628 * 1024, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    FakeMachine here;
    here.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'D', 100 * kGiB).Free(c.first);
    EXPECT_EQ(task.Start(nullptr), c.second);
    task.EndWorker();
    if (!c.second) { EXPECT_NE(task.GetFailureText().find(L"D盘剩余空间不足，复制软件还需要 0.01 MB"), std::wstring::npos); }
  }
}

TEST_F(CopyBoxTest, TheMainWindowAtASystemDriveStartCopiesTheProgramAndClosesWith2) {
  std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
  const bool wasRemovable = param->m_bFromUsbOrSystemDrive;
  param->m_bFromUsbOrSystemDrive = true;
  CAppSession app;
  app.m_copyTask.SetSource(source.path(), true);
  CFrameWnd frame(&app);
  ASSERT_NE(frame.Create(nullptr, L"主窗口测试", kBoxStyle, kBoxExStyle), nullptr);
  EXPECT_EQ(ShowModalWithMask(&frame), 2u);  // no quit question
  param->m_bFromUsbOrSystemDrive = wasRemovable;
  ExpectCopied();
  EXPECT_EQ(frame.GetReinstallModule(), nullptr);  // no modules at such a start
}

}  // namespace
