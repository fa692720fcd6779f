// Reading the size of one file from 7-Zip's technical listing.
#include "core/seven_zip.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

// As 7-Zip prints it for an ISO image: the archive's own block, the dashes,
// then one block per item.
const char kListing[] =
    "7-Zip 19.00 (x86) : Copyright (c) 1999-2018 Igor Pavlov : 2019-02-21\r\n\r\n"
    "Scanning the drive for archives:\r\n1 file, 391168 bytes (382 KiB)\r\n\r\n"
    "Listing archive: x64pe.iso\r\n\r\n--\r\nPath = x64pe.iso\r\nType = Iso\r\nPhysical Size = 391168\r\n"
    "Comment = \r\n{\r\nVolumeSpaceSize: 391168\r\n}\r\nCreated = 2020-01-01 00:00:00.00\r\n\r\n"
    "----------\r\n"
    "Path = RORE\r\nFolder = +\r\nSize = 0\r\n\r\n"
    "Path = RORE\\RORE64.WIM\r\nFolder = -\r\nSize = 348123456\r\nPacked Size = 348123456\r\n"
    "Modified = 2020-01-01 00:00:00\r\n\r\n"
    "Path = boot/boot.sdi\r\nFolder = -\r\nSize = 3170304\r\n\r\n"
    "Path = big.gho\r\nFolder = -\r\nSize = 5368709120\r\n";

TEST(SevenZipListingTest, TheListedSizeOfOneFile) {
  struct Case {
    const char* listing;
    const wchar_t* member;
    int64_t size;
  } cases[] = {
      {kListing, L"RORE\\RORE64.WIM", 348123456},
      {kListing, L"rore/rore64.wim", 348123456},     // case and separator do not matter
      {kListing, L"boot\\boot.sdi", 3170304},
      {kListing, L"big.gho", 5368709120LL},          // the last block, above 4 GiB
      {kListing, L"RORE", -1},                       // a folder
      {kListing, L"x64pe.iso", -1},                  // the archive itself is no item
      {kListing, L"RORE64.WIM", -1},                 // only the whole path names it
      {kListing, L"", -1},
      {"Path = RORE\\RORE64.WIM\r\nSize = 5\r\n", L"RORE\\RORE64.WIM", -1},  // no item part
      {"----------\nPath = a.wim\nFolder = -\n\n", L"a.wim", -1},          // no size
      {"----------\nPath = a.wim\nSize = 12x\n", L"a.wim", -1},
      {"----------\nPath = a.wim\nSize = 7\n", L"a.wim", 7},              // LF line ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.member, c.member + wcslen(c.member)));
    EXPECT_EQ(ListedFileSize(c.listing, c.member), c.size);
  }
}

}  // namespace
