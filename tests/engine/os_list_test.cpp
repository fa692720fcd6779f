/*
 * Checks ParseOsListJson, which turns a catalogue's JSON text into download records for a given
 * machine and may take a WinPE component from its "pe_row". The helpers build catalogues in the
 * service's shape: an object with a numeric "count", image entries under the keys "0", "1", ...
 * and a one-element "pe_row" array. Text renders them as UTF-8 JSON. Each test runs Parse on the
 * fixture's list and WinPE record, then checks which file names come out, in what order, and which
 * WinPE fields changed. The cases cover ordering for the installed system, UEFI filtering, checks
 * on names, addresses, sizes and value types, the entry bound, and text that is no catalogue.
 */
#include "engine/os_list.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "tests/engine/file_names.h"

namespace {

// Catalogue values are UTF-8 (this file's narrow literals are UTF-8).
Json::Value Image(const std::string& fileName, const std::string& digit = "64", const std::string& size = "1000",
                  const std::string& osName = "Win10 64位 专业版", const std::string& fileTime = "2020-01-01") {
  // Every value is written as a string, digit and size included. Tests that need another type
  // overwrite one key after building the entry.
  Json::Value entry(Json::objectValue);
  entry["os_name"] = osName;
  entry["digit"] = digit;
  entry["file_name"] = fileName;
  entry["file_time"] = fileTime;
  entry["url"] = "http://dl.example.com/os/image.gho";
  entry["md5"] = "0123456789abcdef0123456789abcdef";
  entry["size"] = size;
  // Only "flag" is set here for the entry's shape. ValuesOfTheWrongTypeSkipTheirEntry puts an
  // array in it and the entry is still taken.
  entry["flag"] = "1";
  return entry;
}

// Wraps one WinPE object in an array, because the parser reads "pe_row" as an array and takes its
// first element. The address is the name appended to a fixed prefix, so the default gives the sUrl
// checked in EntriesBecomeRecordsInCatalogueOrder.
Json::Value PeRow(const std::string& name = "维护PE.iso", const std::string& size = "300000000") {
  Json::Value pe(Json::objectValue);
  pe["pe_name"] = name;
  pe["pe_url"] = "http://dl.example.com/pe/" + name;
  pe["pe_size"] = size;
  Json::Value row(Json::arrayValue);
  row.append(pe);
  return row;
}

Json::Value Catalogue(const std::vector<Json::Value>& images) {
  Json::Value root(Json::objectValue);
  // "count" matches the number of images, so any key a test adds beyond it is never read.
  root["count"] = static_cast<int>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) root[std::to_string(i)] = images[i];
  // Every built catalogue carries the default WinPE row, so a test that wants another row, or
  // none, replaces or removes it afterwards.
  root["pe_row"] = PeRow();
  return root;
}

std::string Text(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root);
}

// A machine whose system names no family: the catalogue order is kept.
OsListMachine Plain() { return OsListMachine{L"MBR", L"其他系统64位 ", 64}; }

class ParseOsListTest : public testing::Test {
 protected:
  // The list is shared across the loop iterations below. The tests expect exactly one or zero
  // records each round, so the parse must replace the list's contents rather than append to them.
  bool Parse(const std::string& text, const OsListMachine& machine = Plain()) {
    return ParseOsListJson(text, machine, images_, pe_);
  }
  std::vector<std::wstring> FileNames() const { return ::FileNames(images_); }
  DownloadTaskList images_;
  PeComponentInfo pe_;
};

TEST_F(ParseOsListTest, EntriesBecomeRecordsInCatalogueOrder) {
  // This stale record must be gone afterwards, because the parsed entries replace what the list
  // held.
  images_.push_back(new DownloadTaskRecord(L"old", L"", L"old.gho", 1, L"http://h/old.gho", 64));
  Json::Value root = Catalogue({Image("win10_64.gho", "64", "5368709120"), Image("win7_32.iso", "32", "2000"),
                                Image("winxp.gho", "32", "3000", "Windows XP 精简版", "2014-04-08")});
  // Key "3" lies past a count of 3, so it must not become a record.
  root["3"] = Image("beyond_count.gho");
  ASSERT_TRUE(Parse(Text(root)));

  EXPECT_EQ(FileNames(), (std::vector<std::wstring>{L"win10_64.gho", L"win7_32.iso", L"winxp.gho"}));
  const DownloadTaskRecord& first = *images_.front();
  EXPECT_EQ(first.os_name, L"Win10 64位 专业版");
  EXPECT_EQ(first.size, 5368709120LL);
  EXPECT_EQ(first.digit, 64);
  EXPECT_EQ(first.url, L"http://dl.example.com/os/image.gho");
  EXPECT_EQ(first.md5, L"0123456789abcdef0123456789abcdef");
  EXPECT_EQ(first.file_time, L"2020-01-01");
  // With Plain() no image is recommended, so the first record keeps state 0 and gets no local
  // path.
  EXPECT_EQ(first.state, 0);
  EXPECT_TRUE(first.localPath.empty());
  EXPECT_EQ(images_.back()->os_name, L"Windows XP 精简版");
  EXPECT_EQ(images_.back()->file_time, L"2014-04-08");

  EXPECT_EQ(pe_.sFileName, L"维护PE.iso");
  EXPECT_EQ(pe_.sUrl, L"http://dl.example.com/pe/维护PE.iso");
  EXPECT_EQ(pe_.nFileSize, 300000000);
}

TEST_F(ParseOsListTest, OrderedForTheInstalledSystem) {
  const std::string text = Text(Catalogue({Image("win10_64.gho", "64"), Image("win7_32.gho", "32"),
                                           Image("win7_64.gho", "64"), Image("other.gho", "64")}));
  // On a Win7 32-bit machine the Win7 images lead, the 32-bit one first, then win10_64.gho.
  // other.gho is not in the expected result.
  ASSERT_TRUE(Parse(text, OsListMachine{L"MBR", L"Win7 32位 旗舰版", 32}));
  EXPECT_EQ(FileNames(), (std::vector<std::wstring>{L"win7_32.gho", L"win7_64.gho", L"win10_64.gho"}));
  EXPECT_TRUE(images_.front()->recommended);
  EXPECT_EQ(images_.front()->state, DownloadTaskRecord::kRecommended);
}

// The five entries test XP detection in the os_name in any letter case ("WinXP 64", "Windows xp
// sp3") and a digit " 64" with a leading space, which still counts as 64-bit.
TEST_F(ParseOsListTest, UefiMachinesGetNoXpAndNo32BitImages) {
  const std::string text =
      Text(Catalogue({Image("win10_64.gho", "64"), Image("win10_32.gho", "32"), Image("a.gho", "64", "1", "WinXP 64"),
                      Image("b.gho", "64", "1", "Windows xp sp3"), Image("win7_64.gho", " 64")}));
  struct Case {
    std::wstring bootMode;
    std::vector<std::wstring> files;
  };
  // The boot mode is matched without regard to case. MBR or an empty mode keeps every entry in
  // catalogue order.
  const Case cases[] = {
      {L"UEFI", {L"win10_64.gho", L"win7_64.gho"}},
      {L"uefi", {L"win10_64.gho", L"win7_64.gho"}},
      {L"MBR", {L"win10_64.gho", L"win10_32.gho", L"a.gho", L"b.gho", L"win7_64.gho"}},
      {L"", {L"win10_64.gho", L"win10_32.gho", L"a.gho", L"b.gho", L"win7_64.gho"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bootMode));
    OsListMachine machine = Plain();
    machine.bootMode = c.bootMode;
    EXPECT_TRUE(Parse(text, machine));
    EXPECT_EQ(FileNames(), c.files);
  }
  // A catalogue the UEFI filter empties is still a catalogue.
  OsListMachine uefi = Plain();
  uefi.bootMode = L"UEFI";
  // The parse still succeeds when the filter leaves nothing. NamesThatAreNoPlainFileNameAreLeftOut
  // expects false when the only entry is refused instead.
  EXPECT_TRUE(Parse(Text(Catalogue({Image("win10_32.gho", "32")})), uefi));
  EXPECT_TRUE(images_.empty());
}

// The WinPE record changes only when "pe_row" is an array whose first element is an object with
// string fields, a nonzero size, a plain .iso name and an http address. Every refused case must
// leave the name and size as they were.
TEST_F(ParseOsListTest, WinPeRowOnlyWhenAcceptable) {
  struct Case {
    const char* name;
    Json::Value row;  // null: no "pe_row"
    bool taken;
  };
  Json::Value notObject(Json::arrayValue);
  notObject.append("pe.iso");
  Json::Value wrongType = PeRow();
  // The size given as a JSON number instead of a string is enough to refuse the row.
  wrongType[0u]["pe_size"] = 300;
  Json::Value badUrl = PeRow();
  badUrl[0u]["pe_url"] = "file:///C:/pe.iso";
  Json::Value two = PeRow("second.iso");
  // Inserting at index 0 puts first.iso ahead of second.iso, so the taken case shows that only the
  // first element is used.
  two.insert(0u, PeRow("first.iso")[0u]);
  const Case cases[] = {
      {"missing", Json::Value(), false},
      {"empty array", Json::Value(Json::arrayValue), false},
      {"an object, not an array", PeRow()[0u], false},
      {"element not an object", notObject, false},
      {"size as a number", wrongType, false},
      {"size zero", PeRow("pe.iso", "0"), false},
      {"name with a path", PeRow("..\\..\\pe.iso"), false},
      {"name not an iso", PeRow("pe.exe"), false},
      {"address not http", badUrl, false},
      {"first of two", two, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value root = Catalogue({Image("win10.gho")});
    // A null row stands for no "pe_row" member at all, so the key is removed rather than set to
    // null.
    if (c.row.isNull()) root.removeMember("pe_row");
    else root["pe_row"] = c.row;
    pe_ = PeComponentInfo();
    pe_.sFileName = L"kept.iso";
    pe_.nFileSize = 5;
    // state is given a nonzero value so the check below shows the parser never writes it, even
    // when the row is taken.
    pe_.state = 3;
    EXPECT_TRUE(Parse(Text(root)));
    EXPECT_EQ(pe_.sFileName, c.taken ? L"first.iso" : L"kept.iso");
    EXPECT_EQ(pe_.nFileSize, c.taken ? 300000000 : 5);
    EXPECT_EQ(pe_.state, 3);
  }
}

TEST_F(ParseOsListTest, NamesThatAreNoPlainFileNameAreLeftOut) {
  // 96 letters plus ".gho" make 100 characters, which is accepted. The case with one more letter
  // is refused.
  const std::string longName = std::string(96, 'a') + ".gho";  // 100 characters
  struct Case {
    std::string fileName;
    bool accepted;
  };
  // Refused names include path separators, drive or stream colons, a doubled dot, shell, wildcard
  // and quote characters, control bytes, reserved device names, leading or trailing blanks or
  // dots, extensions other than .gho and .iso, and text that code page 936 cannot hold.
  const Case cases[] = {
      {"win10_64.gho", true},
      {"WIN7.ISO", true},
      {"系统 2020 [64] #1~$+.gho", true},
      {longName, true},
      {"a" + longName, false},
      {"..\\..\\Windows\\System32\\x.gho", false},
      {"../x.gho", false},
      {"sub/x.gho", false},
      {"sub\\x.gho", false},
      {"C:x.gho", false},
      {"C:\\x.gho", false},
      {"\\\\server\\share\\x.gho", false},
      {"x..gho", false},
      {"x.gho:stream", false},
      {"a&calc.gho", false},
      {"a|b.gho", false},
      {"a^b.gho", false},
      {"%TEMP%.gho", false},
      {"!x!.gho", false},
      {"a(1).gho", false},
      {"a;b.gho", false},
      {"a,b.gho", false},
      {"a=b.gho", false},
      {"a\"b.gho", false},
      {"a<b.gho", false},
      {"a>b.gho", false},
      {"a*b.gho", false},
      {"a?b.gho", false},
      {"a`b.gho", false},
      {"a'b.gho", false},
      {"a\tb.gho", false},
      {"a\r\nb.gho", false},
      {std::string("a\x7F" "b.gho"), false},
      {"CON.gho", false},
      {"nul.iso", false},
      {"com1.gho", false},
      {"LPT9.gho", false},
      {" x.gho", false},
      {"x.gho ", false},
      {"x.gho.", false},
      {".gho", false},
      {"x.exe", false},
      {"x.gho.bat", false},
      {"x", false},
      {"", false},
      {"x\xE0\xB8\x81.gho", false},  // a Thai letter: lost on the way to code page 936
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    // A catalogue whose only entry is refused makes Parse return false, so the return value and
    // the list size change together here.
    EXPECT_EQ(Parse(Text(Catalogue({Image(c.fileName)}))), c.accepted);
    EXPECT_EQ(images_.size(), c.accepted ? 1u : 0u);
  }
}

// Addresses must be http or https in any case, with a host and no space or quote. Sizes must be a
// positive decimal that fits, and a leading space is allowed (" 42").
TEST_F(ParseOsListTest, AddressAndSizeMustBeUsable) {
  struct Case {
    const char* url;
    const char* size;
    bool accepted;
  };
  const Case cases[] = {
      {"http://dl.example.com/a.gho", "1", true},
      {"HTTPS://dl.example.com/a.gho", " 42", true},
      {"http://dl.example.com/a.gho", "0", false},
      {"http://dl.example.com/a.gho", "-5", false},
      {"http://dl.example.com/a.gho", "", false},
      {"http://dl.example.com/a.gho", "abc", false},
      {"http://dl.example.com/a.gho", "99999999999999999999999", false},
      {"ftp://dl.example.com/a.gho", "1", false},
      {"file:///C:/a.gho", "1", false},
      {"\\\\server\\a.gho", "1", false},
      {"http://", "1", false},
      {"http:///a.gho", "1", false},
      {"http://dl.example.com/a b.gho", "1", false},
      {"http://dl.example.com/a\".gho", "1", false},
      {"", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " / " + c.size);
    Json::Value image = Image("a.gho");
    image["url"] = c.url;
    image["size"] = c.size;
    EXPECT_EQ(Parse(Text(Catalogue({image}))), c.accepted);
    EXPECT_EQ(images_.size(), c.accepted ? 1u : 0u);
  }
}

TEST_F(ParseOsListTest, ValuesOfTheWrongTypeSkipTheirEntry) {
  std::vector<Json::Value> images;
  // Setting any of these keys to the number 64 drops that entry, even for digit and size, which
  // hold numbers.
  const char* const stringKeys[] = {"os_name", "digit", "file_name", "file_time", "url", "md5", "size"};
  for (const char* key : stringKeys) {
    Json::Value bad = Image(std::string("bad_") + key + ".gho");
    bad[key] = 64;
    images.push_back(bad);
  }
  images.push_back(Json::Value(Json::arrayValue));  // an entry that is no object
  images.push_back(Json::Value("win10.gho"));
  images.push_back(Image("good.gho"));
  Json::Value root = Catalogue(images);
  // Raising count by 3 makes the parser look up indices with no member. They are skipped without
  // failing the parse, and index images.size() + 1 is then filled with flagged.
  root["count"] = static_cast<int>(images.size()) + 3;  // indices without a member
  Json::Value flagged = Image("flag.gho");
  flagged["flag"] = Json::Value(Json::arrayValue);  // "flag" is not read
  root[std::to_string(images.size() + 1)] = flagged;

  ASSERT_TRUE(Parse(Text(root)));
  EXPECT_EQ(FileNames(), (std::vector<std::wstring>{L"good.gho", L"flag.gho"}));

  // Optional texts may be missing.
  Json::Value sparse(Json::objectValue);
  // Only file_name, url and size are given. The missing texts read as empty and digit as 0.
  sparse["file_name"] = "sparse.gho";
  sparse["url"] = "http://h/sparse.gho";
  sparse["size"] = "7";
  ASSERT_TRUE(Parse(Text(Catalogue({sparse}))));
  ASSERT_EQ(images_.size(), 1u);
  EXPECT_EQ(images_.front()->os_name, L"");
  EXPECT_EQ(images_.front()->digit, 0);
  EXPECT_EQ(images_.front()->md5, L"");
}

TEST_F(ParseOsListTest, CountIsCheckedAndBounded) {
  struct Case {
    const char* name;
    Json::Value count;
    std::size_t images;
  };
  // count must be a JSON number: text, null or an object yield nothing. Zero and negative yield
  // nothing and a false result. 2.0 is taken as 2. Counts past the entries present, even 1e300,
  // still give just the two entries.
  const Case cases[] = {
      {"count as text", Json::Value("2"), 0},
      {"count missing", Json::Value(), 0},
      {"count negative", Json::Value(-1), 0},
      {"count zero", Json::Value(0), 0},
      {"count 2.0", Json::Value(2.0), 2},
      {"count as large as an int gets", Json::Value(2147483647), 2},
      {"count beyond every integer", Json::Value(1e300), 2},
      {"count as an object", Json::Value(Json::objectValue), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value root = Catalogue({Image("a.gho"), Image("b.gho")});
    root["count"] = c.count;
    EXPECT_EQ(Parse(Text(root)), c.images > 0);
    EXPECT_EQ(images_.size(), c.images);
  }

  // Entries past the bound are not read.
  std::vector<Json::Value> many;
  // kMaxCatalogueEntries + 1 entries with a matching count. Only the first kMaxCatalogueEntries
  // become records.
  for (int i = 0; i <= kMaxCatalogueEntries; ++i) many.push_back(Image("i" + std::to_string(i) + ".gho"));
  ASSERT_TRUE(Parse(Text(Catalogue(many))));
  EXPECT_EQ(images_.size(), static_cast<std::size_t>(kMaxCatalogueEntries));
}

TEST_F(ParseOsListTest, TextThatIsNoCatalogueEmptiesTheListAndKeepsTheWinPeRecord) {
  // Nesting deeper than the reader takes is one more way of being no catalogue.
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  // Each text either fails to parse or is not an object with a usable count and entries. The last
  // one puts the deep nesting inside an otherwise valid start.
  const std::string texts[] = {"",     "garbage", "{\"count\":1,\"0\":", "[1,2,3]", "\"text\"",
                               "null", "{}",      deep,                    "{\"count\":1,\"0\":" + deep + "}"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    // A record is pushed each round, so the emptying of the list is seen again even after an
    // earlier failure.
    images_.push_back(new DownloadTaskRecord(L"old", L"", L"old.gho", 1, L"http://h/old.gho", 64));
    pe_.sFileName = L"kept.iso";
    EXPECT_FALSE(Parse(text));
    EXPECT_TRUE(images_.empty());
    EXPECT_EQ(pe_.sFileName, L"kept.iso");
  }
}

}  // namespace
