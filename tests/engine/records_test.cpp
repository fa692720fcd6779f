/*
 * Tests the stored records. DownloadTaskRecord is checked for its reset when its downloaded file
 * is gone, PeComponentInfo for its save to and load from a JSON file, and CAppSession for its
 * check of a named WinPE component. The PE save test compares the exact bytes on disk, and the
 * load tests require that a failed load leaves the record as it was.
 */
#include "engine/records.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/file_io.h"
#include "ui/app_session.h"
#include "tests/support/temp_folder.h"

namespace {

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

TEST(DownloadTaskRecordTest, ResetIfFileMissing) {
  TempFolder folder;
  folder.Write(L"here.gho", "x");
  struct Case {
    const char* name;
    std::wstring localPath;
    bool recommended;
    bool reset;
    int32_t state;  // afterwards
  };
  // Each case starts from kPresent, given as 3 here. An empty path or a path with no file returns
  // true, clears localPath and drops state to 1 if recommended, otherwise to 0. An existing file
  // leaves everything alone.
  const Case cases[] = {
      {"empty path, recommended", L"", true, true, 1},
      {"empty path", L"", false, true, 0},
      {"deleted file, recommended", folder / L"gone.gho", true, true, 1},
      {"deleted file", folder / L"gone.gho", false, true, 0},
      {"file still there", folder / L"here.gho", true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadTaskRecord record(L"Win10", L"2020-01-01", L"win10.gho", 1, L"http://h/win10.gho", 64);
    EXPECT_EQ(record.state, 0);
    EXPECT_FALSE(record.recommended);
    EXPECT_TRUE(record.localPath.empty());
    record.state = DownloadTaskRecord::kPresent;
    record.recommended = c.recommended;
    record.localPath = c.localPath;
    EXPECT_EQ(record.ResetIfFileMissing(), c.reset);
    EXPECT_EQ(record.state, c.state);
    EXPECT_EQ(record.localPath, c.reset ? L"" : c.localPath);
  }
}

TEST(PeJsonTest, SavedAsCompact936TextAndReadBack) {
  // A folder name that code page 936 cannot hold must not matter.
  TempFolder folder;
  TempFolder inner(folder / L"폴더");
  const std::wstring path = inner / L"pe.json";

  PeComponentInfo saved;
  saved.sFileName = L"维护系统.iso";
  saved.sUrl = L"http://dl.example.com/pe/维护系统.iso";
  saved.nFileSize = 5368709120LL;  // beyond 32 bits
  saved.state = 3;
  ASSERT_TRUE(PeComponentInfo::SaveTo(path, saved));

  // The size is a string, the texts are 936 bytes written as they are, keys in
  // the writer's order, one line.
  EXPECT_EQ(ReadBytes(path),
            "{\"nFileSize\":\"5368709120\",\"sFileName\":\"\xCE\xAC\xBB\xA4\xCF\xB5\xCD\xB3.iso\","
            "\"sUrl\":\"http://dl.example.com/pe/\xCE\xAC\xBB\xA4\xCF\xB5\xCD\xB3.iso\"}\r\n");

  PeComponentInfo loaded;
  loaded.state = 2;
  // LoadFrom is given a record whose state is 2, so the check below shows it keeps a field the
  // file does not hold.
  ASSERT_TRUE(PeComponentInfo::LoadFrom(path, loaded));
  EXPECT_EQ(loaded.sFileName, saved.sFileName);
  EXPECT_EQ(loaded.sUrl, saved.sUrl);
  EXPECT_EQ(loaded.nFileSize, saved.nFileSize);
  EXPECT_EQ(loaded.state, 2);  // not stored, not touched

  // Saving again replaces the file.
  saved.nFileSize = 7;
  // The second save must overwrite the first file, not append to it, or the reload would not read
  // 7.
  ASSERT_TRUE(PeComponentInfo::SaveTo(path, saved));
  ASSERT_TRUE(PeComponentInfo::LoadFrom(path, loaded));
  EXPECT_EQ(loaded.nFileSize, 7);
}

TEST(PeJsonTest, FilesOutsideTheFormatLeaveTheRecordAlone) {
  TempFolder folder;
  struct Case {
    const char* name;
    const char* content;  // null: no file
  };
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  const Case cases[] = {
      {"no file", nullptr},
      {"empty file", ""},
      {"not json", "sFileName=pe.iso"},
      {"empty object", "{}"},
      {"array", "[\"pe.iso\"]"},
      {"size as a number", "{\"nFileSize\":123,\"sFileName\":\"pe.iso\",\"sUrl\":\"http://h/pe.iso\"}"},
      {"size not decimal", "{\"nFileSize\":\"12x\",\"sFileName\":\"pe.iso\",\"sUrl\":\"http://h/pe.iso\"}"},
      {"name not a string", "{\"nFileSize\":\"12\",\"sFileName\":[],\"sUrl\":\"http://h/pe.iso\"}"},
      {"url not a string", "{\"nFileSize\":\"12\",\"sFileName\":\"pe.iso\",\"sUrl\":7}"},
      {"nested too deep", deep.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = folder / L"pe.json";
    // Removes the file left by the previous round, so the no-file case really has none and each
    // write starts from nothing.
    DeleteFileW(path.c_str());
    if (c.content) folder.Write(L"pe.json", c.content);
    PeComponentInfo out;
    out.sFileName = L"old.iso";
    out.sUrl = L"http://old/old.iso";
    out.nFileSize = 99;
    // Every case returns false and leaves all three fields as they were, so a file that is partly
    // readable changes nothing.
    EXPECT_FALSE(PeComponentInfo::LoadFrom(path, out));
    EXPECT_EQ(out.sFileName, L"old.iso");
    EXPECT_EQ(out.sUrl, L"http://old/old.iso");
    EXPECT_EQ(out.nFileSize, 99);
  }
}

TEST(PeJsonTest, MissingKeysReadAsEmpty) {
  TempFolder folder;
  folder.Write(L"pe.json", "{\"sFileName\":\"pe.iso\"}\n");
  PeComponentInfo out;
  out.sUrl = L"http://old/old.iso";
  out.nFileSize = 99;
  // Unlike a value of the wrong type, an absent key is no error: sUrl and nFileSize are cleared to
  // empty and 0.
  ASSERT_TRUE(PeComponentInfo::LoadFrom(folder / L"pe.json", out));
  EXPECT_EQ(out.sFileName, L"pe.iso");
  EXPECT_EQ(out.sUrl, L"");
  EXPECT_EQ(out.nFileSize, 0);
}

TEST(AppSessionTest, KnowsTheWinPeComponentOnlyOnceNamed) {
  CAppSession session;
  EXPECT_FALSE(session.HasPeComponentInfo());
  EXPECT_TRUE(session.m_imageList.empty());
  // Naming sFileName alone turns HasPeComponentInfo true. No URL or size is needed.
  session.m_peInfo.sFileName = L"pe.iso";
  EXPECT_TRUE(session.HasPeComponentInfo());
  // The session owns its records.
  session.m_imageList.push_back(new DownloadTaskRecord(L"a", L"", L"a.gho", 1, L"http://h/a", 64));
}

}  // namespace
