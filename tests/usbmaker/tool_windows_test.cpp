// The ISO tool's write dialog and bootice's BCD editor, driven through the
// driver against the fake tools' windows on the X server.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/usbmaker/stick_rig.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string Utf8(const std::wstring& w) { return fake_tool::ToCodePage(CP_UTF8, w); }

// No program of the tool folder is left running.
bool ToolsGone(const StickRig& rig) {
  for (const FakeToolCall& c : rig.Calls()) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, c.processId);
    if (!h) continue;
    const bool gone = WaitForSingleObject(h, 5000) == WAIT_OBJECT_0;
    CloseHandle(h);
    if (!gone) return false;
  }
  return true;
}

TEST(IsoToolWindowTest, EachVariantEndsWithinItsBoundAndWritesOnlyToTheStick) {
  struct Case {
    const wchar_t* variant;
    long result;
    const char* events;  // what the tool's window saw, in order
    // The run's limit: those that end only at it have a short one; the others
    // have time enough to show their windows on a loaded machine (the tool's
    // window is waited for up to half the limit).
    int limitMs;
  } cases[] = {
      {L"normal", 1, "click 写入 drive=(E:) 7600 MB Kingston DataTraveler hide=深度隐藏 mode=USB-HDD+ v2|confirm 是|written (E:)|closed", 60000},
      {L"index0", 1, "click 写入 drive=(E:) 7600 MB Kingston DataTraveler hide=深度隐藏 mode=USB-HDD+ v2|confirm 是|written (E:)|closed", 60000},
      {L"index2", 1, "click 写入 drive=(E:) 7600 MB Kingston DataTraveler hide=深度隐藏 mode=USB-HDD+ v2|confirm 是|written (E:)|closed", 60000},
      // An unlisted stick is never written; no entry is made up for it.
      {L"missing", 0, "closed", 60000},
      {L"no-dialog", 0, "", 6000},
      {L"error-box", 0, "click 写入 drive=(E:) 7600 MB Kingston DataTraveler hide=深度隐藏 mode=USB-HDD+ v2|closed", 20000},
      {L"no-confirm", 0, "click 写入 drive=(E:) 7600 MB Kingston DataTraveler hide=深度隐藏 mode=USB-HDD+ v2|closed", 20000},
      {L"hung", 0, "", 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.variant));
    StickRig rig;
    rig.world().isoTool = c.variant;
    fake_archive::Write(rig.Tool(L"Uiso.iso"), {{L"bootmgr", "bootmgr"}});
    const StickJobRun run = rig.Run(L"isotool", L'E', L"--limit " + std::to_wstring(c.limitMs), 120000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, c.result) << run.output;
    if (c.limitMs < 10000) EXPECT_LT(run.elapsedMs, 20000u);
    EXPECT_TRUE(ToolsGone(rig));
    std::string events = rig.WindowEvents();
    for (size_t at; (at = events.find("iso.dll\t")) != std::string::npos;) events.erase(at, 8);
    while (!events.empty() && events.back() == '\n') events.pop_back();
    for (char& ch : events)
      if (ch == '\n') ch = '|';
    EXPECT_EQ(events, c.events);
    const stick_world::World now = rig.Now();
    EXPECT_EQ(now.disks[1].parts[0].start, c.result == 1 ? 63 : 2048);
  }
}

// The boot ISO the ISO tool writes is built in the tool folder when missing: 7-Zip unpacks the boot
// files, then the ISO tool adds them to a copy of Uiso.bak. A build run that was ended (here at its
// time limit) fails the write and leaves no Uiso.iso, which a later make would take as built.
TEST(IsoToolWindowTest, ABuildOfTheBootIsoThatWasEndedLeavesNoIso) {
  for (int hung : {1, 2}) {
    SCOPED_TRACE(hung == 1 ? "7-Zip ended" : "the ISO tool's build ended");
    StickRig rig;
    rig.world().hangAt = hung;
    const StickJobRun run = rig.Run(L"isotool", L'E', L"--limit 3000", 60000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, 0) << run.output;
    EXPECT_EQ(GetFileAttributesW(rig.Tool(L"Uiso.iso").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(ToolsGone(rig));
  }
}

// A box of another program titled "提示" with a "是" button.
class ForeignBox {
 public:
  ForeignBox() {
    thread_ = std::thread([this] {
      struct {
        DLGTEMPLATE t;
        WORD menu, cls, title;
      } tmpl = {};
      tmpl.t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
      tmpl.t.cx = 120;
      tmpl.t.cy = 50;
      box_ = CreateDialogIndirectParamW(nullptr, &tmpl.t, nullptr, Proc, reinterpret_cast<LPARAM>(this));
      SetWindowTextW(box_, L"提示");
      CreateWindowW(L"Button", L"是(&Y)", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, box_,
                    reinterpret_cast<HMENU>(IDYES), nullptr, nullptr);
      ready_ = true;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    while (!ready_) Sleep(10);
  }
  ~ForeignBox() {
    PostMessageW(box_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  bool clicked() const { return clicked_; }

 private:
  static INT_PTR CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_INITDIALOG) SetWindowLongPtrW(w, DWLP_USER, lp);
    ForeignBox* self = reinterpret_cast<ForeignBox*>(GetWindowLongPtrW(w, DWLP_USER));
    if (m == WM_COMMAND && LOWORD(wp) == IDYES && self) self->clicked_ = true;
    if (m == WM_CLOSE) {
      DestroyWindow(w);
      PostQuitMessage(0);
    }
    return FALSE;
  }
  std::thread thread_;
  HWND box_ = nullptr;
  std::atomic<bool> ready_{false};
  std::atomic<bool> clicked_{false};
};

TEST(IsoToolWindowTest, AnotherProgramsConfirmationBoxIsNeverClicked) {
  ForeignBox foreign;
  StickRig rig;
  fake_archive::Write(rig.Tool(L"Uiso.iso"), {{L"bootmgr", "bootmgr"}});
  const StickJobRun run = rig.Run(L"isotool", L'E', L"--limit 60000", 120000);
  EXPECT_EQ(run.result, 1) << run.output;
  EXPECT_TRUE(Has(rig.WindowEvents(), "confirm 是"));
  EXPECT_FALSE(foreign.clicked());
}

TEST(BooticeWindowTest, EachVariantEndsWithinItsBoundAndSavesOnlyWithTheStickChosen) {
  struct Case {
    const wchar_t* variant;
    long result;
    int saves;
  } cases[] = {
      {L"normal", 1, 2}, {L"index2", 1, 2}, {L"index0", 0, 0}, {L"missing", 0, 0},
      {L"no-dialog", 0, 0}, {L"no-combo", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.variant));
    StickRig rig;
    rig.world().bootice = c.variant;
    for (const wchar_t* store : {L"kqd\\boot\\bcd", L"kqd\\efi\\microsoft\\boot\\bcd"}) {
      const std::wstring path = rig.Tool(store);
      for (size_t at = rig.Tool(L"").size(); (at = path.find(L'\\', at + 1)) != std::wstring::npos;)
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
      fake_tool::WriteBytes(path, "object {bootmgr} bootmgr\n", false);
    }
    // Every variant ends by itself, given time enough to show its window on
    // a loaded machine.
    const StickJobRun run = rig.Run(L"bootice", L'E', L"--limit 60000", 120000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, c.result) << run.output;
    EXPECT_LT(run.elapsedMs, 20000u);
    EXPECT_TRUE(ToolsGone(rig));
    const std::string events = rig.WindowEvents();
    int saves = 0;
    for (size_t at = 0; (at = events.find("\tsave ", at)) != std::string::npos; ++at) ++saves;
    EXPECT_EQ(saves, c.saves) << events;
    if (c.result == 1) {
      EXPECT_TRUE(Has(events, "disk rm2: USB DISK 2.0 (7.4 GB)")) << events;
      for (const wchar_t* store : {L"kqd\\boot\\bcd", L"kqd\\efi\\microsoft\\boot\\bcd"})
        EXPECT_TRUE(Has(fake_tool::ReadBytes(rig.Tool(store)), "bootice.edit disk=rm2: USB DISK 2.0 (7.4 GB)"));
    }
  }
}

// Wine answers as Windows XP to a program of this name while the key exists.
class XpProgram {
 public:
  explicit XpProgram(const std::wstring& name) : key_(L"Software\\Wine\\AppDefaults\\" + name) {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegSetValueExW(k, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"winxp"), 12);
    RegCloseKey(k);
  }
  ~XpProgram() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

 private:
  std::wstring key_;
};

TEST(BooticeWindowTest, OnXpBooticeEditsBothStoresOfAWholeMake) {
  StickRig rig;
  XpProgram xp(L"stick_driver_xp.exe");
  rig.UseDriverName(L"stick_driver_xp.exe");
  const StickJobRun run = rig.Run(L"make", L'E');
  EXPECT_EQ(run.result, 1) << run.output;
  int bootice = 0;
  for (const FakeToolCall& c : rig.Calls()) {
    EXPECT_NE(c.name, L"bcdedit.dll");
    if (c.args.find(L"/edit_bcd /easymode /file=kqd\\") == 0) ++bootice;
  }
  EXPECT_EQ(bootice, 2);
  fake_archive::Entries iso;
  ASSERT_TRUE(fake_archive::Read(StickFolder(L'E') + L".fb\\x64Pe.iso", &iso));
  ASSERT_NE(fake_archive::Find(iso, L"boot\\BCD"), nullptr);
  EXPECT_TRUE(Has(*fake_archive::Find(iso, L"boot\\BCD"), "bootice.edit disk=rm2:"));
  EXPECT_TRUE(Has(*fake_archive::Find(iso, L"efi\\microsoft\\boot\\BCD"), "bootice.edit disk=rm2:"));
}

}  // namespace
