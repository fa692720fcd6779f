/*
 * Builds the statistics reports of every point class and reads them back as a server would. Each
 * report body is key=value pieces joined by '&', each value encrypted with ReportKey(); Decode and
 * Payload turn a body back into ordered pairs. The main test queues all 23 points on a CFixedPoint
 * sender aimed at a local statistics server session, adds a stop marker, sets the wake event,
 * starts the sender and waits for its done event before comparing what the server recorded. The
 * other tests call GetParam and BuildCommonQuery directly to check the common values, their
 * computation under a thread race, OsCategory's order, and how payload values are formatted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/aes.h"
#include "core/global_param.h"
#include "core/text.h"
#include "stats/points.h"
#include "stats/sender.h"
#include "tests/stats/stats_server.h"
#include "tests/stats/switches.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using ::testing::ElementsAre;
using ::testing::Pair;

// A report text split into its keys and decrypted values.
Pairs Decode(const std::string& body) {
  Pairs pairs;
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = body.find('&', start);
    const std::string piece = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    const std::size_t eq = piece.find('=');
    // Each piece splits at its first '=', so '=' padding inside a Base64 value stays with the
    // value.
    pairs.emplace_back(piece.substr(0, eq), DecryptAesText(piece.substr(eq + 1), ReportKey()));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return pairs;
}

// The values after the common part and the step.
Pairs Payload(const FixedPointBase& point) {
  Pairs pairs = Decode(point.GetParam());
  // The first five pairs are the four common values and the step, leaving only the class's own
  // keys.
  return Pairs(pairs.begin() + 5, pairs.end());
}

struct PointCase {
  const char* name;
  // Builds a fresh point on each call, so the main test can queue one on the sender and build
  // another to read its caption.
  std::function<FixedPointBase*()> make;
  int step;
  const wchar_t* caption;
  Pairs payload;  // as the server reads it (UTF-8)
};

std::vector<PointCase> AllPoints() {
  // The payloads show the conversions: bytes become KiB per second (1048576 gives 1024), system
  // names become categories ("win10 1709 64" is win7 64, an empty name is Other) and the four
  // backup choices become digits.
  return {
      {"FixedOpen", [] { return new FixedOpen(); }, 0, L"程序打开", {}},
      {"FixedClose", [] { return new FixedClose(1); }, 1, L"关闭程序", {{"close", "1"}}},
      {"FixedService", [] { return new FixedService(); }, 2, L"点击客服", {}},
      {"FixedSelModule", [] { return new FixedSelModule(2); }, 3, L"切换功能模块", {{"module", "2"}}},
      {"FixedDownPeStart", [] { return new FixedDownPeStart(); }, 4, L"开始下载PE", {}},
      {"FixedDownPeEnd", [] { return new FixedDownPeEnd(1048576); }, 5, L"PE下载完成", {{"speed", "1024"}}},
      {"FixedChkNext", [] { return new FixedChkNext(L"UEFI", L"Windows 10 专业版 64位", 8192); }, 1001,
       L"系统检测->点击下一步", {{"type", "UEFI"}, {"os", "win10 64"}, {"mem", "8192"}}},
      {"FixedSelNext", [] { return new FixedSelNext(L"Windows XP SP3"); }, 1101, L"选择系统->点击下一步",
       {{"sel", "xp"}}},
      {"FixedBkpNext", [] { return new FixedBkpNext(true, false, true, false); }, 1201, L"备份资料",
       {{"backup", "13"}}},
      {"FixedDldAuto", [] { return new FixedDldAuto(true); }, 1301, L"下载系统->反勾选重启", {{"auto", "1"}}},
      {"FixedDldDownStart", [] { return new FixedDldDownStart(L"Win8.1 32位"); }, 1311,
       L"下载系统->开始下载镜像", {{"os", "win8 32"}}},
      {"FixedDldDownEnd", [] { return new FixedDldDownEnd(L"WIN10 X64", 3 * 1048576); }, 1312,
       L"下载系统->镜像下载完成", {{"os", "win10 64"}, {"speed", "3072"}}},
      {"FixedDldInstall", [] { return new FixedDldInstall(L"win10 1709 64"); }, 1321, L"下载系统->立即重装 ",
       {{"final_os", "win7 64"}}},
      {"FixedDldInstllEnd", [] { return new FixedDldInstllEnd(L"PE", true); }, 1322, L"下载系统->安装结束",
       {{"os", "pe"}, {"install_succed", "1"}}},
      {"FixedDldRebootFail", [] { return new FixedDldRebootFail(L""); }, 1323, L"下载系统->重启电脑失败",
       {{"os", "Other"}}},
      {"FixedInstllSecced", [] { return new FixedInstllSecced(L"Windows 7 Ultimate 64"); }, 1999, L"重装成功",
       {{"succed_os", "win7 64"}}},
      {"FixedFormat", [] { return new FixedFormat(true); }, 2001, L"U盘格式化", {{"u_initialization", "1"}}},
      {"FixedFormatEnd", [] { return new FixedFormatEnd(false); }, 2002, L"U盘格式化结束",
       {{"u_initialization_succed", "0"}}},
      {"FixedNtfs", [] { return new FixedNtfs(true); }, 2101, L"转换ntfs", {{"u_ntfs", "1"}}},
      {"FixedNtfsEnd", [] { return new FixedNtfsEnd(true); }, 2102, L"转换ntfs结束", {{"u_ntfs_succed", "1"}}},
      {"FixedMakeUsb", [] { return new FixedMakeUsb(false); }, 2201, L"一键制作启动u盘", {{"u_make", "0"}}},
      {"FixedMakeUsbStart", [] { return new FixedMakeUsbStart(); }, 2202, L"开始制作U盘", {}},
      {"FixedMakeUsbEnd", [] { return new FixedMakeUsbEnd(true, L"金士顿 DataTraveler"); }, 2203, L"U盘制作结束",
       {{"u_succed", "1"}, {"u_name", "金士顿 DataTraveler"}}},
  };
}

using PointReports = PointSwitchesTest;

// Every point class, sent through a sender: the statistics service reads the
// common values, the step and the class's keys in order, every value
// decrypted; the captions stay in the log only.
TEST_F(PointReports, EveryClassReachesTheServerAsBuilt) {
  const std::vector<PointCase> cases = AllPoints();
  // Holds the table to 23 cases, one per point class the test knows.
  ASSERT_EQ(cases.size(), 23u);
  statsserver::Session session;
  {
    // The braces end the sender's life before the session's record is read. The stop marker goes
    // in behind every point, and the wake event is set before Start.
    CFixedPoint sender(session.Url());
    for (const PointCase& c : cases) sender.AddPoint(c.make());
    sender.AddPoint(CFixedPoint::StopMarker());
    SetEvent(sender.WakeEvent());
    sender.Start();
    ASSERT_EQ(WaitForSingleObject(sender.DoneEvent(), 60000), WAIT_OBJECT_0);
  }
  const statsserver::Recorded recorded = session.Read();
  ASSERT_EQ(recorded.reports.size(), cases.size());
  // One attempt per report: nothing was sent twice.
  EXPECT_EQ(recorded.attempts, static_cast<int>(cases.size()));

  const std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
  // The run id cannot be known beforehand, so the first report's value is taken and every report
  // must carry the same one.
  const std::string sole = recorded.reports[0].Value("sole");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const statsserver::Report& r = recorded.reports[i];
    Pairs expected = {{"mac", WideToAnsi(param->m_sMachineId)},
                      {"sole", sole},
                      {"channel", WideToAnsi(param->m_sChannel)},
                      {"version", "2.3.4.5"},
                      {"step", std::to_string(cases[i].step)}};
    expected.insert(expected.end(), cases[i].payload.begin(), cases[i].payload.end());
    EXPECT_EQ(r.pairs, expected);
    // Base64 goes into the body as it is.
    EXPECT_EQ(r.body.find('%'), std::string::npos);

    // A second instance, built only to read its name, which must equal the ANSI bytes of the
    // caption.
    std::unique_ptr<FixedPointBase> point(cases[i].make());
    EXPECT_EQ(point->GetName(), WideToAnsi(cases[i].caption));
  }
}

TEST(PointCommonValues, HoldTheMachineRunChannelAndVersion) {
  const Pairs common = Decode(FixedPointBase::BuildCommonQuery());
  const std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
  ASSERT_EQ(common.size(), 4u);
  EXPECT_THAT(common, ElementsAre(Pair("mac", WideToAnsi(param->m_sMachineId)), Pair("sole", ::testing::_),
                                  Pair("channel", WideToAnsi(param->m_sChannel)), Pair("version", "2.3.4.5")));
  // The run id: the start time in seconds times 10000 plus 1000..9999.
  const long long sole = std::stoll(common[1].second);
  const long long now = static_cast<long long>(std::time(nullptr));
  // A run begun at second 1234 with draw 5678 gives 12345678; the checks allow a start up to 600
  // seconds back.
  EXPECT_GE(sole % 10000, 1000);
  EXPECT_LE(sole / 10000, now);
  EXPECT_GT(sole / 10000, now - 600);

  // Later points carry the same values.
  FixedOpen later;
  const Pairs again = Decode(later.GetParam());
  // The first four pairs equal the common query, and only the step follows, 0 for FixedOpen.
  EXPECT_EQ(Pairs(again.begin(), again.begin() + 4), common);
  EXPECT_THAT(Pairs(again.begin() + 4, again.end()), ElementsAre(Pair("step", "0")));
}

// The program's first points may come from several threads at once: all of
// them still carry one set of common values.
TEST(PointCommonValues, AreComputedOnceWhenThreadsRaceForTheFirstPoint) {
  constexpr int kThreads = 16;
  std::vector<std::string> queries(kThreads);
  std::vector<std::thread> threads;
  // A manual-reset event, so one SetEvent releases all 16 threads together.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      WaitForSingleObject(go, INFINITE);
      FixedSelModule point(i);
      const std::string body = point.GetParam();
      // Keeps each body up to the step, since the step and the module value differ per thread.
      queries[i] = body.substr(0, body.find("&step="));
    });
  }
  SetEvent(go);
  for (std::thread& t : threads) t.join();
  CloseHandle(go);
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(queries[i], queries[0]);
  // The shared values also match what BuildCommonQuery returns afterwards.
  EXPECT_EQ(queries[0], FixedPointBase::BuildCommonQuery());
}

TEST(OsCategory, ReducesSystemNamesInTheOrderOfItsTests) {
  // The order of tests decides the result: "Windows XP Professional 64" gives xp, not a 64-bit
  // category, and "WinPE" gives Other while "PE" alone gives pe.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Windows 7 Ultimate 64", "win7 64"},
      {"Windows 7 Home 32", "win7 32"},
      {"WIN10 X64", "win10 64"},
      {"win10 x86", "win10 32"},
      {"Windows 8.1 32", "win8 32"},
      {"Windows 8 Pro 64", "win8 64"},
      {"Windows XP Professional 64", "xp"},
      {"win10 1709 64", "win7 64"},  // "7" is tested before "10"
      {"WinPE", "Other"},
      {"PE", "pe"},
      {"Ubuntu", "Other"},
      {"", "Other"},
  };
  for (const auto& c : cases) EXPECT_EQ(OsCategory(c.first), c.second) << c.first;
}

TEST(PointPayloads, BackupChoiceIsOneDigitPerFolderOrNull) {
  struct Case {
    bool desktop, chat, favorites, documents;
    const char* text;
  };
  // The digits 1 to 4 stand for desktop, chat, favorites and documents in that order, so true,
  // false, true, false gives "13"; no choice gives the word null.
  const Case cases[] = {{false, false, false, false, "null"}, {false, true, false, false, "2"},
                        {true, false, true, false, "13"},     {true, true, true, true, "1234"},
                        {false, false, false, true, "4"}};
  for (const Case& c : cases) {
    FixedBkpNext point(c.desktop, c.chat, c.favorites, c.documents);
    EXPECT_THAT(Payload(point), ElementsAre(Pair("backup", c.text)));
  }
}

TEST(PointPayloads, SpeedsAreKibPerSecondCutTo32Bits) {
  const std::pair<int64_t, const char*> cases[] = {
      {1048576, "1024"}, {1023, "0"}, {1024, "1"}, {-1024, "-1"}, {(int64_t{1} << 42) + 1024, "1"}};
  for (const auto& c : cases) {
    EXPECT_THAT(Payload(FixedDownPeEnd(c.first)), ElementsAre(Pair("speed", c.second))) << c.first;
    EXPECT_THAT(Payload(FixedDldDownEnd(L"win7 64", c.first)),
                ElementsAre(Pair("os", "win7 64"), Pair("speed", c.second)));
  }
}

TEST(PointPayloads, TextsAreStoredInTheAnsiCodePageAndSentAsUtf8) {
  // The same name stored by the point and sent as UTF-8.
  EXPECT_THAT(Payload(FixedMakeUsbEnd(false, L"闪迪 Cruzer 16G")),
              ElementsAre(Pair("u_succed", "0"), Pair("u_name", "闪迪 Cruzer 16G")));
  // An empty system name falls back to Other, and a memory of 0 is sent as 0.
  EXPECT_THAT(Payload(FixedChkNext(L"传统 MBR", L"", 0)),
              ElementsAre(Pair("type", "传统 MBR"), Pair("os", "Other"), Pair("mem", "0")));
  // A report has no length limit: a long name arrives whole.
  const std::string longName(600, 'N');
  EXPECT_THAT(Payload(FixedMakeUsbEnd(true, std::wstring(600, L'N'))),
              ElementsAre(Pair("u_succed", "1"), Pair("u_name", longName)));
}

}  // namespace
