// The main window: its pages, the quit question and the start-up disk check.
#include <gtest/gtest.h>

#include <string>

#include "core/global_param.h"
#include "ui/app_session.h"
#include "tests/support/box_answerer.h"
#include "tests/support/fake_machine.h"
#include "ui/frame_wnd.h"

using namespace DuiLib;

namespace {

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::EnableProbe(true);
    CPaintManagerUI::SetResourcePath((std::wstring(CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\").c_str());
    param = CGlobalParam::GetInstance();
    wasRemovable = param->m_bFromUsbOrSystemDrive;
  }
  void TearDown() override {
    param->m_bFromUsbOrSystemDrive = wasRemovable;
    PumpPending();
    CPaintManagerUI::EnableProbe(false);
  }
  // Not the program's title: a test of the real program may look for that meanwhile.
  void Open(CFrameWnd& frame) { ASSERT_NE(frame.Create(nullptr, L"主窗口测试", kBoxStyle, kBoxExStyle), nullptr); }

  std::shared_ptr<CGlobalParam> param;
  bool wasRemovable = false;
  CAppSession app;
};

TEST_F(FrameTest, HasThePagesOfTheThreeModules) {
  CFrameWnd frame(&app);
  Open(frame);
  CPaintManagerUI& pm = frame.GetPaintManager();
  auto* tab = static_cast<CTabLayoutUI*>(pm.FindControl(L"tabUI"));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetCount(), 3);
  EXPECT_EQ(tab->GetCurSel(), 0);
  for (const wchar_t* name : {L"optReInstall", L"optUDiskTool", L"optTutorial", L"btnService"})
    EXPECT_NE(pm.FindControl(name), nullptr) << name;
  EXPECT_EQ(app.m_pFrame, &frame);
  EXPECT_EQ(frame.GetCurrentModule(), 0);
  frame.Close(2);  // a close without the question
  EXPECT_EQ(ShowModalWithMask(&frame), 2u);
}

TEST_F(FrameTest, QuitQuestionKeepsTheWindowUnlessConfirmed) {
  CFrameWnd frame(&app);
  Open(frame);
  {
    BoxAnswerer no({L"btn2"});
    frame.Close(0);
    ASSERT_TRUE(PumpUntil([&] { return no.answered == 1; }));
    no.Join();
    EXPECT_EQ(no.Text(0, L"reText"), L"程序正在运行，确定要退出？");
    EXPECT_EQ(no.Text(0, L"labTitle"), L"提示");
    EXPECT_EQ(no.Text(0, L"btn1"), L"确定");
    EXPECT_EQ(no.Text(0, L"btn2"), L"取消");
  }
  PumpPending();
  EXPECT_TRUE(IsWindow(frame.GetHWND()));
  BoxAnswerer yes({L"btn1"});
  frame.Close(1);
  EXPECT_EQ(ShowModalWithMask(&frame), 1u);
  yes.Join();
  EXPECT_EQ(yes.answered, 1);
  EXPECT_FALSE(IsWindow(frame.GetHWND()));
}

TEST_F(FrameTest, StartFromTheSystemDriveWithOneLocalDiskRefusesToRun) {
  FakeMachine machine;
  machine.AddDisk(0).Part(L'C', 100 * kGiB);
  machine.AddDisk(1).Usb().Removable().Part(L'E', 8 * kGiB);  // a stick does not count
  param->m_bFromUsbOrSystemDrive = true;
  CFrameWnd frame(&app);
  BoxAnswerer answers({L"btn1", L"btn1"});  // the notice, then the quit question
  Open(frame);
  EXPECT_EQ(ShowModalWithMask(&frame), 1u);
  answers.Join();
  EXPECT_EQ(answers.Text(0, L"reText"), L"检测到当前电脑只有一个本地磁盘，无法启动软件！");
  EXPECT_EQ(answers.Text(1, L"reText"), L"程序正在运行，确定要退出？");
  EXPECT_EQ(app.m_pFrame, nullptr);  // no modules at such a start
}

}  // namespace
