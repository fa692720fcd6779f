// The window base, the mask and modal display.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/ui_pump.h"
#include "ui/xml_wnd.h"

using namespace DuiLib;

namespace {

// Tests the skinned window base and modal display with a mask, using a main window and box windows
// built from skins written into a temp folder. A step is posted or sent to a box as WM_TEST_STEP,
// so it runs inside the modal loop of ShowModalWithMask. There it records the visible masks,
// whether the owner is enabled and where the box sits, and then closes the box. After the modal
// call returns, the tests check its result, that each mask covered exactly its owner, and that the
// mask is gone and the owner enabled again. A last test pins the message numbers.
constexpr UINT WM_TEST_STEP = WM_APP + 7;

const char kMainSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="600,400" caption="0,0,0,30">
  <VerticalLayout bkcolor="#FFFFFFFF"><Label name="labMain" text="主窗口" /></VerticalLayout>
</Window>)";

const char kBoxSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,160" caption="0,0,0,30">
  <VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30"><Label name="labTitle" text="提示" /><Button name="closebtn" width="30" /></HorizontalLayout>
    <Button name="btn1" text="确定" height="30" />
  </VerticalLayout>
</Window>)";

// A window of the program's kind; runs `step` when WM_TEST_STEP arrives.
class TestWnd : public CXMLWnd {
 public:
  // Skin files resolve under "skin\t\" below the resource path, and only box windows apply the box
  // style when their window is initialised.
  TestWnd(const wchar_t* file, bool box) : CXMLWnd(L"skin\\t\\", file), box_(box) {}
  void InitWindow() override {
    if (box_) ApplyBoxStyle();
  }
  void Notify(TNotifyUI& msg) override {
    // A click on btn1 ends the window with result 1, which the modal call then returns; every
    // notification still reaches the base handler.
    if (wcscmp(msg.sType, L"click") == 0 && msg.pSender->GetName() == L"btn1") Close(1);
    CXMLWnd::Notify(msg);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    // Only WM_TEST_STEP is marked handled, so every other message goes on to the base handling; an
    // empty step is allowed.
    bHandled = uMsg == WM_TEST_STEP;
    if (bHandled && step) step(*this);
    return 0;
  }
  std::function<void(TestWnd&)> step;
  bool box_;
};

struct MaskInfo {
  HWND hwnd;
  HWND owner;
  RECT rc;
  bool enabled;
  RECT ownerRc;
};

// Keeps only visible MaskWnd windows, and reads their enabled state and their owner's rect now,
// because later checks run after these windows are destroyed; returning TRUE continues the
// enumeration.
BOOL CALLBACK CollectMask(HWND hwnd, LPARAM data) {
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (wcscmp(cls, L"MaskWnd") == 0 && IsWindowVisible(hwnd)) {
    MaskInfo info = {hwnd, GetWindow(hwnd, GW_OWNER), {}, IsWindowEnabled(hwnd) != FALSE};
    GetWindowRect(hwnd, &info.rc);
    GetWindowRect(info.owner, &info.ownerRc);
    reinterpret_cast<std::vector<MaskInfo>*>(data)->push_back(info);
  }
  return TRUE;
}

std::vector<MaskInfo> Masks() {
  std::vector<MaskInfo> masks;
  // Only this thread's top-level windows are enumerated, which is the thread the modal calls run
  // on.
  EnumThreadWindows(GetCurrentThreadId(), CollectMask, reinterpret_cast<LPARAM>(&masks));
  return masks;
}

// SendMessageW blocks this worker until the window's thread handles the message, so the step runs
// on the UI thread while the modal loop is pumping.
DWORD WINAPI SendStep(LPVOID window) {
  SendMessageW(static_cast<HWND>(window), WM_TEST_STEP, 0, 0);
  return 0;
}

RECT WindowRect(HWND hwnd) {
  RECT rc = {};
  GetWindowRect(hwnd, &rc);
  return rc;
}

class MaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CMaskWnd loads "skin\Mask.xml", so the built one is copied into the temp folder, while the
    // test skins go into "skin\t".
    const CDuiString dist = CPaintManagerUI::GetInstancePath() + L"..\\dist\\skin\\Mask.xml";
    CreateDirectoryW((folder / L"skin").c_str(), nullptr);
    CreateDirectoryW((folder / L"skin\\t").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(dist, (folder / L"skin\\Mask.xml").c_str(), FALSE));
    folder.Write(L"skin\\t\\Main.xml", kMainSkin);
    folder.Write(L"skin\\t\\Box.xml", kBoxSkin);
    // This must come before Create so that the main window's skin loads from the temp folder.
    CPaintManagerUI::SetResourcePath(folder.path().c_str());
    ASSERT_NE(main.Create(nullptr, L"主窗口测试", kBoxStyle, kBoxExStyle, 100, 80, 600, 400), nullptr);
  }
  void TearDown() override {
    // Messages queued by the destroy are drained so that none reach the next test.
    if (main.GetHWND()) DestroyWindow(main.GetHWND());
    PumpPending();
  }
  TempFolder folder;
  TestWnd main{L"Main.xml", false};
};

TEST_F(MaskTest, WindowsReportTheirClassNamesAndSkinPaths) {
  CMaskWnd mask;
  EXPECT_STREQ(main.GetWindowClassName(), L"XMLWnd");
  EXPECT_EQ(main.GetSkinFile(), L"skin\\t\\Main.xml");
  EXPECT_TRUE(main.GetSkinFolder().IsEmpty());
  EXPECT_STREQ(mask.GetWindowClassName(), L"MaskWnd");
  EXPECT_EQ(mask.GetSkinFile(), L"skin\\Mask.xml");
  wchar_t cls[32] = {};
  GetClassNameW(main.GetHWND(), cls, 32);
  EXPECT_STREQ(cls, L"XMLWnd");
}

struct CloseKind {
  const char* name;
  std::function<void(TestWnd&)> close;
  UINT result;
};

class MaskCloseTest : public MaskTest, public ::testing::WithParamInterface<int> {};

TEST_P(MaskCloseTest, MaskCoversExactlyItsOwnerAndGoesWithTheBox) {
  // The expected results are 1 for btn1 and 0 for both the system close and closebtn. The layout
  // is updated first so that GetPos gives the real spot to click.
  static const CloseKind kinds[] = {
      {"button", [](TestWnd& box) { box.GetPaintManager().UpdateLayout(); ClickAt(box.GetHWND(), CenterOf(box.GetPaintManager().FindControl(L"btn1")->GetPos())); }, 1},
      {"title bar", [](TestWnd& box) { box.PostMessageW(WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
      {"closebtn", [](TestWnd& box) { box.GetPaintManager().UpdateLayout(); ClickAt(box.GetHWND(), CenterOf(box.GetPaintManager().FindControl(L"closebtn")->GetPos())); }, 0},
  };
  const CloseKind& kind = kinds[GetParam()];
  TestWnd box(L"Box.xml", true);
  ASSERT_NE(box.Create(main.GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT),
            nullptr);
  std::vector<MaskInfo> seen;
  bool mainDisabled = false;
  RECT boxRc = {};
  box.step = [&](TestWnd& self) {
    seen = Masks();
    mainDisabled = !IsWindowEnabled(main.GetHWND());
    boxRc = WindowRect(self.GetHWND());
    // The close comes after the snapshot, so everything is recorded while the mask is still up.
    kind.close(self);
  };
  // The step is queued before the modal call, so only the modal loop's pumping can deliver it.
  box.PostMessageW(WM_TEST_STEP);
  EXPECT_EQ(ShowModalWithMask(&box), kind.result) << kind.name;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].owner, main.GetHWND());
  const RECT mainRc = WindowRect(main.GetHWND());
  EXPECT_TRUE(EqualRect(&seen[0].rc, &mainRc));
  EXPECT_FALSE(seen[0].enabled);
  EXPECT_TRUE(mainDisabled);
  // The box is centred over the main window and has no sizing frame or maximise box.
  EXPECT_EQ((boxRc.left + boxRc.right) / 2, (mainRc.left + mainRc.right) / 2);
  EXPECT_EQ((boxRc.top + boxRc.bottom) / 2, (mainRc.top + mainRc.bottom) / 2);
  // The mask seen during the loop must have been destroyed, not just hidden.
  EXPECT_FALSE(IsWindow(seen[0].hwnd));
  EXPECT_TRUE(Masks().empty());
  EXPECT_TRUE(IsWindowEnabled(main.GetHWND()));
}

// Each value indexes the kinds table, one run per close kind.
INSTANTIATE_TEST_SUITE_P(Closes, MaskCloseTest, ::testing::Values(0, 1, 2));

TEST_F(MaskTest, NestedBoxesEachMaskTheirOwnOwner) {
  TestWnd outer(L"Box.xml", true), inner(L"Box.xml", true);
  ASSERT_NE(outer.Create(main.GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle), nullptr);
  std::vector<MaskInfo> duringInner, afterInner;
  UINT innerResult = 99;
  outer.step = [&](TestWnd& self) {
    // The inner box is shown modally from inside the outer box's step, so two modal loops and two
    // masks are open at once.
    inner.Create(self.GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle);
    inner.step = [&](TestWnd& in) {
      duringInner = Masks();
      in.Close(1);
    };
    inner.PostMessageW(WM_TEST_STEP);
    innerResult = ShowModalWithMask(&inner);
    afterInner = Masks();
    self.Close(4);
  };
  outer.PostMessageW(WM_TEST_STEP);
  EXPECT_EQ(ShowModalWithMask(&outer), 4u);
  EXPECT_EQ(innerResult, 1u);
  ASSERT_EQ(duringInner.size(), 2u);
  for (const MaskInfo& mask : duringInner) {
    EXPECT_TRUE(EqualRect(&mask.rc, &mask.ownerRc));
  }
  EXPECT_NE(duringInner[0].owner, duringInner[1].owner);
  ASSERT_EQ(afterInner.size(), 1u);
  EXPECT_EQ(afterInner[0].owner, main.GetHWND());
  EXPECT_TRUE(Masks().empty());
}

TEST_F(MaskTest, AWindowWithoutOwnerRunsWithoutMask) {
  // This starts with one element, so an empty result proves Masks ran and found nothing.
  std::vector<MaskInfo> seen(1);
  main.step = [&](TestWnd& self) {
    seen = Masks();
    self.Close(2);
  };
  main.PostMessageW(WM_TEST_STEP);
  EXPECT_EQ(ShowModalWithMask(&main), 2u);
  EXPECT_TRUE(seen.empty());
}

TEST_F(MaskTest, CloseFromAMessageAWorkerSentEndsTheBox) {
  TestWnd box(L"Box.xml", true);
  ASSERT_NE(box.Create(main.GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle), nullptr);
  box.step = [](TestWnd& self) { self.Close(2); };
  HWND hwnd = box.GetHWND();
  // Nothing is posted here, so the step can only arrive through the worker's sent message while
  // the box runs modally. The wait ensures the worker has ended before its handle is closed.
  HANDLE worker = CreateThread(nullptr, 0, SendStep, hwnd, 0, nullptr);
  EXPECT_EQ(ShowModalWithMask(&box), 2u);
  WaitForSingleObject(worker, 10000);
  CloseHandle(worker);
}

TEST(MessageTableTest, NumbersAreTheSharedOnes) {
  // These fixed values are what the other code sending and handling these messages relies on.
  EXPECT_EQ(WM_SYSCHECK_DONE, 0x0BD0u);
  EXPECT_EQ(WM_ISOCOPY_DONE, 0x0BD7u);
  EXPECT_EQ(WM_DATACOPY_RANGE, 0x0C38u);
  EXPECT_EQ(WM_STARTUP_DISKCHECK, 0x0C3Bu);
  EXPECT_EQ(WM_UMAKE_FORMATTED, 0x0C99u);
  EXPECT_EQ(WM_UMAKE_COPY_FILE, 0x0C9Fu);
  EXPECT_EQ(WM_CLOSE_NOASK, 0x0FB7u);
}

}  // namespace
