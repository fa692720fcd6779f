/*
 * Builds the report text of statistics points. Every point's GetParam is the common query (mac,
 * sole, channel and version, computed and encrypted once per process from the global settings),
 * then its step, then the keys its class adds, each value encrypted with the report key.
 * Subclasses call FixedPointBase::GetParam first and append Pair results, so that order holds for
 * each of them. GetName only converts a wide caption. OpenCustomerService reports a FixedService
 * point before opening the configured page.
 */
#include "stats/points.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include "core/aes.h"
#include "core/global_param.h"
#include "core/shell.h"
#include "core/text.h"
#include "stats/sender.h"

namespace {

// The values every report of this run carries, already encrypted.
struct CommonValues {
  // Encrypted machine identifier from the global settings.
  std::string mac;
  // Encrypted per-run token made from the start time and a random number.
  std::string sole;
  std::string channel;
  std::string version;
};

// g_common is written only inside the call_once on g_commonOnce, so readers must go through
// InitCommonParams first.
std::once_flag g_commonOnce;
CommonValues g_common;

// Calls InitCommonParams itself so BuildCommonQuery works even before any point has been
// constructed; after the first run call_once returns at once.
const CommonValues& Common() {
  FixedPointBase::InitCommonParams();
  return g_common;
}

std::string Caption(const wchar_t* text) { return WideToAnsi(text); }

// Example: 1048576 bytes per second gives 1024.
std::string Speed(int64_t bytesPerSecond) {
  // KiB per second, cut to 32 bits.
  return IntToString(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(bytesPerSecond >> 10))));
}

// Maps the name to its category with OsCategory, then turns the ANSI result into UTF-8.
std::string Category(const std::string& os) { return AnsiToUtf8(OsCategory(os)); }

}  // namespace

// Read afresh from the global settings on every call.
std::string ReportKey() { return CGlobalParam::GetInstance()->m_sReportKey; }

std::string EncryptReportValue(const std::string& value) { return EncryptAesText(value, ReportKey()); }

// Constructing any point fills the common values, so they are fixed at the first point of the run.
FixedPointBase::FixedPointBase(int step) : m_nStep(step) { InitCommonParams(); }

FixedPointBase::~FixedPointBase() = default;

// std::call_once runs the lambda once; a thread arriving during it waits until it finishes, so no
// report sees half-filled values.
void FixedPointBase::InitCommonParams() {
  std::call_once(g_commonOnce, [] {
    const std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
    g_common.mac = EncryptReportValue(WideToAnsi(param->m_sMachineId));
    g_common.version = EncryptReportValue(WideToAnsi(param->m_sVersion));
    g_common.channel = EncryptReportValue(WideToAnsi(param->m_sChannel));
    const int64_t t = static_cast<int64_t>(std::time(nullptr));
    // Seeded from the clock, so runs starting in the same second draw the same r.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    int r = std::rand() % 10000;
    while (r < 1000) r = std::rand() % 10000;
    // The token is the time followed by those four digits: t = 1000 and r = 1234 give 10001234.
    g_common.sole = EncryptReportValue(Int64ToString(t * 10000 + r));
  });
}

// Starts with "mac=" and no "&", so it heads the text and every Pair after it adds its own
// separator.
std::string FixedPointBase::BuildCommonQuery() {
  const CommonValues& c = Common();
  return "mac=" + c.mac + "&sole=" + c.sole + "&channel=" + c.channel + "&version=" + c.version;
}

// The base text every point sends; points without keys of their own, such as FixedOpen, send just
// this.
std::string FixedPointBase::GetParam() const { return BuildCommonQuery() + Pair("step", IntToString(m_nStep)); }

// The key is sent as written; only the value is encrypted.
std::string FixedPointBase::Pair(const char* key, const std::string& value) {
  return std::string("&") + key + "=" + EncryptReportValue(value);
}

// Tests run in order and the first match wins: "xp" before "7", "10" and "8", so "Windows 7
// 64-bit" gives "win7 64", and a name with "win" but none of these gives "Other"; "pe" is looked
// at only when "win" is absent.
std::string OsCategory(const std::string& osName) {
  const auto has = [&osName](const char* part) { return ContainsNoCase(osName, part); };
  if (has("win")) {
    if (has("xp")) return "xp";
    if (has("7")) return has("64") ? "win7 64" : "win7 32";
    if (has("10")) return has("64") ? "win10 64" : "win10 32";
    if (has("8")) return has("64") ? "win8 64" : "win8 32";
    return "Other";
  }
  if (has("pe")) return "pe";
  return "Other";
}

// Opens the page with OpenWebPage from core/shell.h.
void OpenCustomerService() {
  OpenCustomerService([](const std::wstring& page) { OpenWebPage(page); });
}

void OpenCustomerService(const std::function<void(const std::wstring&)>& openPage) {
  // The click is reported even when no page is configured; an empty page setting then opens
  // nothing.
  ReportPoint(new FixedService());
  const std::wstring page = CGlobalParam::GetInstance()->m_sServicePage;
  if (!page.empty()) openPage(page);
}

// --- the point classes ---

FixedOpen::FixedOpen() : FixedPointBase(0) {}
std::string FixedOpen::GetName() const { return Caption(L"程序打开"); }

FixedClose::FixedClose(int close) : FixedPointBase(1), m_nClose(close) {}
std::string FixedClose::GetName() const { return Caption(L"关闭程序"); }
std::string FixedClose::GetParam() const { return FixedPointBase::GetParam() + Pair("close", IntToString(m_nClose)); }

FixedService::FixedService() : FixedPointBase(2) {}
std::string FixedService::GetName() const { return Caption(L"点击客服"); }

FixedSelModule::FixedSelModule(int module) : FixedPointBase(3), m_nModule(module) {}
std::string FixedSelModule::GetName() const { return Caption(L"切换功能模块"); }
std::string FixedSelModule::GetParam() const {
  return FixedPointBase::GetParam() + Pair("module", IntToString(m_nModule));
}

FixedDownPeStart::FixedDownPeStart() : FixedPointBase(4) {}
std::string FixedDownPeStart::GetName() const { return Caption(L"开始下载PE"); }

// The speed is kept in bytes and converted only when the text is built.
FixedDownPeEnd::FixedDownPeEnd(int64_t speed) : FixedPointBase(5), m_nSpeed(speed) {}
std::string FixedDownPeEnd::GetName() const { return Caption(L"PE下载完成"); }
std::string FixedDownPeEnd::GetParam() const { return FixedPointBase::GetParam() + Pair("speed", Speed(m_nSpeed)); }

// Type and os are kept as ANSI; GetParam sends the type as UTF-8 and the os only as its category.
FixedChkNext::FixedChkNext(const std::wstring& type, const std::wstring& os, int mem)
    : FixedPointBase(1001), m_sType(WideToAnsi(type)), m_sOs(WideToAnsi(os)), m_nMem(mem) {}
std::string FixedChkNext::GetName() const { return Caption(L"系统检测->点击下一步"); }
std::string FixedChkNext::GetParam() const {
  return FixedPointBase::GetParam() + Pair("type", AnsiToUtf8(m_sType)) + Pair("os", Category(m_sOs)) +
         Pair("mem", IntToString(m_nMem));
}

FixedSelNext::FixedSelNext(const std::wstring& os) : FixedPointBase(1101), m_sOs(WideToAnsi(os)) {}
std::string FixedSelNext::GetName() const { return Caption(L"选择系统->点击下一步"); }
std::string FixedSelNext::GetParam() const { return FixedPointBase::GetParam() + Pair("sel", Category(m_sOs)); }

// Each chosen item adds its digit in a fixed order: desktop and documents give "14", none gives
// "null".
FixedBkpNext::FixedBkpNext(bool desktop, bool chat, bool favorites, bool documents) : FixedPointBase(1201) {
  if (desktop) m_sBackup += "1";
  if (chat) m_sBackup += "2";
  if (favorites) m_sBackup += "3";
  if (documents) m_sBackup += "4";
  if (m_sBackup.empty()) m_sBackup = "null";
}
std::string FixedBkpNext::GetName() const { return Caption(L"备份资料"); }
std::string FixedBkpNext::GetParam() const { return FixedPointBase::GetParam() + Pair("backup", m_sBackup); }

FixedDldAuto::FixedDldAuto(bool autoInstall) : FixedPointBase(1301), m_bAuto(autoInstall) {}
std::string FixedDldAuto::GetName() const { return Caption(L"下载系统->反勾选重启"); }
// The bool goes to IntToString as 1 or 0.
std::string FixedDldAuto::GetParam() const { return FixedPointBase::GetParam() + Pair("auto", IntToString(m_bAuto)); }

FixedDldDownStart::FixedDldDownStart(const std::wstring& os) : FixedPointBase(1311), m_sOs(WideToAnsi(os)) {}
std::string FixedDldDownStart::GetName() const { return Caption(L"下载系统->开始下载镜像"); }
std::string FixedDldDownStart::GetParam() const { return FixedPointBase::GetParam() + Pair("os", Category(m_sOs)); }

FixedDldDownEnd::FixedDldDownEnd(const std::wstring& os, int64_t speed)
    : FixedPointBase(1312), m_sOs(WideToAnsi(os)), m_nSpeed(speed) {}
std::string FixedDldDownEnd::GetName() const { return Caption(L"下载系统->镜像下载完成"); }
// The speed goes through Speed, so it is sent in KiB per second.
std::string FixedDldDownEnd::GetParam() const {
  return FixedPointBase::GetParam() + Pair("os", Category(m_sOs)) + Pair("speed", Speed(m_nSpeed));
}

FixedDldInstall::FixedDldInstall(const std::wstring& os) : FixedPointBase(1321), m_sOs(WideToAnsi(os)) {}
std::string FixedDldInstall::GetName() const { return Caption(L"下载系统->立即重装 "); }
std::string FixedDldInstall::GetParam() const {
  return FixedPointBase::GetParam() + Pair("final_os", Category(m_sOs));
}

FixedDldInstllEnd::FixedDldInstllEnd(const std::wstring& os, bool succeeded)
    : FixedPointBase(1322), m_sOs(WideToAnsi(os)), m_bSucceeded(succeeded) {}
std::string FixedDldInstllEnd::GetName() const { return Caption(L"下载系统->安装结束"); }
std::string FixedDldInstllEnd::GetParam() const {
  return FixedPointBase::GetParam() + Pair("os", Category(m_sOs)) + Pair("install_succed", IntToString(m_bSucceeded));
}

FixedDldRebootFail::FixedDldRebootFail(const std::wstring& os) : FixedPointBase(1323), m_sOs(WideToAnsi(os)) {}
std::string FixedDldRebootFail::GetName() const { return Caption(L"下载系统->重启电脑失败"); }
std::string FixedDldRebootFail::GetParam() const { return FixedPointBase::GetParam() + Pair("os", Category(m_sOs)); }

FixedInstllSecced::FixedInstllSecced(const std::wstring& os) : FixedPointBase(1999), m_sOs(WideToAnsi(os)) {}
std::string FixedInstllSecced::GetName() const { return Caption(L"重装成功"); }
std::string FixedInstllSecced::GetParam() const {
  return FixedPointBase::GetParam() + Pair("succed_os", Category(m_sOs));
}

FixedFormat::FixedFormat(bool value) : FixedPointBase(2001), m_bValue(value) {}
std::string FixedFormat::GetName() const { return Caption(L"U盘格式化"); }
std::string FixedFormat::GetParam() const {
  return FixedPointBase::GetParam() + Pair("u_initialization", IntToString(m_bValue));
}

FixedFormatEnd::FixedFormatEnd(bool result) : FixedPointBase(2002), m_bResult(result) {}
std::string FixedFormatEnd::GetName() const { return Caption(L"U盘格式化结束"); }
std::string FixedFormatEnd::GetParam() const {
  return FixedPointBase::GetParam() + Pair("u_initialization_succed", IntToString(m_bResult));
}

FixedNtfs::FixedNtfs(bool value) : FixedPointBase(2101), m_bValue(value) {}
std::string FixedNtfs::GetName() const { return Caption(L"转换ntfs"); }
std::string FixedNtfs::GetParam() const { return FixedPointBase::GetParam() + Pair("u_ntfs", IntToString(m_bValue)); }

FixedNtfsEnd::FixedNtfsEnd(bool result) : FixedPointBase(2102), m_bResult(result) {}
std::string FixedNtfsEnd::GetName() const { return Caption(L"转换ntfs结束"); }
std::string FixedNtfsEnd::GetParam() const {
  return FixedPointBase::GetParam() + Pair("u_ntfs_succed", IntToString(m_bResult));
}

FixedMakeUsb::FixedMakeUsb(bool value) : FixedPointBase(2201), m_bValue(value) {}
std::string FixedMakeUsb::GetName() const { return Caption(L"一键制作启动u盘"); }
std::string FixedMakeUsb::GetParam() const { return FixedPointBase::GetParam() + Pair("u_make", IntToString(m_bValue)); }

FixedMakeUsbStart::FixedMakeUsbStart() : FixedPointBase(2202) {}
std::string FixedMakeUsbStart::GetName() const { return Caption(L"开始制作U盘"); }

// The device name is stored as ANSI and sent as UTF-8.
FixedMakeUsbEnd::FixedMakeUsbEnd(bool succeeded, const std::wstring& name)
    : FixedPointBase(2203), m_bSucceeded(succeeded), m_sName(WideToAnsi(name)) {}
std::string FixedMakeUsbEnd::GetName() const { return Caption(L"U盘制作结束"); }
std::string FixedMakeUsbEnd::GetParam() const {
  return FixedPointBase::GetParam() + Pair("u_succed", IntToString(m_bSucceeded)) + Pair("u_name", AnsiToUtf8(m_sName));
}
