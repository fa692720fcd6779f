// The readers of the outside tools' listings, over the bytes the tools leave.
// Built for Windows and, as they need nothing of it, natively as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usbmaker/stick_listings.h"

namespace {

// "系统" in code page 936.
const std::string kSystem = "\xCF\xB5\xCD\xB3";

TEST(StickListingTest, SizeIsTheSixthWordAfterModelAndTheUsageDecidesEnough) {
  struct Case {
    std::string listing;
    int32_t size;  // -1: left as it was
    bool enough;
  } cases[] = {
      {"Model Kingston DT capacity in MiB: 7600\r\nUsage\r\n E: 1 NTFS - 7530.0 MB 3%\r\n    2 FAT32 efi 35.0 MB 0%\r\n",
       7600, true},
      // Only one partition: the second size is 0.
      {"Model Kingston DT capacity in MiB: 7600\r\nUsage\r\n E: 1 FAT32 " + kSystem + " 7599.0 MB 1%\r\n", 7600, false},
      // Too little left beside the two partitions.
      {"Model a b c d e 100\nUsage\n 1 x 40.0 MB 1%\n 2 y 35.0 MB 1%\n", 100, false},
      {"Model a b c d e 100\nUsage\n 1 x 35.0 MB 1%\n 2 y 35.0 MB 1%\n", 100, true},
      // A size counts only with a percentage two words on, and with one decimal.
      {"Model a b c d e 200\nUsage\n 1 x 40.0 MB used\n 2 y 400 MB 1%\n 3 z 50.0 MB 1% 60.0 MB 2%\n", 200, true},
      // Without "Model" the size stays; "Model" too near the end as well.
      {"Usage\n 1 x 40.0 MB 1%\n", -1, false},
      {"Model a b c", -1, false},
      {"", -1, false},
      {std::string("\x00\xff\x81 garbage \xfe", 12), -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    int32_t size = -1;
    EXPECT_EQ(ParseUsbSize(c.listing, size), c.enough);
    EXPECT_EQ(size, c.size);
  }
  // What the make prints of it.
  std::vector<std::string> log;
  int32_t size = 0;
  ParseUsbSize(cases[0].listing, size, &log);
  EXPECT_EQ(log, (std::vector<std::string>{"find partition:DT\n", "allSize:7600\n", "size -7530.0\n",
                                           "size -35.0\n", "enough size\n"}));
}

TEST(StickListingTest, TheListedSizeAndLettersAreThoseOfTheListing) {
  const std::string listing =
      "Model Kingston DT capacity in MiB: 7600\r\nUsage\r\n e: 1 NTFS - 7530.0 MB 3%\r\n F: 2 FAT32 efi 35.0 MB 0%\r\n";
  EXPECT_EQ(ListedModelSize(listing), "7600");
  EXPECT_EQ(ListedLetters(listing), (std::vector<char>{'E', 'F'}));
  EXPECT_EQ(ListedModelSize("Usage\r\n"), "");
  EXPECT_TRUE(ListedLetters("MiB: 1: " + kSystem + ":").empty());
}

TEST(StickListingTest, AnyWordWithLockedFailsTheWipe) {
  EXPECT_TRUE(ListingSaysLocked("Error: volume NotLocked\r\n"));
  EXPECT_TRUE(ListingSaysLocked("Locked"));
  EXPECT_FALSE(ListingSaysLocked("All partitions deleted.\r\n"));
  EXPECT_FALSE(ListingSaysLocked("the disk is locked"));
  EXPECT_FALSE(ListingSaysLocked(""));
}

TEST(StickListingTest, TheLastSectorsLineGivesTheOffset) {
  int32_t offset = 7;
  EXPECT_TRUE(ParseFirstPartitionOffset("Sectors total 1 first partition starts at sector 32\r\n"
                                        "Sectors total 1 first partition starts at sector 2048\r\n",
                                        offset));
  EXPECT_EQ(offset, 2048);
  offset = 7;
  EXPECT_FALSE(ParseFirstPartitionOffset("Sectors total 1 first partition starts at\r\n", offset));
  EXPECT_FALSE(ParseFirstPartitionOffset("", offset));
  EXPECT_EQ(offset, 7);
}

TEST(StickListingTest, TheMountedPartitionFollowsTheDriveWord) {
  const std::string efiShown = "Model a b c d e 7600\r\nUsage\r\n E: 2 FAT32 efi 35.0 MB 0%\r\n    1 NTFS - 7530.0 MB 0%\r\n";
  const std::string dataShown = "Usage\r\n e: 1 NTFS - 7530.0 MB 0%\r\n    2 FAT32 efi 35.0 MB 0%\r\n";
  EXPECT_TRUE(ParsePartitionMounted(efiShown, true));
  EXPECT_FALSE(ParsePartitionMounted(efiShown, false));
  EXPECT_TRUE(ParsePartitionMounted(dataShown, false));
  EXPECT_FALSE(ParsePartitionMounted(dataShown, true));
  EXPECT_FALSE(ParsePartitionMounted("Usage\r\n    1 NTFS - 7530.0 MB 0%\r\n", false));
  EXPECT_FALSE(ParsePartitionMounted("E:", false));
  EXPECT_FALSE(ParsePartitionMounted("", false));
}

TEST(StickListingTest, ThePartitionLetterComesFromTheLineThatCountsForIt) {
  const std::string longLine(400, 'x');
  struct Case {
    std::string listing;
    bool efi;
    wchar_t letter;  // 0: none
  } cases[] = {
      {" E: 2 FAT32 efi 35.0 MB 0%\r\n    1 NTFS - 7530.0 MB 0%\r\n", true, L'e'},
      // The data partition is not shown: no letter for it.
      {" E: 2 FAT32 efi 35.0 MB 0%\r\n    1 NTFS - 7530.0 MB 0%\r\n", false, 0},
      {"    2 FAT32 EFI 35.0 MB 0%\r\n F: 1 NTFS Vardelo 7530.0 MB 0%\r\n", false, L'f'},
      {"    2 FAT32 EFI 35.0 MB 0%\r\n F: 1 NTFS Vardelo 7530.0 MB 0%\r\n", true, 0},
      // An over-long line does not end the reading.
      {longLine + "\r\n G: 1 NTFS " + kSystem + " 10.0 MB 0%\r\n", false, L'g'},
      {"\r\n\r\n H: 1 NTFS - 10.0 MB 0%", false, L'h'},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing.substr(0, 60));
    wchar_t letter = 0;
    EXPECT_EQ(ParseUsbPartitionLetter(c.listing, c.efi, letter), c.letter != 0);
    EXPECT_EQ(letter, c.letter);
  }
}

}  // namespace
