// The reinstall flow of the real Vardelo.exe from the notice to the install countdown: the choice
// page over the test server's "local" catalogue, the download through xldl.dll at a pace the
// server sets (the images held part-way by its gate until the test lets them go), pause and
// resume, the re-select box, completion, and a second start that finds the image downloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/text.h"
#include "tests/stats/stats_server.h"
#include "tests/support/screen_capture.h"
#include "tests/support/sha256.h"
#include "tests/ui/program_run.h"

namespace {

// The catalogue's pace, per connection (the engine opens several): the WinPE component (3 MiB)
// takes a few seconds, so that its speed is shown; an image stops at 2 MiB until the test opens
// its gate.
constexpr int kPeRate = 256 << 10;
constexpr int kImageRate = 1 << 20;
constexpr int kGate = 2 << 20;

std::string UrlEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  Json::parseFromStream(builder, in, &root, &errors);
  return root;
}

std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (n) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

// Texts for a failure message, in UTF-8.
std::string Dump(const std::vector<std::wstring>& texts) {
  std::string out;
  for (const std::wstring& t : texts) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, t.data(), static_cast<int>(t.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    if (n) WideCharToMultiByte(CP_UTF8, 0, t.data(), static_cast<int>(t.size()), &bytes[0], n, nullptr, nullptr);
    out += "[" + bytes + "] ";
  }
  return out;
}

// One file the channel's catalogue names: its name at the server, its size and its SHA-256.
struct ServedFile {
  std::wstring displayName;  // os_name, or the WinPE component's name
  std::wstring fileName;     // as the program saves it
  std::string serverName;    // the name in /files/, /files-log/ and /files-open/
  int64_t size = 0;
  std::string sha256;
};

// A channel of the test server that serves the paced "local" catalogue.
class PacedChannel {
 public:
  PacedChannel() : name_("E2E" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(GetTickCount())) {
    const std::string image = UrlEncode("rate=" + std::to_string(kImageRate) + "&gate=" + std::to_string(kGate));
    const std::string pe = UrlEncode("rate=" + std::to_string(kPeRate));
    query_ = "kind=local&channel=" + name_ + "&image=" + image + "&pe=" + pe;
    chosen_ = testserver::Post("/__test/catalogue?" + query_).status == 200;
    const Json::Value doc = ParseJson(testserver::Get("/__test/catalogue/plain?" + query_).body);
    for (int i = 0; i < doc["count"].asInt(); ++i) {
      const Json::Value& image = doc[std::to_string(i)];
      images_.push_back(Served(image["os_name"].asString(), image["file_name"].asString(), image["url"].asString()));
    }
    const Json::Value& row = doc["pe_row"][0];
    pe_ = Served(row["pe_name"].asString(), row["pe_name"].asString(), row["pe_url"].asString());
  }
  ~PacedChannel() {
    // Transfers still held at a gate end.
    for (const ServedFile& f : images_) Open(f);
  }

  bool Chosen() const { return chosen_ && images_.size() == 4 && !pe_.serverName.empty(); }
  const std::string& Name() const { return name_; }
  const ServedFile& Image(const std::wstring& displayName) const {
    for (const ServedFile& f : images_)
      if (f.displayName == displayName) return f;
    static const ServedFile none;
    return none;
  }
  const ServedFile& Pe() const { return pe_; }

  // The answers the server gave for the file so far.
  Json::Value Log(const ServedFile& f) const { return ParseJson(testserver::Get("/files-log/" + f.serverName).body); }
  void Open(const ServedFile& f) const { testserver::Post("/files-open/" + f.serverName); }

 private:
  ServedFile Served(const std::string& displayName, const std::string& fileName, const std::string& url) const {
    ServedFile f;
    f.displayName = Wide(displayName);
    f.fileName = Wide(fileName);
    const size_t path = url.find("/files/");
    const size_t query = url.find('?');
    if (path == std::string::npos || query == std::string::npos) return f;
    f.serverName = url.substr(path + 7, query - path - 7);
    const std::string args = url.substr(query + 1);
    f.size = std::stoll(args.substr(args.find("size=") + 5));
    // size= and seed= lead the query: the digest of that file.
    const std::string sizeAndSeed = args.substr(0, args.find('&', args.find("seed=")));
    f.sha256 = testserver::Get("/files-sha256?" + sizeAndSeed).body;
    return f;
  }

  std::string name_;
  std::string query_;
  bool chosen_ = false;
  std::vector<ServedFile> images_;
  ServedFile pe_;
};

// A row of an image list as the probe shows it: the row and, inside it, its option and labels.
struct ListRow {
  RECT rc = {};
  RECT option = {};
  std::vector<std::wstring> labels;  // in the row's order: the name first
  std::wstring badge;                // the status image of a choice row, empty when none shows
  bool chosen = false;               // its option shows selected
};

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::vector<ListRow> Rows(const WindowState& state, const std::wstring& rowClass) {
  std::vector<ListRow> rows;
  for (const ControlState& c : state.controls) {
    if (c.cls != rowClass || !c.visible) continue;
    ListRow row;
    row.rc = c.rc;
    for (const ControlState& child : state.controls) {
      if (&child == &c || !child.visible || !Inside(child.rc, c.rc) || child.cls == rowClass) continue;
      if (child.cls == L"OptionUI") {
        row.option = child.rc;
        row.chosen = child.selected;
      } else if (child.cls == L"LabelUI") {
        row.labels.push_back(child.text);
      } else if (child.cls == L"ControlUI" && child.bkImage.find(L"Status-") != std::wstring::npos) {
        row.badge = child.bkImage.substr(child.bkImage.find(L"Status-"));
      }
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::wstring> Names(const std::vector<ListRow>& rows) {
  std::vector<std::wstring> names;
  for (const ListRow& r : rows) names.push_back(r.labels.empty() ? L"" : r.labels.front());
  return names;
}

// Chooses row `index` of the list of `rowClass` in the program's window of that title with a click
// of real mouse messages at the centre of `rc` (the row or its option), and waits until the row
// shows chosen: another window taking the focus cancels a press, and the list would go on with the
// row chosen before.
bool Choose(const Program& program, HWND window, const std::wstring& title, const std::wstring& rowClass,
            size_t index, const RECT& rc) {
  if (program.ClickAt(title, POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}).exitCode != 0) return false;
  WindowState state;
  return program.WaitForState(
      window,
      [&](const WindowState& s) {
        const std::vector<ListRow> rows = Rows(s, rowClass);
        return index < rows.size() && rows[index].chosen;
      },
      state);
}

std::wstring Text(const WindowState& s, const wchar_t* name) {
  const ControlState* c = s.Find(name);
  return c ? c->text : L"<none>";
}

double PercentOf(const std::wstring& text) { return text.empty() ? -1 : _wtof(text.c_str()); }

std::wstring Megabytes(int64_t bytes) {
  wchar_t text[32];
  swprintf(text, 32, L"%.2fMB", static_cast<double>(bytes) / 1048576.0);
  return text;
}

// The statistics steps in the order they arrived.
std::vector<std::string> Steps(const statsserver::Recorded& r) {
  std::vector<std::string> steps;
  for (const statsserver::Report& report : r.reports) steps.push_back(report.Value("step"));
  return steps;
}

int Count(const std::vector<std::string>& steps, const std::string& step) {
  return static_cast<int>(std::count(steps.begin(), steps.end(), step));
}

// The program's saved downloads (temp\downlist.json): the file names, in the file's order.
std::vector<std::wstring> SavedDownloads(const std::wstring& programFolder) {
  std::vector<std::wstring> names;
  const Json::Value list = ParseJson(ReadAll(programFolder + L"\\temp\\downlist.json"));
  for (const Json::Value& item : list) names.push_back(AnsiToWide(item["sFileName"].asString()));
  return names;
}

class ProgramDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(testserver::Address().empty()) << "the test server is not up"; }

  // The program past the notice and the check (no backup chosen), on the choice step.
  HWND ToChoicePage(const Program& program, WindowState& main) {
    HWND frame = program.WaitForCheckedMainWindow(main);
    if (!frame) return nullptr;
    for (const wchar_t* option : {L"optBkDesktop", L"optBkQQ", L"optBkFavorite", L"optBkDocument"})
      EXPECT_FALSE(main.Find(option)->selected) << "a backup is chosen";
    if (program.Click(L"Vardelo", L"btnCheckNext").exitCode != 0) return nullptr;
    const bool listed = program.WaitForState(
        frame, [](const WindowState& s) { return s.Find(L"tabRS")->value == L"1" && !Rows(s, L"OsListItem1").empty(); },
        main);
    return listed ? frame : nullptr;
  }

  statsserver::Session stats;
};

TEST_F(ProgramDownloadTest, DownloadsPausesResumesReselectsAndCountsDownThenASecondStartFindsTheImage) {
  PacedChannel channel;
  ASSERT_TRUE(channel.Chosen());
  const ServedFile& first = channel.Image(L"Win7 64位 旗舰版");
  const ServedFile& second = channel.Image(L"Win7 32位 旗舰版");
  const ServedFile& pe = channel.Pe();
  ProgramFolder folder(ProgramFolder::kDataDrive, stats.Host(), true, "",
                       "[config]\r\nchannel=" + channel.Name() + "\r\n");

  {
    Program program(folder.Exe(), folder.Path());
    WindowState main;
    HWND frame = ToChoicePage(program, main);
    ASSERT_NE(frame, nullptr);

    // This system (Windows 7, 32 bits under the test prefix) first, newest first; the first one
    // recommended.
    std::vector<ListRow> rows = Rows(main, L"OsListItem1");
    EXPECT_EQ(Names(rows), std::vector<std::wstring>({L"Win7 32位 旗舰版", L"Win7 64位 旗舰版", L"Win10 32位 家庭版",
                                                      L"Win10 64位 专业版"}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].badge, L"Status-recommend.png");
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].badge, L"") << i;
    SaveScreenshot(L"e2e-choice");

    ASSERT_FALSE(rows[1].chosen);
    ASSERT_TRUE(Choose(program, frame, L"Vardelo", L"OsListItem1", 1, rows[1].rc));
    EXPECT_EQ(program.Click(L"Vardelo", L"btnSelectOsNext").exitCode, 0u);
    ASSERT_TRUE(program.WaitForState(frame, [](const WindowState& s) { return s.Find(L"tabRS")->value == L"2"; }, main));
    EXPECT_EQ(Text(main, L"labDownName"), first.displayName);
    EXPECT_EQ(Text(main, L"labDownTotal"), Megabytes(first.size + pe.size));

    // The bar rises with percent and speed while the WinPE component and then the image come in,
    // until the image waits at the server's gate with everything below it in: the engine's
    // connections may leave gaps below the gate until then, and a pause before that would resume
    // with ranges the checks below do not expect.
    std::vector<int> values;
    std::vector<double> percents;
    bool speedShown = false;
    const int held = static_cast<int>((pe.size + kGate) >> 12);
    ASSERT_TRUE(program.WaitForState(
        frame,
        [&](const WindowState& s) {
          const int value = _wtoi(s.Find(L"prgDown")->value.c_str());
          if (values.empty() || values.back() != value) values.push_back(value);
          const double percent = PercentOf(Text(s, L"labDownPercent"));
          if (percents.empty() || percents.back() != percent) percents.push_back(percent);
          if (!speedShown && Text(s, L"labDownSpeed") != L"0.0K/s") {
            speedShown = true;
            SaveScreenshot(L"e2e-downloading");
          }
          return value >= held && percent > 0 && percent < 100;
        },
        main));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GE(values.size(), 3u);
    EXPECT_TRUE(speedShown);
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](double p) { return p > 0 && p < 100; }));
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LT(_wtoi(main.Find(L"prgDown")->value.c_str()), (pe.size + first.size) >> 12);

    // Pause: the button is renamed and nothing more comes in or is asked for.
    EXPECT_EQ(program.Click(L"Vardelo", L"btnDownPause").exitCode, 0u);
    ASSERT_TRUE(program.WaitForState(frame, [](const WindowState& s) { return s.Find(L"btnDownStart") != nullptr; }, main));
    EXPECT_EQ(main.Find(L"btnDownPause"), nullptr);
    SaveScreenshot(L"e2e-paused");
    Sleep(300);
    const Json::Value before = channel.Log(first);
    ASSERT_TRUE(ReadWindowState(frame, main));
    const std::wstring pausedAt = main.Find(L"prgDown")->value;
    Sleep(1500);
    ASSERT_TRUE(ReadWindowState(frame, main));
    EXPECT_EQ(main.Find(L"prgDown")->value, pausedAt);
    EXPECT_EQ(channel.Log(first).size(), before.size());

    // Resume: ranged requests for what the partial file lacks, checked against the file's validator.
    EXPECT_EQ(program.Click(L"Vardelo", L"btnDownStart").exitCode, 0u);
    ASSERT_TRUE(program.WaitForState(frame, [](const WindowState& s) { return s.Find(L"btnDownPause") != nullptr; }, main));
    ASSERT_TRUE(PumpUntil([&] { return channel.Log(first).size() > before.size(); }, 10000));
    const Json::Value after = channel.Log(first);
    for (Json::ArrayIndex i = before.size(); i < after.size(); ++i) {
      EXPECT_EQ(after[i]["status"].asInt(), 206) << i;
      EXPECT_GE(after[i]["start"].asInt64(), kGate / 2) << i;
      EXPECT_NE(after[i]["ifRange"].asString(), "") << i;
    }

    // The re-select box: the image being downloaded part-way.
    EXPECT_EQ(program.Click(L"Vardelo", L"btnReSelOS").exitCode, 0u);
    HWND box = program.Wait(L"XMLWnd", L"Vardelo弹窗");
    ASSERT_NE(box, nullptr);
    WindowState picker;
    ASSERT_TRUE(ReadWindowState(box, picker));
    SaveScreenshot(L"e2e-reselect");
    std::vector<ListRow> choices = Rows(picker, L"OsListItem2");
    ASSERT_EQ(Names(choices), Names(rows));
    const std::wstring downloading = choices[1].labels.back();
    EXPECT_EQ(downloading.compare(0, 2, L"已下"), 0);
    EXPECT_EQ(downloading.back(), L'%');
    const int shown = _wtoi(downloading.substr(2).c_str());
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 100);
    for (int i : {0, 2, 3}) EXPECT_EQ(choices[i].labels.back(), L"- -") << i;

    // Another image: its name and size on the panel; the old one's partial download set aside.
    channel.Open(second);
    ASSERT_FALSE(choices[0].chosen);
    ASSERT_TRUE(Choose(program, box, L"Vardelo弹窗", L"OsListItem2", 0, choices[0].option));
    EXPECT_EQ(program.Click(L"Vardelo弹窗", L"btnOK").exitCode, 0u);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(box); }, 10000));
    ASSERT_TRUE(program.WaitForState(
        frame, [&](const WindowState& s) { return Text(s, L"labDownName") == second.displayName; }, main));
    EXPECT_EQ(Text(main, L"labDownTotal"), Megabytes(second.size));
    EXPECT_EQ(SavedDownloads(folder.Path()), std::vector<std::wstring>({first.fileName}));

    // The end: a full bar, the install offered and counted down until the option is unchecked.
    std::vector<std::wstring> countdown;
    ASSERT_TRUE(program.WaitForState(
        frame,
        [&](const WindowState& s) {
          const std::wstring text = Text(s, L"btnInstall");
          if (countdown.empty() || countdown.back() != text) countdown.push_back(text);
          return text == L"立即重装(4)";
        },
        main, 60000));
    SaveScreenshot(L"e2e-countdown");
    EXPECT_EQ(Text(main, L"labDownPercent"), L"100.00%");
    EXPECT_EQ(main.Find(L"prgDown")->value, L"100");
    EXPECT_TRUE(main.Find(L"btnInstall")->enabled);
    EXPECT_EQ(std::vector<std::wstring>(countdown.end() - 2, countdown.end()),
              std::vector<std::wstring>({L"立即重装(5)", L"立即重装(4)"}));
    EXPECT_EQ(program.Click(L"Vardelo", L"optAutoInstall").exitCode, 0u);
    ASSERT_TRUE(program.WaitForState(frame, [](const WindowState& s) { return Text(s, L"btnInstall") == L"立即重装"; }, main));
    Sleep(1500);
    ASSERT_TRUE(ReadWindowState(frame, main));
    EXPECT_EQ(Text(main, L"btnInstall"), L"立即重装");
    EXPECT_TRUE(main.Find(L"btnInstall")->enabled);
    EXPECT_EQ(main.Find(L"tabRS")->value, L"2");

    // The files are the server's.
    EXPECT_EQ(FileSha256(folder.Path() + L"\\gho-relm\\" + second.fileName), second.sha256);
    EXPECT_EQ(FileSha256(folder.Path() + L"\\PE\\" + pe.fileName), pe.sha256);

    // The choice, both downloads' start and end, the unchecked option; no install.
    std::vector<std::string> steps;
    ASSERT_TRUE(PumpUntil(
        [&] {
          const statsserver::Recorded r = stats.Read();
          steps = Steps(r);
          for (const statsserver::Report& report : r.reports)
            if (report.Value("step") == "1301" && report.Value("auto") == "0") return true;
          return false;
        },
        10000));
    for (const char* step : {"1101", "4", "5", "1311", "1312"}) EXPECT_GE(Count(steps, step), 1) << step;
    EXPECT_EQ(Count(steps, "1321"), 0);
  }

  // A second start in the same folder: the image is there, nothing is downloaded again.
  const size_t peRequests = channel.Log(pe).size();
  const size_t imageRequests = channel.Log(second).size();
  {
    Program program(folder.Exe(), folder.Path());
    WindowState main;
    HWND frame = ToChoicePage(program, main);
    ASSERT_NE(frame, nullptr);
    std::vector<ListRow> rows = Rows(main, L"OsListItem1");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].labels.front(), second.displayName);
    EXPECT_EQ(rows[0].badge, L"Status-completed.png");
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].badge, L"") << i;
    ASSERT_TRUE(Choose(program, frame, L"Vardelo", L"OsListItem1", 0, rows[0].rc));
    EXPECT_EQ(program.Click(L"Vardelo", L"btnSelectOsNext").exitCode, 0u);
    // Complete at once: "立即重装" is enabled and waits for the user; no countdown starts.
    ASSERT_TRUE(program.WaitForState(
        frame,
        [](const WindowState& s) { return s.Find(L"tabRS")->value == L"2" && s.Find(L"btnInstall")->enabled; }, main))
        << Dump({Text(main, L"labDownName"), Text(main, L"labDownPercent"), main.Find(L"tabRS")->value});
    EXPECT_EQ(Text(main, L"labDownName"), second.displayName);
    EXPECT_EQ(Text(main, L"labDownTotal"), Megabytes(second.size));
    EXPECT_EQ(Text(main, L"labDownPercent"), L"100.00%");
    EXPECT_EQ(main.Find(L"prgDown")->value, L"100");
    EXPECT_TRUE(main.Find(L"optAutoInstall")->selected);
    // Longer than a countdown would take to show its first counts.
    std::vector<std::wstring> texts;
    const DWORD until = GetTickCount() + 2500;
    while (GetTickCount() < until) {
      ASSERT_TRUE(ReadWindowState(frame, main));
      const std::wstring text = Text(main, L"btnInstall");
      if (texts.empty() || texts.back() != text) texts.push_back(text);
      Sleep(100);
    }
    SaveScreenshot(L"e2e-second-start");
    EXPECT_EQ(texts, std::vector<std::wstring>({L"立即重装"})) << Dump(texts);
    EXPECT_TRUE(main.Find(L"btnInstall")->enabled);
  }
  EXPECT_EQ(channel.Log(pe).size(), peRequests);
  EXPECT_EQ(channel.Log(second).size(), imageRequests);
}

}  // namespace
