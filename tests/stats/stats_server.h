// The statistics endpoint of the local test server, seen from a test: a
// session of its own (tests run at the same time against one server), the
// reports it recorded, and the failures it is to answer with.
#pragma once

#include "tests/support/test_server.h"

#include <windows.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

namespace statsserver {

inline std::wstring ReportUrl(const std::string& host) {
  return std::wstring(L"http://") + std::wstring(host.begin(), host.end()) + L"/api-enhanced-reset/reset";
}

// One report as the statistics service read it: the keys in body order with
// their decrypted values ("<unreadable>" for a value that did not decrypt).
struct Report {
  std::string body;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::pair<std::string, std::string>> hex;  // the same values as hex bytes

  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& p : pairs) keys.push_back(p.first);
    return keys;
  }
  std::string Value(const std::string& key) const {
    for (const auto& p : pairs)
      if (p.first == key) return p.second;
    return "<missing>";
  }
};

struct Recorded {
  int attempts = 0;  // every POST, also those answered with a failure
  std::vector<Report> reports;
};

class Session {
 public:
  Session() {
    name_ = testserver::UniqueName("p");
    Clear();
  }
  // The session of that name, which another process may have made (as the phases of one run
  // do); nothing is cleared before.
  explicit Session(std::string name) : name_(std::move(name)) {}
  ~Session() { Clear(); }

  // The statistics host that makes a sender post into this session, and the
  // address the sender gets from it.
  std::string Host() const { return testserver::Address() + "/__stats/" + name_; }
  std::wstring Url() const { return ReportUrl(Host()); }

  // "500", "refuse" or "hang", optionally followed by a count; "none" ends it.
  bool Fail(const std::string& modeAndCount) const {
    return testserver::Post("/__test/statistics/failure?session=" + name_, modeAndCount).status == 200;
  }
  void Clear() const { testserver::Post("/__test/statistics/clear?session=" + name_); }

  Recorded Read() const {
    Recorded r;
    const testserver::Answer a = testserver::Get("/__test/statistics/reports?session=" + name_);
    Json::Value root;
    std::istringstream in(a.body);
    Json::CharReaderBuilder builder;
    std::string errors;
    if (a.status != 200 || !Json::parseFromStream(builder, in, &root, &errors)) {
      r.attempts = -1;
      return r;
    }
    r.attempts = root["attempts"].asInt();
    for (const Json::Value& rep : root["reports"]) {
      Report report;
      report.body = rep["body"].asString();
      for (const Json::Value& p : rep["pairs"])
        report.pairs.emplace_back(p[0].asString(), p[1].isNull() ? "<unreadable>" : p[1].asString());
      for (const Json::Value& p : rep["hex"])
        report.hex.emplace_back(p[0].asString(), p[1].isNull() ? "<unreadable>" : p[1].asString());
      r.reports.push_back(std::move(report));
    }
    return r;
  }

  // Waits (up to `timeoutMs`) until at least `count` reports are recorded.
  Recorded WaitForReports(std::size_t count, DWORD timeoutMs = 30000) const {
    const DWORD start = GetTickCount();
    Recorded r = Read();
    while (r.reports.size() < count && GetTickCount() - start < timeoutMs) {
      Sleep(50);
      r = Read();
    }
    return r;
  }

 private:
  std::string name_;
};

// A loopback host where nothing listens.
inline std::string ClosedHost() { return testserver::ClosedHost(); }

}  // namespace statsserver
