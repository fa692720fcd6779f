#include "core/disks.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_machine.h"

namespace {

// The usual home PC: a GPT system disk, a data disk after a gap in the
// numbers, a USB stick with two volumes, a USB hard disk that Windows calls
// fixed, an empty card reader and a CD drive.
void DescribeHomePc(FakeMachine& m) {
  m.AddDisk(0).Gpt().Size(256 * kGiB).Name(L"Samsung SSD 860").Efi().Part(L'C', 120 * kGiB).Label(L"系统");
  m.AddDisk(2).Mbr().Size(1000 * kGiB).Name(L"WDC WD10EZEX").Part(L'D', 900 * kGiB);
  m.AddDisk(3).Usb().Removable().Mbr().Size(16 * kGiB).Name(L"Kingston DataTraveler 3.0")
      .Part(L'H', 8 * kGiB).Fs(L"FAT32").Part(L'I', 7 * kGiB);
  m.AddDisk(5).Usb().Mbr().Size(500 * kGiB).Name(L"WD Elements 25A2").Part(L'K', 500 * kGiB);
  m.AddDisk(6).Usb().Removable().NoMedia().Name(L"Generic SD Reader").Reader(L'J');
  m.OtherDrive(L'L', DRIVE_CDROM);
}

TEST(DisksTest, UsbDisksGroupTheirLettersAndSkipEmptyReaders) {
  FakeMachine m;
  DescribeHomePc(m);
  m.AddDisk(7).Usb().Removable().Unlisted().Part(L'M', 4 * kGiB);
  std::vector<UsbDiskInfo> disks;
  EXPECT_EQ(EnumUsbDisks(disks), 3);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(std::wstring(disks[0].letters), L"H,I");
  EXPECT_EQ(disks[0].diskNumber, 3u);
  EXPECT_EQ(std::wstring(disks[0].friendlyName), L"Kingston DataTraveler 3.0");
  EXPECT_EQ(std::wstring(disks[1].letters), L"K");
  EXPECT_EQ(disks[1].diskNumber, 5u);
  EXPECT_EQ(std::wstring(disks[2].letters), L"M");
  EXPECT_EQ(std::wstring(disks[2].friendlyName), L"");  // SetupAPI does not list it
}

TEST(DisksTest, DriveQueries) {
  FakeMachine m;
  DescribeHomePc(m);
  struct Case {
    wchar_t letter;
    bool media, onUsb;
    uint32_t usbDisk;  // 0xFFFFFFFF: GetDriveDiskNumber fails
  };
  const Case cases[] = {
      {L'C', true, false, 0xFFFFFFFF}, {L'D', true, false, 0xFFFFFFFF}, {L'H', true, true, 3},
      {L'I', true, true, 3},           {L'K', true, true, 5},           {L'J', false, true, 6},
      {L'L', false, false, 0xFFFFFFFF}, {L'Q', false, false, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.letter)));
    EXPECT_EQ(DriveHasMedia(c.letter), c.media);
    EXPECT_EQ(IsDriveOnUsbDisk(c.letter), c.onUsb);
    uint32_t n = 0xFFFFFFFF;
    EXPECT_EQ(GetDriveDiskNumber(c.letter, n), c.usbDisk != 0xFFFFFFFF);
    EXPECT_EQ(n, c.usbDisk);
  }
  EXPECT_TRUE(QueryDiskProperty(3));
  EXPECT_FALSE(QueryDiskProperty(0));
  EXPECT_FALSE(QueryDiskProperty(1));  // no such disk
}

TEST(DisksTest, VolumeDiskInfo) {
  FakeMachine m;
  m.AddDisk(0).Gpt().Efi(L'S').Part(L'C', 100 * kGiB);
  m.AddDisk(1).Mbr().Part(L'D', 50 * kGiB).Boot().Part(L'E', 50 * kGiB);
  m.AddDisk(2).Mbr().Size(0).Part(L'F', kGiB);  // a disk that reports no size
  m.AddDisk(3).Usb().Removable().NoMedia().Reader(L'J');
  m.AddDisk(4).Raw().Part(L'H', kGiB);  // facts read, but neither MBR nor GPT
  struct Case {
    wchar_t letter;
    bool result;
    VolumeDiskInfo info;  // diskNumberPlus1, partitionNumber, isBootOrEsp, isGpt, styleKnown
  };
  const Case cases[] = {
      {L'C', true, {1, 2, false, true, true}},   {L'S', false, {1, 1, true, false, true}},
      {L'D', true, {2, 1, true, false, true}},   {L'E', true, {2, 2, false, false, true}},
      {L'F', false, {3, 1, false, false, true}},
      // Partition facts unreadable or of no known style: the numbers stand,
      // and the answer says the style is unknown rather than MBR.
      {L'J', true, {4, 0, false, false, false}}, {L'H', true, {5, 1, false, false, false}},
      {L'Q', false, {0, 0, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.letter)));
    VolumeDiskInfo info;
    EXPECT_EQ(GetVolumeDiskInfo(c.letter, info), c.result);
    EXPECT_EQ(info.diskNumberPlus1, c.info.diskNumberPlus1);
    EXPECT_EQ(info.partitionNumber, c.info.partitionNumber);
    EXPECT_EQ(info.isBootOrEsp, c.info.isBootOrEsp);
    EXPECT_EQ(info.isGpt, c.info.isGpt);
    EXPECT_EQ(info.styleKnown, c.info.styleKnown);
  }
}

TEST(DisksTest, OnlyVersionFiveOneIsXp) {
  struct Case {
    DWORD major, minor;
    bool xp;
  };
  const Case cases[] = {{5, 1, true}, {5, 2, false}, {5, 0, false}, {6, 1, false}, {10, 0, false}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    FakeMachine m;
    m.SetWindowsVersion(c.major, c.minor);
    EXPECT_EQ(IsWindowsXpVersion(), c.xp);
  }
}

TEST(DisksTest, CountNonUsbDisksCountsPastGapsInTheNumbers) {
  FakeMachine m;
  m.AddDisk(0).Part(L'C', 100 * kGiB);
  m.AddDisk(2).Bus(BusTypeNvme).Part(L'D', 100 * kGiB);
  m.AddDisk(3).Usb().Removable().Part(L'H', 8 * kGiB);
  m.AddDisk(6).BusUnreadable();
  EXPECT_EQ(CountNonUsbDisks(), 3);
}

TEST(DisksTest, FindEfiPartitionOnEveryKindOfSystem) {
  struct Case {
    const char* name;
    DWORD windowsMajor;  // 0: the version cannot be read
  };
  const Case systems[] = {{"Windows 7", 6}, {"Windows XP", 5}, {"unknown version", 0}};
  for (const Case& system : systems) {
    SCOPED_TRACE(system.name);
    FakeMachine m;
    m.SetWindowsMajor(system.windowsMajor);
    m.AddDisk(0).Gpt().Efi().Part(L'C', 100 * kGiB);
    m.AddDisk(1).Gpt().Part(L'D', 10 * kGiB).Part(0, 10 * kGiB).Efi();  // the EFI partition is the third
    m.AddDisk(2).Mbr().Part(L'E', 10 * kGiB).Boot().Part(0, 10 * kGiB).MbrType(0xEF);
    m.AddDisk(3).Gpt().Part(L'F', 10 * kGiB);
    m.AddDisk(4).Gpt();  // no partitions at all
    EXPECT_EQ(FindEfiPartition(0), 1u);
    EXPECT_EQ(FindEfiPartition(1), 3u);
    EXPECT_EQ(FindEfiPartition(2), 0u);
    EXPECT_EQ(FindEfiPartition(3), 0u);
    EXPECT_EQ(FindEfiPartition(4), 0u);
    EXPECT_EQ(FindEfiPartition(9), 0u);
    // The XP way mounts each partition on a letter: none may stay behind.
    EXPECT_TRUE(m.Definitions().empty());
    if (system.windowsMajor < 6) {
      EXPECT_GT(m.DefineCalls(), 0);
    }
  }
}

TEST(DisksTest, WritabilityProbeLeavesNothingBehind) {
  FakeMachine m;
  m.AddDisk(0).Part(L'C', 100 * kGiB);
  m.AddDisk(1).Usb().Removable().WriteProtected().Part(L'H', 8 * kGiB);
  m.AddDisk(2).Usb().Removable().NoMedia().Reader(L'J');
  EXPECT_TRUE(IsDriveWritable(L'C'));
  EXPECT_FALSE(IsDriveWritable(L'H'));
  EXPECT_FALSE(IsDriveWritable(L'J'));
  EXPECT_FALSE(IsDriveWritable(L'Q'));
  EXPECT_TRUE(m.FoldersOn(L'C').empty());
  EXPECT_TRUE(m.FoldersOn(L'H').empty());
}

TEST(DisksTest, MountPartitionTakesTheFirstFreeLetterAndCleansUp) {
  FakeMachine m;
  m.AddDisk(0).Part(L'C', 100 * kGiB).Part(L'D', 100 * kGiB);
  m.AddDisk(1).Gpt().Efi().Part(L'F', 10 * kGiB);
  m.OtherDrive(L'E', DRIVE_CDROM);

  wchar_t letter = 0;
  ASSERT_TRUE(MountPartition(1, 1, letter));
  EXPECT_EQ(letter, L'G');
  EXPECT_EQ(m.Definitions().at(L'G'), L"\\device\\Harddisk1\\Partition1");
  EXPECT_TRUE(UnmountPartition(L'G'));
  EXPECT_TRUE(m.Definitions().empty());

  // A partition that does not exist shows no root: nothing stays defined.
  EXPECT_FALSE(MountPartition(1, 7, letter));
  EXPECT_TRUE(m.Definitions().empty());

  {
    MountedPartition mount(1, 2);
    ASSERT_TRUE(mount.mounted());
    EXPECT_EQ(mount.letter(), L'G');
    EXPECT_EQ(m.Definitions().size(), 1u);
  }
  EXPECT_TRUE(m.Definitions().empty());

  // C: to Y: all taken; Z: is never used.
  for (wchar_t l = L'G'; l <= L'Y'; ++l) m.OtherDrive(l, DRIVE_REMOTE);
  const int calls = m.DefineCalls();
  EXPECT_FALSE(MountPartition(1, 1, letter));
  EXPECT_EQ(m.DefineCalls(), calls);
}

TEST(DisksTest, UsbDiskChoiceIsCheckedAgainstTheMachineAsItIsNow) {
  FakeMachine m;
  m.AddDisk(0).Part(L'C', 100 * kGiB);
  m.AddDisk(1).Usb().Removable().Part(L'H', 8 * kGiB).Part(L'I', 8 * kGiB);
  m.AddDisk(2).Part(L'D', 100 * kGiB);
  m.AddDisk(3).Usb().Part(L'X', 100 * kGiB);  // Windows runs from a USB disk
  EXPECT_TRUE(VerifyUsbDiskChoice(L'H', 1));
  EXPECT_TRUE(VerifyUsbDiskChoice(L'I', 1));
  EXPECT_FALSE(VerifyUsbDiskChoice(L'H', 2));  // the letter now lies on another disk
  EXPECT_FALSE(VerifyUsbDiskChoice(L'D', 2));  // not on USB
  EXPECT_FALSE(VerifyUsbDiskChoice(L'Q', 1));  // the stick was pulled
  m.SetSystemDirectory(L"X:\\Windows\\system32");
  EXPECT_FALSE(VerifyUsbDiskChoice(L'X', 3));
  m.SetSystemDirectory(L"");
  EXPECT_FALSE(VerifyUsbDiskChoice(L'H', 1));  // the system drive is unknown
  m.SetSystemDirectory(L"R:\\Windows\\system32");
  EXPECT_FALSE(VerifyUsbDiskChoice(L'H', 1));  // the system drive's disk cannot be told
}

}  // namespace

namespace {

// What Wine shows of this test's own prefix through the Windows answers: one
// SCSI disk holding C:, nothing on USB.
TEST(DisksTest, TheRealMachine) {
  EXPECT_GE(CountNonUsbDisks(), 1);
  std::vector<UsbDiskInfo> disks;
  EXPECT_EQ(EnumUsbDisks(disks), 0);
  EXPECT_FALSE(IsDriveOnUsbDisk(L'C'));
  VolumeDiskInfo info;
  GetVolumeDiskInfo(L'C', info);
  EXPECT_EQ(info.diskNumberPlus1, 1u);
  EXPECT_FALSE(VerifyUsbDiskChoice(L'C', 0));
  // The probe folder on C: is gone again.
  EXPECT_TRUE(DriveHasMedia(L'C'));
  EXPECT_TRUE(IsDriveWritable(L'C'));
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(L"C:\\*-ul", &entry);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

}  // namespace
