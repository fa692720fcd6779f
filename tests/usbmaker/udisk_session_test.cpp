// The USB maker's controller: the stick list as sticks come and go, and the
// make button's branches. The machine is a fake one; no disk is touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/engine/install_fixture.h"
#include "tests/support/fake_machine.h"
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
    usb.makeUsb = [](const UsbStickChoice&, std::atomic<HWND>*) { return 1; };
    usb.killTools = [this] { ++kills_; };
    udisk_ = std::make_unique<CUDiskSession>(&images_, &pe_, session_.get(), Environment(), usb);
    page_.session = udisk_.get();
    udisk_->SetPage(&page_);
    g_usbCancel.Clear();
  }
  void TearDown() override {
    udisk_.reset();
    InstallFixture::TearDown();
  }

  // A stick of `gib` GiB on `letter` whose disk has the serial `serial`.
  void Plug(uint32_t disk, wchar_t letter, const std::wstring& serial, const std::wstring& label = L"KINGSTON") {
    machine_.AddDisk(disk).Usb().Removable().Size(8 * kGiB).Identity(L"Kingston", L"DataTraveler", serial)
        .Part(letter, 8 * kGiB).Label(label);
  }
  std::wstring Selected() const {
    const DriveInfo* s = udisk_->GetSelected();
    return s ? s->root : L"(none)";
  }

  FakeMachine machine_;
  FakeUDiskPage page_;
  int kills_ = 0;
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
  EXPECT_EQ(kills_, 0);
  EXPECT_FALSE(g_usbCancel.IsSet());

  // Another stick on the same letter and disk number: the old row goes with
  // the selection (a running job is cancelled), the new one is listed anew.
  machine_.RemoveDisk(2);
  Plug(2, L'K', L"S-3");
  const DriveInfo* before = udisk_->GetSelected();
  udisk_->RefreshUsbList();
  EXPECT_EQ(page_.Count(L"remove K:(hd2) KINGSTON"), 1);
  EXPECT_THAT(page_.RowTexts(), ElementsAre(L"K:(hd2) KINGSTON"));
  EXPECT_NE(page_.rows[0].key, before);
  EXPECT_EQ(kills_, 1);
  EXPECT_TRUE(g_usbCancel.IsSet());
  EXPECT_EQ(Selected(), L"K:\\");

  // The selected stick goes.
  g_usbCancel.Clear();
  machine_.RemoveDisk(2);
  udisk_->RefreshUsbList();
  EXPECT_THAT(page_.rows, IsEmpty());
  EXPECT_EQ(Selected(), L"(none)");
  EXPECT_EQ(kills_, 2);
  EXPECT_TRUE(g_usbCancel.IsSet());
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
    if (!c.peThere && c.confirm && c.stick)
      EXPECT_THAT(page_.downloadRows, ElementsAre(L"PE组件|pe.iso|5000|http://engine.test/pe/pe.iso"));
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

}  // namespace
