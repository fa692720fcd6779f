#include "engine/image_list.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

// An image list built from "file_name/digit/file_time" texts, freed with the
// object.
struct Images {
  explicit Images(std::initializer_list<std::wstring> lines) {
    int64_t size = 1000;
    for (const std::wstring& line : lines) {
      const std::size_t a = line.find(L'/'), b = line.find(L'/', a + 1);
      list.push_back(new DownloadTaskRecord(L"os " + line, line.substr(b + 1), line.substr(0, a), size++,
                                            L"http://h/" + line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1))));
    }
  }
  static std::wstring Describe(const DownloadTaskRecord* r) {
    return r->file_name + L"/" + std::to_wstring(r->digit) + L"/" + r->file_time;
  }
  // "file_name/digit/file_time" of each record, and of the recommended ones.
  std::vector<std::wstring> Order() const {
    std::vector<std::wstring> out;
    for (const DownloadTaskRecord* r : list) out.push_back(Describe(r));
    return out;
  }
  std::vector<std::wstring> Recommended() const {
    std::vector<std::wstring> out;
    for (const DownloadTaskRecord* r : list) {
      EXPECT_EQ(r->recommended, r->state == DownloadTaskRecord::kRecommended);
      if (r->recommended) out.push_back(Describe(r));
    }
    return out;
  }
  DownloadTaskList list;
};

TEST(OrderOsListTest, FamilyOfTheInstalledSystemFirstThenItsBitness) {
  const std::initializer_list<std::wstring> catalogue = {L"win10_a.gho/64/1", L"win7_b.gho/32/1", L"win7_c.gho/64/1",
                                                         L"winxp_d.gho/32/1"};
  struct Case {
    const char* name;
    std::wstring osText;
    int32_t bits;
    std::vector<std::wstring> order;
  };
  const Case cases[] = {
      {"64-bit Windows 7", L"Win7 64位 旗舰版", 64,
       {L"win7_c.gho/64/1", L"win7_b.gho/32/1", L"win10_a.gho/64/1", L"winxp_d.gho/32/1"}},
      {"32-bit Windows 7", L"Win7 32位 旗舰版", 32,
       {L"win7_b.gho/32/1", L"win7_c.gho/64/1", L"win10_a.gho/64/1", L"winxp_d.gho/32/1"}},
      {"XP", L"Windows XP ", 32,
       {L"winxp_d.gho/32/1", L"win7_b.gho/32/1", L"win7_c.gho/64/1", L"win10_a.gho/64/1"}},
      {"Windows 8", L"Win8 64位 ", 64,
       {L"win10_a.gho/64/1", L"win7_c.gho/64/1", L"win7_b.gho/32/1", L"winxp_d.gho/32/1"}},
      {"Windows 8.1", L"Win8.1 32位 ", 32,
       {L"win10_a.gho/64/1", L"win7_b.gho/32/1", L"win7_c.gho/64/1", L"winxp_d.gho/32/1"}},
      {"Windows 10", L"Win10 64位 专业版", 64,
       {L"win10_a.gho/64/1", L"win7_c.gho/64/1", L"win7_b.gho/32/1", L"winxp_d.gho/32/1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Images images(catalogue);
    OrderOsList(images.list, c.osText, c.bits);
    EXPECT_EQ(images.Order(), c.order);
    EXPECT_EQ(images.Recommended(), std::vector<std::wstring>{c.order.front()});
  }
}

TEST(OrderOsListTest, UnknownSystemKeepsTheCatalogueOrder) {
  Images images({L"win10_a.gho/64/1", L"win7_b.gho/32/1", L"other.gho/64/1"});
  const auto before = images.Order();
  OrderOsList(images.list, L"其他系统64位 ", 64);
  EXPECT_EQ(images.Order(), before);
  EXPECT_TRUE(images.Recommended().empty());
}

TEST(OrderOsListTest, NewestFirstInsideAGroupAndEqualTimesKeepTheirOrder) {
  Images images({L"win10_old.gho/64/2019-05-01", L"win10_eq1.gho/64/2020-01-01", L"win10_new.gho/64/2021-12-31",
                 L"win10_eq2.gho/64/2020-01-01", L"win10_x86.gho/32/2022-01-01"});
  OrderOsList(images.list, L"Win10 64位 ", 64);
  EXPECT_EQ(images.Order(), (std::vector<std::wstring>{L"win10_new.gho/64/2021-12-31", L"win10_eq1.gho/64/2020-01-01",
                                                       L"win10_eq2.gho/64/2020-01-01", L"win10_old.gho/64/2019-05-01",
                                                       L"win10_x86.gho/32/2022-01-01"}));
  EXPECT_EQ(images.Recommended(), std::vector<std::wstring>{L"win10_new.gho/64/2021-12-31"});
}

TEST(OrderOsListTest, ImagesOutsideEveryGroupAreDroppedAndNoneIsListedTwice) {
  Images images({L"linux.gho/64/1", L"win10_a.gho/16/1", L"WIN7_and_win10.gho/64/1", L"Win10_b.GHO/64/2"});
  OrderOsList(images.list, L"Win10 64位 ", 64);
  // The record naming two families joins the first group it fits.
  EXPECT_EQ(images.Order(), (std::vector<std::wstring>{L"Win10_b.GHO/64/2", L"WIN7_and_win10.gho/64/1"}));

  // Nothing in any group: the list stays as it was.
  Images none({L"linux.gho/64/1", L"win10_a.gho/16/1"});
  OrderOsList(none.list, L"Win10 64位 ", 64);
  EXPECT_EQ(none.Order(), (std::vector<std::wstring>{L"linux.gho/64/1", L"win10_a.gho/16/1"}));
  EXPECT_TRUE(none.Recommended().empty());
}

TEST(FindDownloadedImagesTest, GhostFilesMarkTheImagesOfTheirSize) {
  TempFolder folder;
  folder.Write(L"ANY NAME.GHO", std::string(1000, 'x'));  // size of image a
  folder.Write(L"image.iso", std::string(1001, 'x'));     // b: wrong extension
  folder.Write(L"noext", std::string(1001, 'x'));
  boost::filesystem::create_directories(folder / L"dir.gho");  // a folder is no image
  folder.Write(L"dir.gho\\inner.gho", std::string(1002, 'x'));  // c: not searched below
  folder.Write(L"small.gho", std::string(3, 'x'));

  Images images({L"win10_a.gho/64/1", L"win10_b.iso/64/1", L"win10_c.gho/64/1", L"win10_a2.gho/64/1"});
  images.list.back()->size = 1000;  // two images of one size: the file marks both
  FindDownloadedImages(folder.path() + L"\\", images.list);

  std::vector<std::pair<int32_t, std::wstring>> marks;
  for (const DownloadTaskRecord* r : images.list) marks.emplace_back(r->state, r->localPath);
  const std::wstring found = folder / L"ANY NAME.GHO";
  EXPECT_EQ(marks, (std::vector<std::pair<int32_t, std::wstring>>{{3, found}, {0, L""}, {0, L""}, {3, found}}));

  // Without a trailing backslash the path is still folder\name.
  Images again({L"win10_a.gho/64/1"});
  FindDownloadedImages(folder.path(), again.list);
  EXPECT_EQ(again.list.front()->localPath, found);
}

TEST(FindDownloadedImagesTest, MissingFolderMarksNothing) {
  TempFolder folder;
  Images images({L"win10_a.gho/64/1"});
  FindDownloadedImages(folder / L"absent\\", images.list);
  EXPECT_EQ(images.list.front()->state, 0);
  EXPECT_TRUE(images.list.front()->localPath.empty());
}

}  // namespace
