#include "engine/image_list.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/md5.h"
#include "engine/file_check.h"
#include "tests/support/file_tree.h"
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
  // Every file has passed its check (the catalogue gives no MD5 here).
  const auto checked = [&](const std::wstring& name, std::size_t size) {
    folder.Write(name, std::string(size, 'x'));
    EXPECT_TRUE(CheckImageFile(folder / name, static_cast<int64_t>(size), "", {}));
  };
  checked(L"ANY NAME.GHO", 1000);  // size of image a
  checked(L"image.iso", 1001);     // b: wrong extension
  checked(L"noext", 1001);
  boost::filesystem::create_directories(folder / L"dir.gho");  // a folder is no image
  checked(L"dir.gho\\inner.gho", 1002);  // c: not searched below
  checked(L"small.gho", 3);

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

void Overwrite(const std::wstring& path, const std::string& bytes) {
  FILE* out = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// The last-write time of a file, and setting it back.
FILETIME WriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  return data.ftLastWriteTime;
}
void SetWriteTime(const std::wstring& path, FILETIME time) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
}

// An image counts as downloaded only with the mark of a check it passed
// since it was written; the mark is trusted without reading the image, and
// only while it names the file as it is now and the image's MD5.
TEST(FindDownloadedImagesTest, OnlyAnImageMarkedByAPassedCheckCountsAsDownloaded) {
  const std::string bytes(3 << 20, 'x');  // the hash reads it in three pieces
  const std::string md5 = Md5Hex(bytes);
  const auto check = [&](const std::wstring& path) { return CheckImageFile(path, bytes.size(), md5, {}); };
  struct Case {
    const char* name;
    std::function<void(const std::wstring& path)> after;  // what happens after the file is written
    bool present;
    int64_t size = 3 << 20;    // the catalogue's
    std::string catalogueMd5;  // empty: md5
  } cases[] = {
      {"never checked", [](const std::wstring&) {}, false},
      {"checked", [&](const std::wstring& p) { EXPECT_TRUE(check(p)); }, true},
      {"checked, then changed in place with its size and time kept: not read again",
       [&](const std::wstring& p) {
         EXPECT_TRUE(check(p));
         const FILETIME time = WriteTime(p);
         std::string other = bytes;
         other[5] = 'y';
         Overwrite(p, other);
         SetWriteTime(p, time);
       },
       true},
      {"its check stopped after a first piece, an earlier pass notwithstanding",
       [&](const std::wstring& p) {
         EXPECT_TRUE(check(p));
         int asked = 0;
         EXPECT_FALSE(CheckImageFile(p, bytes.size(), md5, [&] { return ++asked > 1; }));
         EXPECT_EQ(asked, 2);
       },
       false},
      {"written again after its check",
       [&](const std::wstring& p) {
         EXPECT_TRUE(check(p));
         FILETIME time = WriteTime(p);
         time.dwLowDateTime += 10000000;
         SetWriteTime(p, time);
       },
       false},
      {"grown after its check, its time kept",
       [&](const std::wstring& p) {
         EXPECT_TRUE(check(p));
         const FILETIME time = WriteTime(p);
         Overwrite(p, bytes + "z");
         SetWriteTime(p, time);
       },
       false, (3 << 20) + 1},
      {"checked against another MD5 than the catalogue's now", [&](const std::wstring& p) { EXPECT_TRUE(check(p)); },
       false, 3 << 20, Md5Hex("another image")},
      {"failed its check", [&](const std::wstring& p) { EXPECT_FALSE(CheckImageFile(p, bytes.size(), Md5Hex("x"), {})); },
       false},
      {"no MD5 in the catalogue: its size was checked",
       [&](const std::wstring& p) { EXPECT_TRUE(CheckImageFile(p, bytes.size(), "", {})); }, true, 3 << 20, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write(L"win10.gho", bytes);
    const std::wstring path = folder / L"win10.gho";
    c.after(path);
    Images images({L"win10_a.gho/64/1"});
    DownloadTaskRecord& r = *images.list.front();
    r.size = c.size;
    const std::string catalogue = c.catalogueMd5 == "-" ? "" : c.catalogueMd5.empty() ? md5 : c.catalogueMd5;
    r.md5.assign(catalogue.begin(), catalogue.end());
    FindDownloadedImages(folder.path(), images.list);
    EXPECT_EQ(r.state, c.present ? DownloadTaskRecord::kPresent : 0);
    EXPECT_EQ(r.localPath, c.present ? path : L"");
    EXPECT_EQ(r.uncheckedPath, c.present ? L"" : path);
  }
}

TEST(FindDownloadedImagesTest, MissingFolderMarksNothing) {
  TempFolder folder;
  Images images({L"win10_a.gho/64/1"});
  FindDownloadedImages(folder / L"absent\\", images.list);
  EXPECT_EQ(images.list.front()->state, 0);
  EXPECT_TRUE(images.list.front()->localPath.empty());
}

// A found file the first worker is checking, and a second worker that comes
// for the same record meanwhile: only the first reads the file; the second
// takes what the first found. The first worker's check is held inside its
// hash (its stop is asked between pieces) until the second has come.
TEST(FileCheckTest, OneWorkerChecksAFoundFileAndTheOthersTakeItsResult) {
  const std::string bytes(2 << 20, 'f');
  struct Case {
    const char* name;
    bool good;         // the file is the catalogue's
    bool firstStops;   // the first worker is stopped during its check
    bool present;      // what the second worker ends with
    bool secondReads;  // the second worker checks the file itself
  } cases[] = {
      {"a good file", true, false, true, false},
      {"a bad file: deleted once, fetched", false, false, false, false},
      {"the first worker stopped: the second checks it", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write(L"win10.gho", bytes);
    const std::wstring path = folder / L"win10.gho";
    Images images({L"win10.gho/64/1"});
    DownloadTaskRecord& r = *images.list.front();
    r.size = static_cast<int64_t>(bytes.size());
    const std::string md5 = c.good ? Md5Hex(bytes) : Md5Hex("another image");
    r.md5.assign(md5.begin(), md5.end());
    r.uncheckedPath = path;

    HANDLE hashing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::mutex recordLock;  // the controller's, for the workers
    int first = 0, second = 0;  // the workers
    FoundImageResult firstResult = FoundImageResult::kStopped, secondResult = FoundImageResult::kStopped;
    std::atomic<int> secondAsked{0}, secondWaits{0};
    std::atomic<bool> secondDone{false};
    const auto noWait = [] { return true; };
    std::thread firstThread([&] {
      bool held = false;
      firstResult = CheckFoundImage(r, recordLock, &first, [&] {
        // Held at the first piece of its hash.
        if (!held) {
          held = true;
          SetEvent(hashing);
          WaitForSingleObject(release, 20000);
        }
        return c.firstStops;
      }, noWait);
    });
    ASSERT_EQ(WaitForSingleObject(hashing, 20000), WAIT_OBJECT_0);
    std::thread secondThread([&] {
      secondResult = CheckFoundImage(r, recordLock, &second, [&] {
        ++secondAsked;
        return false;
      }, [&] {
        ++secondWaits;
        Sleep(1);
        return true;
      });
      secondDone = true;
    });
    // The second worker has come and waits (or, unmended, has done its own check).
    for (int i = 0; i < 4000 && !secondDone && secondWaits == 0; ++i) Sleep(5);
    EXPECT_GT(secondWaits, 0);
    SetEvent(release);
    firstThread.join();
    secondThread.join();
    CloseHandle(hashing);
    CloseHandle(release);

    EXPECT_EQ(secondAsked > 0, c.secondReads);
    const FoundImageResult taken = c.present ? FoundImageResult::kPresent : FoundImageResult::kFetch;
    EXPECT_EQ(secondResult, taken);
    EXPECT_EQ(firstResult, c.firstStops ? FoundImageResult::kStopped : taken);
    EXPECT_EQ(r.checkingBy, nullptr);
    EXPECT_EQ(r.state, c.present ? DownloadTaskRecord::kPresent : 0);
    EXPECT_EQ(r.localPath, c.present ? path : L"");
    EXPECT_TRUE(r.uncheckedPath.empty());
    EXPECT_EQ(Exists(path), c.good);
  }
}

}  // namespace
