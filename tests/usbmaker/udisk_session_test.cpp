// The USB maker's controller: the stick list as sticks come and go, and the
// make button's branches. The machine is a fake one; no disk is touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/install_fixture.h"
#include "core/handle.h"
#include "core/window_messages.h"
#include "tests/support/fake_machine.h"
#include "tests/support/message_window.h"
#include "tests/usbmaker/fake_udisk_page.h"
#include "usbmaker/udisk_session.h"
#include "usbmaker/umake_thread.h"
#include "usbmaker/usb_cancel.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UDiskSessionTest : public InstallFixture {
 protected:
  void SetUp() override {
    Prepare(ScriptedEngine::kName);
    NewSession(Environment());
    machine_.SetSystemDirectory(L"C:\\Windows\\system32");
    machine_.AddDisk(0).Part(L'C', 100 * kGiB);
    UDiskEnvironment usb;
    usb.makeUsb = [this](const UsbStickChoice& stick, std::atomic<HWND>*) {
      made_.push_back(stick.identity.serial);
      return make_ ? make_() : 1;
    };
    usb.restore = [this](const UsbStickChoice& stick) {
      restored_.push_back(stick.identity.serial);
      return true;
    };
    udisk_ = std::make_unique<CUDiskSession>(&images_, &pe_, session_.get(), Environment(), usb);
    page_.session = udisk_.get();
    udisk_->SetPage(&page_);
    g_usbCancel.Clear();
  }
  void TearDown() override {
    udisk_.reset();
    InstallFixture::TearDown();
  }

  // An 8 GiB stick on `letter` whose disk has the serial `serial`, its volume the label `label`
  // and the serial number `volumeSerial`.
  void Plug(uint32_t disk, wchar_t letter, const std::wstring& serial, const std::wstring& label = L"KINGSTON",
            DWORD volumeSerial = 0x1111) {
    machine_.AddDisk(disk).Usb().Removable().Size(8 * kGiB).Identity(L"Kingston", L"DataTraveler", serial)
        .Part(letter, 8 * kGiB).Label(label).VolumeSerial(volumeSerial);
  }
  // No make worker, and one stick on K: whose disk has the serial `serial`, listed anew.
  void PlugTheOnlyStick(const std::wstring& serial) {
    udisk_->AbandonMake();
    machine_.RemoveDisk(2);
    udisk_->RefreshUsbList();
    Plug(2, L'K', serial);
    udisk_->RefreshUsbList();
  }
  std::wstring Selected() const {
    const DriveInfo* s = udisk_->GetSelected();
    return s ? s->root : L"(none)";
  }

  // The make step: the serial of each stick it ran on; `make_` (empty: success) decides its result.
  std::vector<std::wstring> made_;
  // The initialise: the serial of each stick it ran on.
  std::vector<std::wstring> restored_;
  std::function<int()> make_;
  void PePresent() {
    pe_.sFileName = L"pe.iso";
    pe_.nFileSize = 10;
    WriteFileBytes(params_->m_sPeFolder + L"pe.iso", std::string(10, 'p'));
  }
  bool WaitForMakeEnd() {
    for (int i = 0; i < 2000 && !udisk_->makeDone; ++i) Sleep(10);
    return udisk_->makeDone;
  }

  FakeMachine machine_;
  FakeUDiskPage page_;
  ScriptedEngine engine_;
  std::unique_ptr<CUDiskSession> udisk_;
};

TEST_F(UDiskSessionTest, TheListFollowsTheSticksAsTheyComeAndGo) {
  udisk_->RefreshUsbList();
  EXPECT_THAT(page_.rows, IsEmpty());
  EXPECT_EQ(page_.background, CUDiskSession::kNoStickBackground);

  Plug(2, L'K', L"S-1");
  udisk_->RefreshUsbList();
  EXPECT_THAT(page_.RowTexts(), ElementsAre(L"K:(hd2) KINGSTON"));
  EXPECT_EQ(page_.background, L"");
  EXPECT_EQ(Selected(), L"K:\\");

  // A second stick is listed; the selection stays.
  Plug(3, L'L', L"S-2", L"BLUE");
  udisk_->RefreshUsbList();
  EXPECT_THAT(page_.RowTexts(), ElementsAre(L"K:(hd2) KINGSTON", L"L:(hd3) BLUE"));
  EXPECT_EQ(Selected(), L"K:\\");

  // The unselected one goes: only its row.
  machine_.RemoveDisk(3);
  udisk_->RefreshUsbList();
  EXPECT_THAT(page_.RowTexts(), ElementsAre(L"K:(hd2) KINGSTON"));
  EXPECT_EQ(Selected(), L"K:\\");
  EXPECT_FALSE(g_usbCancel.IsSet());

  // Another stick on the same letter and disk number: the old row goes with
  // the selection, the new one is listed anew. No job runs: nothing is
  // cancelled or ended.
  machine_.RemoveDisk(2);
  Plug(2, L'K', L"S-3");
  const DriveInfo* before = udisk_->GetSelected();
  udisk_->RefreshUsbList();
  EXPECT_EQ(page_.Count(L"remove K:(hd2) KINGSTON"), 1);
  EXPECT_THAT(page_.RowTexts(), ElementsAre(L"K:(hd2) KINGSTON"));
  EXPECT_NE(page_.rows[0].key, before);
  EXPECT_FALSE(g_usbCancel.IsSet());
  EXPECT_EQ(Selected(), L"K:\\");

  // The selected stick goes.
  machine_.RemoveDisk(2);
  udisk_->RefreshUsbList();
  EXPECT_THAT(page_.rows, IsEmpty());
  EXPECT_EQ(Selected(), L"(none)");
  EXPECT_FALSE(g_usbCancel.IsSet());
  EXPECT_EQ(page_.background, CUDiskSession::kNoStickBackground);
}

TEST_F(UDiskSessionTest, AStickWithTwoLettersIsOneRowAndNothingIsSelectedUnderABox) {
  machine_.AddDisk(2).Usb().Removable().Size(16 * kGiB).Identity(L"SanDisk", L"Cruzer", L"X")
      .Part(L'K', 8 * kGiB).Label(L"DATA").Part(L'L', 8 * kGiB);
  page_.mainEnabled = false;
  udisk_->RefreshUsbList();
  EXPECT_THAT(page_.RowTexts(), ElementsAre(L"K,L:(hd2) DATA"));
  EXPECT_EQ(page_.rows[0].size, 16 * kGiB);
  EXPECT_EQ(Selected(), L"(none)");
  page_.mainEnabled = true;
  udisk_->RefreshUsbList();
  EXPECT_EQ(Selected(), L"K,L:\\");
}

TEST_F(UDiskSessionTest, TheMakeButtonAsksDownloadsWhatIsMissingAndOpensTheMakeBox) {
  const std::string peBytes(5000, 'p');
  pe_.sFileName = L"pe.iso";
  pe_.nFileSize = static_cast<int64_t>(peBytes.size());
  pe_.sUrl = L"http://engine.test/pe/pe.iso";
  const std::wstring pePath = params_->m_sPeFolder + L"pe.iso";
  struct Case {
    const char* name;
    bool stick, confirm, peThere, downloadAnswer, downloadBrings;
    bool result;
    std::vector<std::wstring> calls;
  } cases[] = {
      {"no stick", false, true, true, true, false, false, {L"AskSelectUDisk"}},
      {"warning declined", true, false, true, true, false, false, {L"ConfirmMake"}},
      {"WinPE there", true, true, true, true, false, true, {L"ConfirmMake", L"ShowMakeBox"}},
      {"download cancelled", true, true, false, false, false, false, {L"ConfirmMake", L"ShowDownloadBox"}},
      {"download done", true, true, false, true, true, true, {L"ConfirmMake", L"ShowDownloadBox", L"ShowMakeBox"}},
      {"download failed", true, true, false, true, false, true, {L"ConfirmMake", L"ShowDownloadBox"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.RemoveDisk(2);
    if (c.stick) Plug(2, L'K', L"S-1");
    udisk_->RefreshUsbList();
    page_.calls.clear();
    page_.downloadRows.clear();
    page_.confirmAnswer = c.confirm;
    page_.downloadAnswer = c.downloadAnswer;
    DeleteFileW(pePath.c_str());
    if (c.peThere) WriteFileBytes(pePath, peBytes);
    page_.onDownloadBox = [&](const std::list<DownloadTaskRecord*>&) {
      if (c.downloadBrings) WriteFileBytes(pePath, peBytes);
    };
    EXPECT_EQ(udisk_->StartMake(), c.result);
    std::vector<std::wstring> calls;
    for (const auto& call : page_.calls)
      if (call.compare(0, 7, L"select ") != 0) calls.push_back(call);
    EXPECT_EQ(calls, c.calls);
    if (!c.peThere && c.confirm && c.stick) {
      EXPECT_THAT(page_.downloadRows, ElementsAre(L"PE组件|pe.iso|5000|http://engine.test/pe/pe.iso"));
    }
  }
}

TEST_F(UDiskSessionTest, OneMakeWorkerAtATimeAndItsJobIsACopy) {
  Plug(2, L'K', L"S-1", L"MYSTICK");
  udisk_->RefreshUsbList();
  pe_.sFileName = L"pe.iso";
  pe_.nFileSize = 10;
  WriteFileBytes(params_->m_sPeFolder + L"pe.iso", std::string(10, 'p'));
  ASSERT_TRUE(udisk_->StartMake());
  ASSERT_TRUE(udisk_->StartMakeThread());
  // The list changes under the running job: it keeps its own record.
  machine_.RemoveDisk(2);
  udisk_->RefreshUsbList();
  EXPECT_FALSE(udisk_->StartMakeThread());
  for (int i = 0; i < 500 && !udisk_->makeDone; ++i) Sleep(10);
  EXPECT_TRUE(udisk_->makeDone);
  EXPECT_FALSE(udisk_->StartMakeThread());  // ended, still in its slot
  udisk_->AbandonMake();
  EXPECT_EQ(udisk_->MakeWorker(), nullptr);
  EXPECT_EQ(udisk_->GetMadeBytes(), 0u);
}

// While its make runs, the job's stick is followed by its disk: the wipe takes its letters away and
// the new partitions come up on another, and the row follows with the make going on. The job is
// cancelled, and fails, only when the stick is pulled or another disk stands on its number.
TEST_F(UDiskSessionTest, ARunningMakeFollowsItsDiskAndEndsOnlyWhenTheDiskGoes) {
  PePresent();
  struct Case {
    const char* name;
    std::function<void()> change;
    bool cancelled;
    std::vector<std::wstring> rows;
  };
  const Case cases[] = {
      {"pulled", [&] { machine_.RemoveDisk(2); }, true, {}},
      {"another stick on its disk number",
       [&] {
         machine_.RemoveDisk(2);
         Plug(2, L'K', L"S-2");
       },
       true, {L"K:(hd2) KINGSTON"}},
      {"its letters taken away and another given",
       [&] {
         machine_.AddDisk(2).Usb().Removable().Size(8 * kGiB).Identity(L"Kingston", L"DataTraveler", L"S-1");
         udisk_->RefreshUsbList();
         EXPECT_THAT(page_.RowTexts(), ElementsAre(L"K:(hd2) KINGSTON"));
         Plug(2, L'L', L"S-1", L"");
       },
       false, {L"L:(hd2) "}},
      // Its wipe takes its letters away, then it is pulled (Windows tells only that the devices
      // changed), then a stick of its model that tells the same identity comes in on its number and
      // letter: the make stays ended, and the new stick is not the make's.
      {"pulled without letters, then a stick telling its identity put in",
       [&] {
         machine_.AddDisk(2).Usb().Removable().Size(8 * kGiB).Identity(L"Kingston", L"DataTraveler", L"S-1");
         udisk_->RefreshUsbList();
         EXPECT_FALSE(g_usbCancel.IsSet());
         machine_.RemoveDisk(2);
         udisk_->RefreshUsbList();
         EXPECT_TRUE(g_usbCancel.IsSet());
         Plug(2, L'K', L"S-1");
       },
       true, {L"K:(hd2) KINGSTON"}},
  };
  UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE ends[] = {g_usbCancel.Event(), release.get()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlugTheOnlyStick(L"S-1");
    g_usbCancel.Clear();
    ResetEvent(release.get());
    std::atomic<bool> inMake{false};
    make_ = [&] {
      inMake = true;
      return WaitForMultipleObjects(2, ends, FALSE, 60000) == WAIT_OBJECT_0 + 1 ? 1 : 0;
    };
    ASSERT_TRUE(udisk_->StartMake());
    ASSERT_TRUE(udisk_->StartMakeThread());
    for (int i = 0; i < 2000 && !inMake; ++i) Sleep(10);
    ASSERT_TRUE(inMake);
    page_.mainEnabled = false;  // the make box is open
    c.change();
    udisk_->RefreshUsbList();
    EXPECT_EQ(g_usbCancel.IsSet(), c.cancelled);
    EXPECT_EQ(page_.RowTexts(), c.rows);
    if (!c.cancelled) { EXPECT_EQ(Selected(), L"L:\\"); }
    // A make box that opens now (after the download box started the make) shows the make under way.
    EXPECT_EQ(udisk_->HasMakeStick(), !c.cancelled);
    SetEvent(release.get());
    ASSERT_TRUE(WaitForMakeEnd());
    EXPECT_EQ(udisk_->makeResult, !c.cancelled);
    page_.mainEnabled = true;
  }
  make_ = nullptr;
}

// The make's question runs a message loop in which the list may change under it: afterwards the
// stick is found again by who it is, and a make runs only on the stick the user confirmed. A stick
// that went, or another one on its letter and disk number, gets the make box's "没找到U盘" and no
// make; so does the download box's start of the make.
TEST_F(UDiskSessionTest, AMakeRunsOnlyOnTheStickTheUserConfirmed) {
  PePresent();
  struct Case {
    const char* name;
    bool confirm;
    std::function<void()> duringQuestion;
    bool made;
    std::vector<std::wstring> calls;
  };
  const Case cases[] = {
      {"the list refreshed, the stick still there", true, [&] { udisk_->RefreshUsbList(); }, true,
       {L"ConfirmMake", L"ShowMakeBox"}},
      {"declined", false, [] {}, false, {L"ConfirmMake"}},
      {"pulled during the question", true,
       [&] {
         machine_.RemoveDisk(2);
         udisk_->RefreshUsbList();
       },
       false, {L"ConfirmMake", L"ShowMakeBox"}},
      {"another stick on its letter and disk number", true,
       [&] {
         machine_.RemoveDisk(2);
         udisk_->RefreshUsbList();
         Plug(2, L'K', L"S-9");
         udisk_->RefreshUsbList();
       },
       false, {L"ConfirmMake", L"ShowMakeBox"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlugTheOnlyStick(L"S-1");
    ASSERT_EQ(Selected(), L"K:\\");
    page_.calls.clear();
    made_.clear();
    page_.confirmAnswer = c.confirm;
    page_.onConfirm = c.duringQuestion;
    EXPECT_EQ(udisk_->StartMake(), c.made);
    std::vector<std::wstring> calls;
    for (const auto& call : page_.calls)
      if (call.compare(0, 7, L"select ") != 0 && call.compare(0, 7, L"remove ") != 0) calls.push_back(call);
    EXPECT_EQ(calls, c.calls);
    // The make box, or the download box's WM_START_MAKE, starts the worker.
    EXPECT_EQ(udisk_->StartMakeThread(), c.made);
    if (c.made) {
      ASSERT_TRUE(WaitForMakeEnd());
      EXPECT_EQ(made_, std::vector<std::wstring>({L"S-1"}));
    } else {
      EXPECT_EQ(udisk_->MakeWorker(), nullptr);
      EXPECT_TRUE(made_.empty());
    }
  }
  page_.onConfirm = nullptr;
}

// Two sticks of one model without a serial of their own swapped on the same letter and disk number
// while the make's or the format's question is open, or while the download box brings the WinPE
// component the make waits for: the label and the serial number of their volumes tell them apart,
// whether or not a refresh told of the swap, and the other stick gets no job. The stick that
// stayed gets it.
TEST_F(UDiskSessionTest, AnotherStickOfTheSameModelSwappedInDuringAQuestionGetsNoJob) {
  MessageWindow box(WM_FORMAT_RESULT);
  WPARAM formatResult = 99;
  box.WatchAll([&](UINT message, WPARAM wParam) {
    if (message == WM_FORMAT_RESULT) formatResult = wParam;
  });
  struct Case {
    const char* name;
    std::wstring label;  // of the stick on K: after the swap
    DWORD volumeSerial;
    bool refreshed;  // a refresh told of the swap
    bool runs;
  };
  const Case cases[] = {
      {"the same stick", L"KINGSTON", 0x1111, true, true},
      {"another label, refreshed", L"STICK_B", 0x1111, true, false},
      {"another label", L"STICK_B", 0x1111, false, false},
      {"another volume serial number, refreshed", L"KINGSTON", 0x2222, true, false},
      {"another volume serial number", L"KINGSTON", 0x2222, false, false},
  };
  enum When { kMakeQuestion, kDownload, kFormatQuestion };
  for (const When when : {kMakeQuestion, kDownload, kFormatQuestion}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(when == kMakeQuestion ? "make question: "
                               : when == kDownload   ? "download: "
                                                     : "format question: ") +
                   c.name);
      PlugTheOnlyStick(L"");
      ASSERT_EQ(Selected(), L"K:\\");
      made_.clear();
      restored_.clear();
      auto swap = [&] {
        machine_.RemoveDisk(2);
        if (c.refreshed) udisk_->RefreshUsbList();
        Plug(2, L'K', L"", c.label, c.volumeSerial);
        if (c.refreshed) udisk_->RefreshUsbList();
      };
      if (when == kFormatQuestion) {
        // The format box takes who the stick is before its question.
        const std::optional<UsbStickKey> chosen = udisk_->KeyOf(udisk_->GetSelected());
        swap();
        formatResult = 99;
        box.Reset();
        ASSERT_TRUE(udisk_->StartFormat(true, false, chosen, box.get()));
        ASSERT_TRUE(box.Pump(20000));
        EXPECT_EQ(formatResult, c.runs ? 1u : 0u);
        EXPECT_EQ(restored_.size(), c.runs ? 1u : 0u);
        // The worker ends just after its result: the next case's format waits for that.
        for (int i = 0; i < 2000 && udisk_->Formats().Running(); ++i) Sleep(10);
        ASSERT_FALSE(udisk_->Formats().Running());
        continue;
      }
      DeleteFileW((params_->m_sPeFolder + L"pe.iso").c_str());
      page_.onConfirm = when == kMakeQuestion ? std::function<void()>(swap) : nullptr;
      page_.onDownloadBox = [&](const std::list<DownloadTaskRecord*>&) {
        swap();
        PePresent();
      };
      if (when == kMakeQuestion) PePresent();
      EXPECT_EQ(udisk_->StartMake(), c.runs || when == kDownload);
      // The make box, or the download box once the component is there, starts the make.
      EXPECT_EQ(udisk_->StartMakeThread(), c.runs);
      if (c.runs) { ASSERT_TRUE(WaitForMakeEnd()); }
      EXPECT_EQ(made_.size(), c.runs ? 1u : 0u);
    }
  }
  page_.onConfirm = nullptr;
  page_.onDownloadBox = nullptr;
}

}  // namespace
