// The whole make as the USB page starts it, run in the driver: the
// controller takes the stick chosen on the page, the make worker runs the
// real make with the fake tools, and its messages reach the window that
// stands for the main window and the make box.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/file_tree.h"
#include "tests/usbmaker/stick_rig.h"

namespace {

// The "message <name> <wParam>" lines the driver printed, without the copy
// progress.
std::vector<std::string> Messages(const std::string& output) {
  std::vector<std::string> messages;
  size_t start = 0;
  while ((start = output.find("message ", start)) != std::string::npos) {
    const size_t end = output.find('\n', start);
    std::string line = output.substr(start + 8, end == std::string::npos ? std::string::npos : end - start - 8);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(line);
    start = end == std::string::npos ? output.size() : end;
  }
  return messages;
}

std::string Utf8(const std::wstring& w) { return fake_tool::ToCodePage(CP_UTF8, w); }

// The letter after "-o" in a 7-Zip command that unpacks onto a drive, or 0.
wchar_t SevenZipTargetLetter(const std::wstring& args) {
  const size_t at = args.find(L"-o");
  if (at == std::wstring::npos || at + 3 >= args.size() || args[at + 3] != L':') return 0;
  return static_cast<wchar_t>(towlower(args[at + 2]));
}

TEST(MakeWorkerTest, TheWorkerMakesTheChosenStickAndTouchesNoOther) {
  StickRig rig;
  // Two sticks; the second one (F:, disk 3) is chosen on the page.
  rig.world().disks.push_back(StickRig::Stick(3, L'F', 7600));
  const auto run = rig.Run(L"worker", L'F');
  ASSERT_TRUE(run.ended);
  ASSERT_EQ(run.result, 1) << run.output;

  // The three steps in order and one result. The result is sent and the
  // steps posted, so the result may be handled before the last step.
  std::vector<std::string> steps, results;
  for (const std::string& m : Messages(run.output))
    (m.compare(0, 7, "result ") == 0 ? results : steps).push_back(m);
  EXPECT_EQ(steps, (std::vector<std::string>{"formatted 1", "partitioned 1", "written 1"})) << run.output;
  EXPECT_EQ(results, std::vector<std::string>{"result 1"}) << run.output;
  // The make's end point says it succeeded (sending is off: the driver prints it).
  const size_t end = run.output.find("step=2203");
  ASSERT_NE(end, std::string::npos) << run.output;
  EXPECT_EQ(run.output.compare(run.output.find("u_succed=", end), 10, "u_succed=1"), 0);

  // Every tool that names a disk or a letter names the chosen stick's.
  const std::vector<FakeToolCall> calls = rig.Calls();
  ASSERT_FALSE(calls.empty());
  for (const FakeToolCall& c : calls) {
    SCOPED_TRACE(Utf8(c.name + L" " + c.args));
    const wchar_t* name = c.name.c_str();
    if (_wcsicmp(name, L"Gdisk.exe") == 0) {
      // Before the wipe Gdisk lists every disk; all else it does is on the stick's.
      if (c.args.find(L'/') != std::wstring::npos) { EXPECT_EQ(c.args.compare(0, 2, L"4 "), 0); }
    } else if (_wcsicmp(name, L"fbinst.exe") == 0) {
      EXPECT_NE(c.args.find(L"(hd3)"), std::wstring::npos);
    } else if (_wcsicmp(name, L"bootice.exe") == 0) {
      EXPECT_NE(c.args.find(L"/device=3:0"), std::wstring::npos);
    } else if (_wcsicmp(name, L"chkdsk.exe") == 0) {
      EXPECT_EQ(towlower(c.args[0]), L'f');
    } else if (_wcsicmp(name, L"7z.exe") == 0) {
      EXPECT_NE(SevenZipTargetLetter(c.args), L'e');
    }
  }
  EXPECT_NE(run.output.find("/c rd /s /q f:"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("/c label f: Vardelo"), std::string::npos);
  EXPECT_EQ(run.output.find("/c rd /s /q e:"), std::string::npos);
  EXPECT_EQ(run.output.find("/c label e:"), std::string::npos);

  // The boot files on the chosen stick: the WinPE image and the notes on
  // its data partition, the boot ISO's content on its EFI partition, the
  // boot ISO and the data archive in its fbinst area.
  const std::wstring data = StickFolder(L'F');
  EXPECT_EQ(fake_tool::ReadBytes(data + L"\\boot\\RORE64.WIM"), "the WinPE image");
  EXPECT_EQ(fake_tool::ReadBytes(data + L"\\注意事项.txt"), "notes");
  const std::wstring efi = data + L".p" + std::to_wstring((7600 - 35) * stick_world::kSectorsPerMiB);
  EXPECT_TRUE(Exists(efi + L"\\bootmgr"));
  EXPECT_TRUE(Exists(efi + L"\\efi\\boot\\bootx64.efi"));
  EXPECT_TRUE(Exists(data + L".fb\\x64Pe.iso"));
  stick_world::World now = rig.Now();
  EXPECT_EQ(now.FindDisk(3)->fbFiles, std::vector<std::wstring>{L"x64Pe.iso"});
  EXPECT_EQ(now.FindDisk(3)->parts.size(), 2u);

  // The other stick is as it was, its folder empty.
  const stick_world::Disk* other = now.FindDisk(2);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->parts.size(), 1u);
  EXPECT_EQ(other->fbFormats, 0);
  EXPECT_TRUE(other->fbFiles.empty());
  EXPECT_TRUE(FilesBelow(StickFolder(L'E')).empty());
}

// The job's own wipe takes the stick's volume away and its new partitions come up on another letter
// (F: for E:), each change told to the window that stands for the main window, which refreshes the
// list at once: the list follows the stick by its disk, its row takes the new letter, and the make
// and the initialise end with a made stick. A stick pulled during the job (at the tool run after
// the first new partition has come up) still ends it without success, and its row goes.
TEST(MakeWorkerTest, AJobFollowsItsStickAcrossTheLettersItsOwnPartitioningGivesIt) {
  struct Case {
    const char* name;
    const wchar_t* job;
    int pullAt;  // the tool run at which the stick is pulled out (0: never)
    long result;
  };
  const Case cases[] = {
      {"make", L"worker", 0, 1},
      {"initialise", L"initialise", 0, 1},
      {"make, the stick pulled", L"worker", 5, 0},
      {"initialise, the stick pulled", L"initialise", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StickRig rig;
    rig.world().reletterDisk = 2;
    rig.world().reletterLetter = L'F';
    rig.world().reletterFolder = StickFolder(L'F');
    rig.world().pullAt = c.pullAt;
    rig.world().pullDisk = 2;
    const auto run = rig.Run(c.job, L'E', L"--notices 1");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, c.result) << run.output;
    // The list was refreshed while the job ran.
    const size_t rows = run.output.rfind("rows ");
    ASSERT_NE(rows, std::string::npos) << run.output;
    std::string lastRows = run.output.substr(rows + 5, run.output.find('\n', rows) - rows - 5);
    if (!lastRows.empty() && lastRows.back() == '\r') lastRows.pop_back();
    stick_world::World now = rig.Now();
    if (c.pullAt) {
      EXPECT_EQ(now.FindDisk(2), nullptr);
      EXPECT_EQ(lastRows.find("(hd2)"), std::string::npos) << run.output;
      continue;
    }
    // The stick's one row shows its new letter and its new data partition (no label).
    EXPECT_EQ(lastRows, "F:(hd2) ") << run.output;
    const stick_world::Disk* stick = now.FindDisk(2);
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->letter, L'F');
    const std::wstring data = StickFolder(L'F');
    if (c.job == std::wstring(L"worker")) {
      EXPECT_EQ(stick->parts.size(), 2u);
      EXPECT_EQ(stick->fbFiles, std::vector<std::wstring>{L"x64Pe.iso"});
      EXPECT_EQ(fake_tool::ReadBytes(data + L"\\boot\\RORE64.WIM"), "the WinPE image");
      EXPECT_EQ(fake_tool::ReadBytes(data + L"\\注意事项.txt"), "notes");
    } else {
      ASSERT_EQ(stick->parts.size(), 1u);
      EXPECT_EQ(stick->parts[0].fs, L"NTFS");
      EXPECT_EQ(stick->fbFormats, 1);
      EXPECT_NE(run.output.find("/c label F: Vardelo"), std::string::npos) << run.output;
    }
  }
}

// The chosen stick, of a model without a serial, is pulled right after the job's wipe, while it
// has no volume, and another stick of its model put in on its number and letter: an empty one (no
// volume either, so Windows tells only that the devices changed), or one holding the user's photo.
// The main window's refresh on the device change sees the job's disk gone, which ends the job; the
// stick put in is not followed as the job's, and is never written. Neither the make nor the
// initialise succeeds.
TEST(MakeWorkerTest, AStickPutInWhereTheJobsStickWasAfterItsWipeIsNotTheJobs) {
  for (const wchar_t* job : {L"worker", L"initialise"}) {
    for (const wchar_t* label : {L"", L"KINGSTON"}) {
      SCOPED_TRACE(Utf8(std::wstring(job) + L", the stick put in: " + (*label ? label : L"empty")));
      StickRig rig;
      rig.disk(2).serial.clear();
      rig.world().putinAt = stick_world::World::kAfterWipe;
      rig.world().putinDisk = 2;
      rig.world().putinLabel = label;
      rig.world().putinFile = L"photo.jpg";
      rig.world().putinText = L"photo";
      const auto run = rig.Run(job, L'E', L"--notices 1");
      ASSERT_TRUE(run.ended);
      EXPECT_EQ(run.result, 0) << run.output;
      const std::vector<FakeToolCall> calls = rig.Calls();
      const auto wipe = FindWipe(calls);
      ASSERT_NE(wipe, calls.end()) << run.output;
      // After the wipe no tool runs on any disk.
      std::vector<std::string> after;
      for (auto k = wipe + 1; k != calls.end(); ++k)
        if (k->name != L"Gdisk.exe" || k->args.find(L'/') != std::wstring::npos) after.push_back(Utf8(k->args));
      EXPECT_TRUE(after.empty()) << after.size() << " runs, the first: " << after.front();
      // The cancel ends the tool that puts the other stick in (the wipe's run), maybe before it
      // is in; if it is, it is as it came.
      stick_world::World now = rig.Now();
      const stick_world::Disk* other = now.FindDisk(2);
      if (!other) continue;
      EXPECT_EQ(other->fbFormats, 0);
      if (*label) {
        ASSERT_EQ(other->parts.size(), 1u);
        EXPECT_EQ(other->parts[0].label, L"KINGSTON");
        EXPECT_EQ(fake_tool::ReadBytes(StickFolder(L'E') + L"\\photo.jpg"), "photo");
      } else {
        EXPECT_TRUE(other->parts.empty());
      }
    }
  }
}

}  // namespace
