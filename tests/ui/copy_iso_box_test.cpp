// The image-copy box, driven through a stand-in copy that reports every step and can be held,
// and the start of the copied program.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/handle.h"
#include "core/shell.h"
#include "tests/support/box_answerer.h"
#include "tests/support/fake_copy.h"
#include "tests/support/file_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/box_fixture.h"
#include "ui/copy_box.h"

using namespace DuiLib;
namespace fs = boost::filesystem;

namespace {

// Waits until the box's state satisfies `holds`.
bool WaitForState(HWND box, const std::function<bool(const WindowState&)>& holds) {
  // Polls every 20 ms for at most 10 s and gives false on timeout; a state that cannot be read
  // counts as not yet, and the unsigned tick difference stays right across a GetTickCount wrap.
  for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(20)) {
    WindowState state;
    if (ReadWindowState(box, state) && holds(state)) return true;
  }
  return false;
}

class CopyIsoBoxTest : public BoxFixture<> {
 protected:
  TempFolder folder;
};

// A 4 MiB image copied in 64 KiB steps, 20 ms apart, gives the 300 ms limit on the percentage
// several chances to hold back changes while the bar must follow every step.
TEST_F(CopyIsoBoxTest, ThePercentageChangesAtMostEvery300msWhileTheBarMovesOnEveryStep) {
  const std::string image = PatternBytes(4 << 20);
  folder.Write(L"win10.iso", image);
  struct Step {
    DWORD tick;
    std::wstring percent;
    int bar;
  };
  std::vector<Step> steps;
  HWND box = nullptr;
  FakeCopy copy;
  copy.chunkPauseMs = 20;  // 64 steps over about 1.3 s
  // The tick is taken before the window is read, so gaps between changes measure when the box
  // handled each step. The box is looked up once, on the first step.
  copy.afterStep = [&](int64_t, int64_t) {
    const DWORD tick = GetTickCount();  // the box has just handled the step
    if (!box) box = WaitForBoxShowing(GetCurrentProcessId(), L"labCopyPer");
    WindowState state;
    if (!ReadWindowState(box, state)) return;
    steps.push_back({tick, state.Find(L"labCopyPer")->text, _wtoi(state.Find(L"pgsCopy")->value.c_str())});
  };
  EXPECT_TRUE(CopyImageWithBox(nullptr, folder / L"win10.iso", folder / L"copy.iso", copy));
  EXPECT_EQ(ReadAll(folder / L"copy.iso"), image);

  // 4 MiB / 64 KiB = 64 chunk steps, plus the first step reported before any byte is copied.
  ASSERT_EQ(steps.size(), 65u);  // the stream, then every 64 KiB
  std::vector<Step> changes = {steps.front()};
  for (size_t i = 1; i < steps.size(); ++i) {
    // The bar counts 4 KiB units: step i has copied i × 64 KiB = i × 16 units, so the last step
    // reads 64 × 16 = 1024, the whole 4 MiB.
    EXPECT_EQ(steps[i].bar, static_cast<int>(i * 16)) << "the bar moves on every step, " << i;
    // Only steps whose percentage text differs from the last recorded change are kept, so the
    // changes list holds each distinct text once, with its tick.
    if (steps[i].percent != changes.back().percent) changes.push_back(steps[i]);
  }
  EXPECT_GE(changes.size(), 3u);
  for (size_t i = 1; i < changes.size(); ++i)
    EXPECT_GE(changes[i].tick - changes[i - 1].tick, 250u) << "between changes " << i - 1 << " and " << i;
  // The first change is the step before any byte, which must read zero.
  EXPECT_EQ(changes.front().percent, L"0.00%");
  for (const Step& c : changes) EXPECT_EQ(c.percent.back(), L'%');
}

TEST_F(CopyIsoBoxTest, AnEmptyImageShowsAHundredPercentAndAMissingOneClosesAtOnce) {
  folder.Write(L"empty.iso", "");
  std::wstring shown;
  FakeCopy copy;
  // Each step overwrites `shown`, so the text after the last step is what gets checked.
  copy.afterStep = [&](int64_t, int64_t) {
    WindowState state;
    if (ReadWindowState(WaitForBoxShowing(GetCurrentProcessId(), L"labCopyPer"), state))
      shown = state.Find(L"labCopyPer")->text;
  };
  EXPECT_TRUE(CopyImageWithBox(nullptr, folder / L"empty.iso", folder / L"copy.iso", copy));
  EXPECT_EQ(shown, L"100.00%");
  EXPECT_TRUE(Exists(folder / L"copy.iso"));

  std::atomic<int> calls{0};
  const DWORD start = GetTickCount();
  // A missing source must end the box without ever calling the copy routine and within 3 s, and
  // must leave no target file.
  EXPECT_FALSE(CopyImageWithBox(nullptr, folder / L"missing.iso", folder / L"never.iso",
                                [&](const wchar_t*, const wchar_t*, LPPROGRESS_ROUTINE, void*, BOOL*, DWORD) {
                                  ++calls;
                                  return FALSE;
                                }));
  EXPECT_LT(GetTickCount() - start, 3000u);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(Exists(folder / L"never.iso"));
}

TEST_F(CopyIsoBoxTest, ClosingAsksFirstCancelGoesBackAndOkStopsTheCopyWithoutTarget) {
  folder.Write(L"win10.iso", PatternBytes(1 << 20));
  UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  FakeCopy copy;
  // The copy stops at 256 KiB and waits on a manual-reset event that starts unsignaled and is
  // never set here, so only the user's OK can end it.
  copy.holdAt = 256 * 1024;
  copy.release = release.get();
  struct Seen {
    std::wstring title;
    bool closeVisible;
    std::wstring page;
  };
  std::vector<Seen> seen;
  std::thread user([&] {
    HWND box = WaitForBoxShowing(GetCurrentProcessId(), L"tab");
    auto note = [&] {
      WindowState s;
      ReadWindowState(box, s);
      seen.push_back({s.Find(L"labTitle")->text, s.Find(L"closebtn")->visible, s.Find(L"tab")->value});
    };
    auto page = [&](const wchar_t* index) {
      return WaitForState(box, [&](const WindowState& s) { return s.Find(L"tab")->value == index; });
    };
    // 64 units of 4 KiB = 256 KiB, the point where the copy is held.
    WaitForState(box, [](const WindowState& s) { return _wtoi(s.Find(L"pgsCopy")->value.c_str()) >= 64; });
    note();
    ClickByName(box, L"closebtn");
    page(L"1");
    note();
    ClickByName(box, L"btnCencal");
    page(L"0");
    note();
    // A posted WM_CLOSE, not the close button, must lead to the same question page.
    PostMessageW(box, WM_CLOSE, 0, 0);  // the window's own close asks too
    page(L"1");
    ClickByName(box, L"btnOk");
  });
  // The answer of OK must make the call give false and leave no copy.iso.
  EXPECT_FALSE(CopyImageWithBox(nullptr, folder / L"win10.iso", folder / L"copy.iso", copy));
  user.join();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].title, L"拷贝镜像");
  EXPECT_TRUE(seen[0].closeVisible);
  EXPECT_EQ(seen[0].page, L"0");
  EXPECT_EQ(seen[1].title, L"提示");
  EXPECT_FALSE(seen[1].closeVisible);
  EXPECT_EQ(seen[1].page, L"1");
  EXPECT_EQ(seen[2].title, L"拷贝镜像");
  EXPECT_TRUE(seen[2].closeVisible);
  EXPECT_EQ(seen[2].page, L"0");
  EXPECT_FALSE(Exists(folder / L"copy.iso"));
}

TEST_F(CopyIsoBoxTest, AFailedCopySaysSoAndLeavesNoTarget) {
  folder.Write(L"win10.iso", PatternBytes(1 << 20));
  FakeCopy fullDisk;
  // The copy fails once 300 KiB have passed, standing for a disk that fills mid-copy.
  fullDisk.failAfter = 300 * 1024;
  std::wstring text;
  std::thread user([&] {
    HWND message = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
    WindowState state;
    if (ReadWindowState(message, state)) text = state.Find(L"reText")->text;
    ClickByName(message, L"btn1");
  });
  EXPECT_FALSE(CopyImageWithBox(nullptr, folder / L"win10.iso", folder / L"copy.iso", fullDisk));
  user.join();
  // The 7 characters are the failure prefix; the size check asserts that a reason follows it.
  EXPECT_EQ(text.substr(0, 7), L"拷贝镜像失败：");
  EXPECT_GT(text.size(), 7u);
  EXPECT_FALSE(Exists(folder / L"copy.iso"));
}

TEST_F(CopyIsoBoxTest, TheCopiedProgramIsStartedOrItsPathIsGiven) {
  const std::wstring path = L"D:\\Ko_Relm\\Vardelo (1).exe";
  for (bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "started" : "refused");
    std::vector<std::wstring> opened;
    // Records each shell open as file|params|show and answers with `accepted`, so both the started
    // and the refused branch are driven.
    SetShellOpenFunction([&](const std::wstring& file, const std::wstring& params, int show) {
      opened.push_back(file + L"|" + params + L"|" + std::to_wstring(show));
      return accepted;
    });
    std::unique_ptr<BoxAnswerer> answer;
    // The answerer must exist before the call, because a refusal shows its message box inside
    // StartCopiedProgram.
    if (!accepted) answer.reset(new BoxAnswerer({L"btn1"}));
    EXPECT_EQ(StartCopiedProgram(nullptr, path), accepted);
    // One open only, with no parameters and SW_SHOW, passing the path as given even though it
    // holds a space and parentheses.
    EXPECT_EQ(opened, std::vector<std::wstring>{path + L"||" + std::to_wstring(SW_SHOW)});
    if (answer) {
      answer->Join();
      EXPECT_EQ(answer->Text(0, L"reText"), L"无法启动复制后的软件，请手动运行：\n" + path);
    }
  }
}

}  // namespace
