// The USB page in the real main window, over a described machine whose sticks sit on letters no
// test writes to: its rows, the selection, the buttons and their boxes, the make state and the
// make worker's messages passed on to the make box. The stick jobs and the make are stand-ins.
#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_machine.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/frame_fixture.h"
#include "tests/ui/usb_rows.h"
#include "ui/download_box.h"
#include "ui/format_msg_box.h"
#include "ui/make_box.h"
#include "ui/udisk_page.h"
#include "usbmaker/usb_cancel.h"

namespace {

using RowSeen = UsbRowSeen;

class UDiskPageTest : public FrameFixture {
 protected:
  // The records (pe.json, downlist.json) go to a temp folder of this process: the check that
  // another test process starts at the same time drops the WinPE file a shared pe.json names
  // when its size is not the catalogue's.
  void SetUp() override {
    FrameFixture::SetUp();
    sharedTemp = param->m_sTempFolder;
    temp = std::make_unique<TempFolder>();
    param->m_sTempFolder = temp->path() + L"\\";
    machine.AddDisk(0).Size(256 * kGiB).Part(L'C', 100 * kGiB);
  }
  void TearDown() override {
    FrameFixture::TearDown();
    param->m_sTempFolder = sharedTemp;
    temp.reset();
  }
  std::wstring sharedTemp;
  std::unique_ptr<TempFolder> temp;

  // A stick of `bytes` on `letter` as disk `number`.
  void Plug(uint32_t number, wchar_t letter, int64_t bytes, const wchar_t* label = L"KINGSTON") {
    machine.AddDisk(number).Usb().Removable().Identity(L"Kingston", L"DataTraveler", std::to_wstring(number))
        .Size(bytes ? bytes : kMiB).Part(letter, bytes).Label(label);
  }
  void Unplug(uint32_t number) { machine.AddDisk(number).Usb().Removable().NoMedia(); }
  void DeviceChange(CFrameWnd& frame, WPARAM event) {
    SendMessageW(frame.GetHWND(), WM_DEVICECHANGE, event, 0);
    PumpPending();
  }

  // The main window with the program's own USB page, on the USB tool.
  void OpenOnUsb(CFrameWnd& frame) {
    ASSERT_NE(frame.Create(nullptr, L"U盘页测试", kBoxStyle, kBoxExStyle), nullptr);
    frame.GetPaintManager().UpdateLayout();
    // The check the window starts writes the catalogue's records, the WinPE one among them, from
    // its worker: it ends before the test sets them.
    CCheckPage* check = frame.GetReinstallModule()->GetCheckPage();
    ASSERT_TRUE(PumpUntil([check] { return check->IsCheckDone(); }, 30000));
    usbApp.m_peInfo.sFileName = L"RORE64.iso";  // the catalogue named the WinPE component
    Click(frame, L"optUDiskTool");
    ASSERT_EQ(frame.GetCurrentModule(), 1);
    page = static_cast<CUDiskModule*>(frame.GetUDiskModule());
  }

  std::vector<RowSeen> Rows(CFrameWnd& frame) {
    WindowState state;
    EXPECT_TRUE(ReadWindowState(frame.GetHWND(), state));
    return UsbRows(state);
  }
  std::wstring ListBackground(CFrameWnd& frame) { return Find(frame, L"listUDisk")->GetBkImage(); }
  // A WinPE component in the PE folder, named by the catalogue: the make box follows the warning.
  // Its path, for the test to delete.
  std::wstring PutPeComponent() {
    const std::wstring name = L"pe-make-" + std::to_wstring(GetCurrentProcessId()) + L".iso";
    const std::wstring path = param->m_sPeFolder + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, "pepe", 4, &written, nullptr);
    CloseHandle(file);
    usbApp.m_peInfo.sFileName = name;
    usbApp.m_peInfo.nFileSize = 4;
    return path;
  }

  FakeMachine machine;
  std::vector<std::wstring> jobs;  // the stand-in stick jobs run, on the worker
  std::atomic<int> makes{0};       // the stand-in make steps begun
  UDiskEnvironment Environment() {
    UDiskEnvironment env;
    env.restore = [this](const UsbStickChoice& s) {
      jobs.push_back(L"restore " + std::wstring(1, s.letter) + L" " + std::to_wstring(s.diskNumber));
      return true;
    };
    env.convert = [this](const UsbStickChoice& s) {
      jobs.push_back(L"convert " + std::wstring(1, s.letter) + L" " + std::to_wstring(s.diskNumber));
      return true;
    };
    // The make waits until it is cancelled, as a tool run does.
    env.makeUsb = [this](const UsbStickChoice&, std::atomic<HWND>*) {
      ++makes;
      WaitForSingleObject(g_usbCancel.Event(), 30000);
      return 0;
    };
    return env;
  }
  CAppSession usbApp{InstallEnvironment(), Environment()};
  CUDiskModule* page = nullptr;
};

TEST_F(UDiskPageTest, RowsShowTheSticksWithTheirSizes) {
  struct Case {
    uint32_t disk;
    wchar_t letter;
    int64_t bytes;
    const wchar_t* name;
    const wchar_t* size;
  };
  const Case cases[] = {
      {2, L'J', 1023, L"J:(hd2) KINGSTON", L" 1023B"},
      {3, L'K', 1024, L"K:(hd3) KINGSTON", L" 1.00K"},
      {4, L'L', kMiB, L"L:(hd4) KINGSTON", L" 1.00M"},
      {5, L'M', kGiB, L"M:(hd5) KINGSTON", L" 1.00G"},
      {6, L'N', 0, L"N:(hd6) KINGSTON", L""},
  };
  for (const Case& c : cases) Plug(c.disk, c.letter, c.bytes);
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  const std::vector<RowSeen> rows = Rows(frame);
  ASSERT_EQ(rows.size(), 5u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(rows[i].name, cases[i].name);
    EXPECT_EQ(rows[i].size, cases[i].size);
  }
  SaveScreenshot(L"usb-page-sizes");
  // The first stick is chosen at the start.
  EXPECT_TRUE(rows[0].selected);
  EXPECT_EQ(rows[0].background, L"skin\\u\\UDiskSel-bg.png");
  EXPECT_EQ(ListBackground(frame), L"");
  frame.Close(2);
  PumpPending();
}

TEST_F(UDiskPageTest, WithoutAStickTheStickButtonsAskForOneAndTheHotKeysStillOpen) {
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  EXPECT_EQ(ListBackground(frame), L"skin\\u\\NoneUsb-bg.png");
  SaveScreenshot(L"usb-page-none");
  for (const wchar_t* button : {L"btnInit", L"btnFormat", L"btnSimulat"}) {
    SCOPED_TRACE(button);
    BoxAnswerer answer({L"btn1"});
    Click(frame, button);
    answer.Join();
    EXPECT_EQ(answer.Text(0, L"reText"), L"请选择相应的U盘设备后重试！");
  }
  BoxAnswerer hotKeys({L"closebtn"});
  Click(frame, L"btnKeySearch");
  hotKeys.Join();
  EXPECT_EQ(hotKeys.answered.load(), 1);
  EXPECT_NE(hotKeys.Text(0, L"optBJB"), L"<none>");
  EXPECT_TRUE(jobs.empty());
  frame.Close(2);
  PumpPending();
}

TEST_F(UDiskPageTest, TheSelectionAndItsHighlightFollowTheClickedRow) {
  Plug(2, L'J', 8 * kGiB);
  Plug(3, L'K', 16 * kGiB, L"SANDISK");
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  frame.GetPaintManager().UpdateLayout();
  // A click on the second row's option.
  WindowState state;
  ASSERT_TRUE(ReadWindowState(frame.GetHWND(), state));
  std::vector<RECT> options;
  for (const ControlState& c : state.controls)
    if (c.name == L"optUsb") options.push_back(c.rc);
  ASSERT_EQ(options.size(), 2u);
  ClickAt(frame.GetHWND(), CenterOf(options[1]));
  PumpPending();
  const std::vector<RowSeen> rows = Rows(frame);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].selected);
  EXPECT_EQ(rows[0].background, L"");
  EXPECT_TRUE(rows[1].selected);
  EXPECT_EQ(rows[1].background, L"skin\\u\\UDiskSel-bg.png");
  SaveScreenshot(L"usb-page-two-second");
  ASSERT_NE(usbApp.m_udisk.GetSelected(), nullptr);
  EXPECT_EQ(usbApp.m_udisk.GetSelected()->root, L"K:\\");
  frame.Close(2);
  PumpPending();
}

TEST_F(UDiskPageTest, RowsFollowPluggingAndUnplugging) {
  Plug(2, L'J', 8 * kGiB);
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  ASSERT_EQ(Rows(frame).size(), 1u);
  Plug(3, L'K', 16 * kGiB);
  DeviceChange(frame, DBT_DEVICEARRIVAL);
  std::vector<RowSeen> rows = Rows(frame);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, L"K:(hd3) KINGSTON");
  Unplug(2);  // the chosen one
  DeviceChange(frame, DBT_DEVICEREMOVECOMPLETE);
  rows = Rows(frame);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, L"K:(hd3) KINGSTON");
  // The remaining stick is chosen.
  EXPECT_TRUE(rows[0].selected);
  SaveScreenshot(L"usb-page-one");
  Unplug(3);
  DeviceChange(frame, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_TRUE(Rows(frame).empty());
  EXPECT_EQ(ListBackground(frame), L"skin\\u\\NoneUsb-bg.png");
  frame.Close(2);
  PumpPending();
}

TEST_F(UDiskPageTest, TheQuestionsNameTheWholeStickAndTheJobRunsOnIt) {
  machine.AddDisk(2).Usb().Removable().Identity(L"Kingston", L"DataTraveler", L"2").Size(16 * kGiB)
      .Part(L'J', 8 * kGiB).Label(L"KINGSTON").Part(L'K', 8 * kGiB);
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  struct Case {
    const wchar_t* button;
    const wchar_t* question;
    const wchar_t* done;
    const wchar_t* job;
  };
  const Case cases[] = {
      {L"btnInit", L"本次操作将会永久删除 J,K:(hd2) KINGSTON 盘上的所有数据，且不能恢复，您是否继续执行该操作?",
       L"初始化成功", L"restore J 2"},
      {L"btnFormat", L"您确定要将U盘（J,K:(hd2) KINGSTON）转化为NTFS格式吗?", L"NTFS格式转化成功", L"convert J 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    jobs.clear();
    std::wstring question, outcome;
    std::thread user([&] {
      HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗");
      WindowState state;
      if (!box || !ReadWindowState(box, state) || !state.Find(L"reText")) return;
      question = state.Find(L"reText")->text;
      ClickByName(box, L"btn1");
      for (int i = 0; i < 500 && outcome.empty(); ++i) {
        Sleep(20);
        if (ReadWindowState(box, state) && state.Find(L"tab") && state.Find(L"tab")->value == L"2")
          outcome = state.Find(L"labText1")->text;
      }
      ClickByName(box, L"btnOk");
    });
    Click(frame, c.button);
    user.join();
    EXPECT_EQ(question, c.question);
    EXPECT_EQ(outcome, c.done);
    EXPECT_EQ(jobs, std::vector<std::wstring>({c.job}));
    EXPECT_EQ(page->OpenFormatBox(), nullptr);
  }
  frame.Close(2);
  PumpPending();
}

TEST_F(UDiskPageTest, TheMakeWarningNamesTheStickAndADeclineStartsNothing) {
  Plug(2, L'J', 8 * kGiB);
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  std::wstring warning;
  std::thread user([&] {
    HWND box = WaitForProcessWindow(GetCurrentProcessId(), L"XMLWnd", L"Vardelo弹窗");
    WindowState state;
    if (!box || !ReadWindowState(box, state) || !state.Find(L"reText")) return;
    warning = state.Find(L"reText")->text;
    SaveScreenshot(L"usb-make-warning");
    ClickByName(box, L"btn2");
  });
  Click(frame, L"btnMakeUDisk");
  user.join();
  EXPECT_EQ(warning, L"您的U盘（J:(hd2) KINGSTON）将被格式化，请确认好您的资料已经备份！");
  EXPECT_EQ(usbApp.m_udisk.MakeWorker(), nullptr);
  frame.Close(2);
  PumpPending();
}

TEST_F(UDiskPageTest, TheMakeStateFollowsTheStepsThatSucceeded) {
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  struct Step {
    UINT message;
    WPARAM wParam;
    int state;
  };
  const Step steps[] = {
      {WM_UMAKE_FORMATTED, 0, 0}, {WM_UMAKE_FORMATTED, 1, 1}, {WM_UMAKE_PARTITIONED, 0, 1},
      {WM_UMAKE_PARTITIONED, 1, 2}, {WM_UMAKE_PE_WRITTEN, 0, 2}, {WM_UMAKE_PE_WRITTEN, 1, 3},
      {WM_UMAKE_COPY_BEGIN, 0, 4},
  };
  for (const Step& s : steps) {
    SendMessageW(frame.GetHWND(), s.message, s.wParam, 0);
    EXPECT_EQ(usbApp.m_udisk.uDiskState, s.state) << s.message << " " << s.wParam;
  }
  frame.Close(2);
  PumpPending();
}

TEST_F(UDiskPageTest, TheCopyMessagesReachAnOpenMakeBoxIntact) {
  Plug(2, L'J', 8 * kGiB);
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  const std::wstring pe = PutPeComponent();
  std::wstring fileShown;
  std::thread worker([&] {
    const DWORD pid = GetCurrentProcessId();
    HWND warning = WaitForBoxShowing(pid, L"reText");
    if (!warning || !ClickByName(warning, L"btn1")) return;
    HWND box = WaitForBoxShowing(pid, L"gif1");
    if (!box) return;
    // As the make worker does before the box took it over: sent to the main window, the name
    // valid only while the send lasts.
    SendMessageW(frame.GetHWND(), WM_UMAKE_COPY_BEGIN, 0, 0);
    wchar_t name[MAX_PATH] = L"E:\\win10_x64.gho";
    SendMessageW(frame.GetHWND(), WM_UMAKE_COPY_FILE, reinterpret_cast<WPARAM>(name), 0);
    wcscpy(name, L"#########");
    fileShown = BoxText(box, L"labCopyFile");
    PostMessageW(box, WM_CLOSE_NOASK, 0, 0);
  });
  Click(frame, L"btnMakeUDisk");
  worker.join();
  EXPECT_EQ(fileShown, L"E:\\win10_x64.gho");
  // The box stopped the make it started; nothing is left recorded.
  EXPECT_EQ(usbApp.m_udisk.MakeWorker(), nullptr);
  EXPECT_EQ(page->OpenMakeBox(), nullptr);
  EXPECT_EQ(usbApp.m_udisk.openMakeBox.load(), nullptr);
  frame.Close(2);
  PumpPending();
  DeleteFileW(pe.c_str());
}

// "btnMakeUDisk" while the WinPE component is missing: after the warning, the download box over the
// one row "PE组件", recorded by the page and its window given to the workers. Done, it closes itself
// and the make box takes the make over; cancelled, nothing more happens. Either way nothing is
// left recorded.
TEST_F(UDiskPageTest, AMissingWinPeComponentIsDownloadedInTheDownloadBoxBeforeTheMake) {
  Plug(2, L'J', 8 * kGiB);
  struct Case {
    const char* name;
    bool cancel;
  };
  const Case cases[] = {{"downloaded", false}, {"cancelled", true}};
  const int64_t size = 3 * kMiB + 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring file = L"pe-udisk-" + std::to_wstring(GetCurrentProcessId()) + L".iso";
    const std::wstring path = param->m_sPeFolder + file;
    DeleteFileW(path.c_str());
    CFrameWnd frame(&usbApp);
    OpenOnUsb(frame);
    usbApp.m_peInfo.sFileName = file;
    usbApp.m_peInfo.nFileSize = size;
    // The server holds back all but the first MiB until the test has seen the box: the download
    // cannot end and close the box first, however fast it runs.
    const std::string served = testserver::UniqueName(c.name) + ".iso";
    const std::string url =
        testserver::Url("/files/" + served + "?size=" + std::to_string(size) + "&seed=7&gate=" + std::to_string(kMiB));
    usbApp.m_peInfo.sUrl.assign(url.begin(), url.end());

    WindowState downloading;
    HWND recorded = nullptr, given = nullptr;
    std::wstring question, stuck;
    bool makeBoxShown = false;
    std::thread user([&] {
      const DWORD pid = GetCurrentProcessId();
      // A step that does not come: what the boxes show is kept, and they close so the test ends.
      const auto giveUp = [&stuck](const wchar_t* step) {
        stuck = std::wstring(step) + L":";
        for (HWND w : ProcessBoxes()) {
          WindowState state;
          if (!ReadWindowState(w, state)) continue;
          for (const ControlState& control : state.controls)
            if (control.visible && !control.text.empty()) stuck += L" " + control.name + L"=" + control.text;
        }
        CloseProcessBoxes();
      };
      HWND warning = WaitForBoxShowing(pid, L"reText");
      if (!warning || !ClickByName(warning, L"btn1")) return giveUp(L"no warning");
      HWND box = WaitForBoxShowing(pid, L"listDownload");
      if (!box || !ReadWindowState(box, downloading)) return giveUp(L"no download box");
      recorded = page->OpenDownloadBox() ? page->OpenDownloadBox()->GetHWND() : nullptr;
      given = usbApp.m_udisk.openDownloadBox;
      if (!c.cancel && testserver::Post("/files-open/" + served).status != 200) return giveUp(L"gate not opened");
      if (c.cancel) {
        SaveScreenshot(L"usb-page-download-pe");
        ClickByName(box, L"btnCancelDownload");
        HWND ask = WaitForBoxShowing(pid, L"reText", kDownloadQuitQuestion);
        if (!ask || !ClickByName(ask, L"btn1")) return giveUp(L"no question");
        question = kDownloadQuitQuestion;
        return;
      }
      HWND make = WaitForBoxShowing(pid, L"gif1", L"", 60000);
      makeBoxShown = make != nullptr;
      if (!make) return giveUp(L"no make box");
      for (HWND w : {make, box}) PostMessageW(w, WM_CLOSE_NOASK, 0, 0);
    });
    Click(frame, L"btnMakeUDisk");
    user.join();
    ASSERT_EQ(stuck, L"");

    ASSERT_NE(downloading.Find(L"listDownload"), nullptr);
    std::vector<std::wstring> rows;
    for (const ControlState& control : downloading.controls)
      if (control.name == L"labTaskName") rows.push_back(control.text);
    EXPECT_EQ(rows, std::vector<std::wstring>({L"PE组件"}));
    EXPECT_EQ(downloading.Find(L"btnFolder")->text, L"");
    EXPECT_FALSE(downloading.Find(L"btnFolder")->enabled);
    EXPECT_NE(recorded, nullptr);
    EXPECT_EQ(given, recorded);
    if (c.cancel) {
      EXPECT_EQ(question, kDownloadQuitQuestion);
      EXPECT_FALSE(makeBoxShown);
    } else {
      EXPECT_TRUE(makeBoxShown);
      boost::system::error_code error;
      EXPECT_EQ(boost::filesystem::file_size(path, error), static_cast<uintmax_t>(size)) << error.message();
    }
    EXPECT_EQ(page->OpenDownloadBox(), nullptr);
    EXPECT_EQ(page->OpenMakeBox(), nullptr);
    EXPECT_EQ(usbApp.m_udisk.openDownloadBox.load(), nullptr);
    EXPECT_EQ(usbApp.m_udisk.MultiDownWorker(), nullptr);
    EXPECT_EQ(usbApp.m_udisk.MakeWorker(), nullptr);
    frame.Close(2);
    PumpPending();
    DeleteFileW(path.c_str());
  }
}

// The questions before the make and the initialisation run message loops in which the stick list
// changes: the stick the user confirmed is looked up again afterwards. Pulled, or replaced by
// another on its letter and disk number, it gets no job: the make box says "没找到U盘", the
// initialisation fails.
TEST_F(UDiskPageTest, AStickThatChangesDuringTheQuestionGetsNoJob) {
  struct Case {
    const char* name;
    const wchar_t* button;
    bool replace;
    const wchar_t* outcome;
  };
  const Case cases[] = {
      {"make, pulled", L"btnMakeUDisk", false, L"没找到U盘"},
      {"make, replaced", L"btnMakeUDisk", true, L"没找到U盘"},
      {"initialise, pulled", L"btnInit", false, L"初始化失败"},
      {"initialise, replaced", L"btnInit", true, L"初始化失败"},
  };
  Plug(2, L'J', 8 * kGiB);
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  const std::wstring pe = PutPeComponent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stick the user chooses, plugged in again.
    machine.RemoveDisk(2);
    DeviceChange(frame, DBT_DEVICEREMOVECOMPLETE);
    Plug(2, L'J', 8 * kGiB);
    DeviceChange(frame, DBT_DEVICEARRIVAL);
    ASSERT_NE(usbApp.m_udisk.GetSelected(), nullptr);
    jobs.clear();
    makes = 0;
    std::wstring outcome;
    std::thread user([&] {
      const DWORD pid = GetCurrentProcessId();
      HWND question = WaitForBoxShowing(pid, L"reText");
      if (!question) return;
      // The list changes while the question is open.
      Unplug(2);
      SendMessageW(frame.GetHWND(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
      if (c.replace) {
        machine.AddDisk(2).Usb().Removable().Identity(L"SanDisk", L"Cruzer", L"OTHER").Size(8 * kGiB)
            .Part(L'J', 8 * kGiB).Label(L"KINGSTON");
        SendMessageW(frame.GetHWND(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
      }
      if (!ClickByName(question, L"btn1")) return;
      HWND box = WaitForBoxShowing(pid, L"labText1", c.outcome, 20000);
      outcome = box ? BoxText(box, L"labText1") : L"";
      CloseProcessBoxes();
    });
    Click(frame, c.button);
    user.join();
    PumpPending();
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(makes.load(), 0);
    EXPECT_EQ(usbApp.m_udisk.MakeWorker(), nullptr);
  }
  frame.Close(2);
  PumpPending();
  DeleteFileW(pe.c_str());
}

// "btnSimulat" on a stick whose letter no longer leads to its disk (no device message came yet):
// no test boot, and the page asks for a stick as it does with none.
TEST_F(UDiskPageTest, ATestBootOfAStickThatIsNotThereAsksForOne) {
  Plug(2, L'J', 8 * kGiB);
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  Unplug(2);
  BoxAnswerer answer({L"btn1"});
  Click(frame, L"btnSimulat");
  answer.Join();
  EXPECT_EQ(answer.Text(0, L"reText"), L"请选择相应的U盘设备后重试！");
  frame.Close(2);
  PumpPending();
}

// While an install is busy, the stick actions are refused with a message and run nothing.
TEST_F(UDiskPageTest, StickActionsAreRefusedWhileAnInstallIsBusy) {
  Plug(2, L'J', 8 * kGiB);
  CFrameWnd frame(&usbApp);
  OpenOnUsb(frame);
  usbApp.m_install.SetInstallBusy(true);
  bool pictured = false;
  for (const wchar_t* button : {L"btnMakeUDisk", L"btnInit", L"btnFormat", L"btnSimulat"}) {
    SCOPED_TRACE(button);
    std::wstring text;
    std::thread user([&] {
      HWND box = WaitForBoxShowing(GetCurrentProcessId(), L"reText");
      if (!box) return;
      text = BoxText(box, L"reText");
      if (!pictured) SaveScreenshot(L"usb-page-install-busy");
      pictured = true;
      ClickByName(box, L"btn1");
    });
    Click(frame, button);
    user.join();
    EXPECT_EQ(text, CUDiskModule::kInstallBusyText);
  }
  usbApp.m_install.SetInstallBusy(false);
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(usbApp.m_udisk.MakeWorker(), nullptr);
  frame.Close(2);
  PumpPending();
}

}  // namespace
