#include "xldl/task.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "core/handle.h"
#include "xldl/http_head.h"
#include "xldl/resume_state.h"
#include "xldl/safety.h"

namespace xldl {

namespace {

uint64_t NowMs() { return GetTickCount64(); }

// Statuses that say "not now" rather than "never": the server is busy, limits
// its connections per client, or failed for a moment.
bool PassingStatus(long code) { return code == 408 || code == 429 || (code >= 500 && code <= 599); }

// The wait a Retry-After asks for (seconds, or a date), at most `limitMs`;
// 0 when there is none.
uint64_t RetryAfterMs(const std::string& value, uint64_t limitMs) {
  if (value.empty()) return 0;
  uint64_t seconds = 0;
  if (value.find_first_not_of("0123456789") == std::string::npos) {
    for (char ch : value) {
      seconds = seconds * 10 + static_cast<uint64_t>(ch - '0');
      if (seconds * 1000 >= limitMs) return limitMs;
    }
  } else {
    const time_t when = curl_getdate(value.c_str(), nullptr);
    const time_t now = time(nullptr);
    if (when == -1 || when <= now) return 0;
    seconds = static_cast<uint64_t>(when - now);
  }
  return std::min<uint64_t>(seconds * 1000, limitMs);
}

bool CreateFolders(const std::wstring& folder) {
  // folder ends with a backslash; create each level in turn.
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != L'\\' && folder[i] != L'/') continue;
    if (i == 0 || folder[i - 1] == L':' || (i == 1 && folder[0] == L'\\')) continue;
    const std::wstring level = folder.substr(0, i);
    if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      const DWORD attrs = GetFileAttributesW(level.c_str());
      if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
    }
  }
  return true;
}

int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

// The work of one run of a task, on the task's thread: the partial file,
// the connections and the resume state.
class Transfer {
 public:
  Transfer(Task& task, bool resume) : task_(task), t_(task.tuning_), resume_(resume) {}
  ~Transfer();
  void Run();

 private:
  struct Conn {
    Transfer* owner = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    int64_t start = 0;
    int64_t end = -1;      // exclusive; -1: up to the end of the file
    int64_t pos = 0;       // next byte to write
    int64_t answerEnd = -1;  // where the answer's bytes end (once judged)
    bool shrunk = false;   // another connection took the tail of this piece
    bool checked = false;  // the response head was judged
    bool whole = false;    // the whole file follows from byte 0
    bool cancel = false;   // being dropped: write nothing more
    bool reachedEnd = false;
    uint64_t lastData = 0;
    bool refused = false;  // the server turned it away for now
    std::string etag, lastModified, contentRange, retryAfter;
    char error[CURL_ERROR_SIZE] = {};
  };

  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  size_t Body(Conn& c, const char* data, size_t n);
  bool Judge(Conn& c);

  bool Prepare();
  void Schedule(uint64_t now);
  bool StartConn(int64_t start, int64_t end);
  void Finished(Conn* c, CURLcode result);
  void Drop(Conn* c);
  void Tick(uint64_t now);
  void Fail(int32_t code);
  void CountFailure(bool refused = false, uint64_t retryAfterMs = 0);
  void Refused(Conn& c);
  void RestartFromZero();
  bool Complete() const { return state_.total >= 0 && state_.done.Covers(0, state_.total); }
  bool Finalize();
  bool SaveState();
  void Publish(int32_t state);
  int32_t Speed(uint64_t now);

  Task& task_;
  const TaskTuning t_;
  const bool resume_;  // continue the partial data of an earlier run
  CURLM* multi_ = nullptr;
  UniqueHandle file_;  // the partial file
  int64_t filePos_ = -1;  // where the file pointer stands (-1: unknown)
  std::string url_;
  ResumeState state_;
  std::list<std::unique_ptr<Conn>> conns_;
  bool failed_ = false;
  int32_t failCode_ = XL_FAIL_NONE;
  bool restart_ = false;  // the server's file changed: begin again at byte 0
  int restarts_ = 0;
  int failures_ = 0;
  uint64_t nextConnect_ = 0;
  int wanted_ = 1;         // connections the task may use now
  int limit_ = 0;          // at most this many since the server turned one away (0: no limit)
  uint64_t lastRefused_ = 0;
  uint64_t nextGrow_ = 0;  // when one more may be added
  bool dirty_ = false;      // the state changed since it was saved
  bool pieceDone_ = false;  // a piece completed since then
  uint64_t lastSave_ = 0;
  int64_t receivedAtSave_ = 0;
  int64_t received_ = 0;
  std::deque<std::pair<uint64_t, int64_t>> samples_;
  int32_t httpStatus_ = 0;
};

Transfer::~Transfer() {
  for (auto& c : conns_) {
    curl_multi_remove_handle(multi_, c->easy);
    curl_easy_cleanup(c->easy);
    curl_slist_free_all(c->headers);
  }
  conns_.clear();
  if (multi_) {
    {
      std::lock_guard<std::mutex> lock(task_.mu_);
      task_.multi_ = nullptr;
    }
    curl_multi_cleanup(multi_);
  }
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* user) {
  Conn& c = *static_cast<Conn*>(user);
  const std::string line = Trim(std::string(data, size * count));
  if (StartsWithNoCase(line, "HTTP/")) {  // a new response (after a redirect)
    c.etag.clear();
    c.lastModified.clear();
    c.contentRange.clear();
    c.retryAfter.clear();
  } else if (StartsWithNoCase(line, "etag:")) {
    c.etag = Trim(line.substr(5));
  } else if (StartsWithNoCase(line, "last-modified:")) {
    c.lastModified = Trim(line.substr(14));
  } else if (StartsWithNoCase(line, "content-range:")) {
    c.contentRange = Trim(line.substr(14));
  } else if (StartsWithNoCase(line, "retry-after:")) {
    c.retryAfter = Trim(line.substr(12));
  }
  return size * count;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* user) {
  Conn& c = *static_cast<Conn*>(user);
  return c.owner->Body(c, data, size * count);
}

// Judges a response head before its first byte is kept. False drops the
// connection (and may fail or restart the task).
bool Transfer::Judge(Conn& c) {
  long code = 0;
  curl_easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &code);
  httpStatus_ = static_cast<int32_t>(code);
  if (code == 206) {
    ContentRange range;
    if (!ParseContentRange(c.contentRange, range) || range.first != c.start) return false;
    const int64_t total = range.total;
    const bool changed = (state_.total >= 0 && total >= 0 && total != state_.total) ||
                         (!state_.etag.empty() && !c.etag.empty() && c.etag != state_.etag);
    if (changed) {
      restart_ = true;
      return false;
    }
    if (state_.total < 0 && total >= 0) {
      state_.total = total;
      state_.etag = c.etag;
      state_.lastModified = c.lastModified;
      dirty_ = true;
    }
    state_.ranges = true;
    c.answerEnd = range.end;
    if (c.end < 0 || c.end > range.end) c.end = range.end;
    return true;
  }
  if (code == 200) {
    // The whole file follows: the server ignores ranges or its file changed.
    // What the partial file holds cannot be trusted to match; begin again.
    for (auto& other : conns_) {
      if (other.get() != &c) other->cancel = true;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    state_.done.Clear();
    state_.total = length >= 0 ? static_cast<int64_t>(length) : -1;
    state_.etag = c.etag;
    state_.lastModified = c.lastModified;
    state_.ranges = false;
    LARGE_INTEGER zero{};
    filePos_ = -1;
    // The old claims go before the bytes they stood for.
    if (!SaveState() || !SetFilePointerEx(file_.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.get())) {
      Fail(XL_FAIL_DISK);
      return false;
    }
    c.whole = true;
    c.start = c.pos = 0;
    c.end = -1;
    dirty_ = true;
    return true;
  }
  if (PassingStatus(code)) {
    Refused(c);
    return false;
  }
  if (code == 416 && restarts_ == 0) {  // our idea of the file is wrong: begin again once
    restart_ = true;
    return false;
  }
  Fail(XL_FAIL_HTTP);
  return false;
}

// The server turned this connection away for now. It counts as a failed
// connection (Finished); the task goes on with the connections that still
// receive and adds one again only after a while.
void Transfer::Refused(Conn& c) {
  c.refused = true;
  int receiving = 0;
  for (const auto& other : conns_) receiving += other.get() != &c && !other->cancel && other->checked;
  if (receiving > 0) {
    limit_ = receiving;
    wanted_ = std::min(wanted_, limit_);
  }
  lastRefused_ = NowMs();
}

size_t Transfer::Body(Conn& c, const char* data, size_t n) {
  // A stop ends the transfer at the next buffer: libcurl goes on reading
  // while data arrives, for many buffers in one call.
  if (c.cancel || failed_ || restart_ || task_.stop_.load(std::memory_order_relaxed)) return 0;
  if (!c.checked) {
    if (!Judge(c)) return 0;
    c.checked = true;
  }
  int64_t take = static_cast<int64_t>(n);
  if (c.end >= 0 && c.pos + take > c.end) take = c.end - c.pos;
  if (take > 0) {
    // Seek only when another connection wrote last (each call costs).
    LARGE_INTEGER at;
    at.QuadPart = c.pos;
    if ((filePos_ != c.pos && !SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) ||
        !task_.storage_.Write(file_.get(), data, static_cast<DWORD>(take))) {
      filePos_ = -1;
      Fail(XL_FAIL_DISK);
      return 0;
    }
    filePos_ = c.pos + take;
    state_.done.Add(c.pos, c.pos + take);
    c.pos += take;
    received_ += take;
    c.lastData = NowMs();
    failures_ = 0;
    dirty_ = true;
  }
  if (c.end >= 0 && c.pos >= c.end && (c.shrunk || take < static_cast<int64_t>(n))) {
    c.reachedEnd = true;  // the rest belongs to another connection
    return 0;
  }
  return n;
}

bool Transfer::Prepare() {
  const TaskFiles& f = task_.files_;
  if (!CreateFolders(f.folder)) {
    Fail(XL_FAIL_FILE);
    return false;
  }
  ResumeState saved;
  bool resume = resume_ && LoadResumeState(f.info(), saved) && saved.url == url_ &&
                saved.ranges && saved.total >= 0;
  if (resume) {
    // Claims beyond what the partial file holds cannot be right.
    const int64_t size = FileSize(f.part());
    const auto ranges = saved.done.Ranges();
    if (size < 0 || (!ranges.empty() && ranges.back().second > size) ||
        (!ranges.empty() && ranges.back().second > saved.total)) {
      resume = false;
    }
  }
  if (resume) {
    state_ = std::move(saved);
  } else {
    state_ = ResumeState();
    state_.url = url_;
    // A state left from before must not outlive, after a power cut, the bytes
    // it claims, which the new partial file replaces: it is emptied on the
    // disk first (a delete alone may not have reached the disk).
    if (FileSize(f.info()) >= 0) task_.storage_.SaveState(f.info(), state_);
    DeleteFileW(f.info().c_str());
  }
  file_.reset(CreateFileW(f.part().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, resume ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) {
    Fail(GetLastError() == ERROR_DISK_FULL ? XL_FAIL_DISK : XL_FAIL_FILE);
    return false;
  }
  // Connections write far ahead into the file. Where the file system fills
  // the bytes below such a write with zeros first (NTFS, on the thread that
  // writes: gigabytes for an image), a sparse file leaves the gap alone. A
  // file system without sparse files keeps the plain file.
  task_.storage_.SetSparse(file_.get(), true);
  if (state_.total >= 0) {
    ULARGE_INTEGER freeBytes{};
    const int64_t missing = state_.total - state_.done.Size();
    if (GetDiskFreeSpaceExW(f.folder.c_str(), &freeBytes, nullptr, nullptr) &&
        static_cast<int64_t>(freeBytes.QuadPart) < missing) {
      Fail(XL_FAIL_DISK);
      return false;
    }
  }
  multi_ = curl_multi_init();
  if (!multi_) {
    Fail(XL_FAIL_NETWORK);
    return false;
  }
  std::lock_guard<std::mutex> lock(task_.mu_);
  task_.multi_ = multi_;
  return true;
}

bool Transfer::StartConn(int64_t start, int64_t end) {
  auto c = std::make_unique<Conn>();
  c->owner = this;
  c->start = c->pos = start;
  c->end = end;
  c->lastData = NowMs();
  c->easy = curl_easy_init();
  if (!c->easy) return false;
  CURL* e = c->easy;
  curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A stop does not wait for a name lookup that is still running.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, t_.receiveBuffer);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Mozilla/5.0 (Windows NT 10.0) xldl/1.0");
  // libcurl carries no CA bundle of its own: trust what Windows trusts.
  curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, c->error);
  curl_easy_setopt(e, CURLOPT_PRIVATE, c.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, c.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, c.get());
  const std::string range = std::to_string(start) + "-" + (end >= 0 ? std::to_string(end - 1) : std::string());
  curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
  // Ranges of a file that changed since must not be mixed with ours.
  // (A weak ETag cannot validate a range; the date can.)
  const bool strongTag = !state_.etag.empty() && state_.etag.compare(0, 2, "W/") != 0;
  const std::string& validator = strongTag ? state_.etag : state_.lastModified;
  if (state_.total >= 0 && !validator.empty()) {
    c->headers = curl_slist_append(nullptr, ("If-Range: " + validator).c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, c->headers);
  }
  if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
    curl_easy_cleanup(e);
    curl_slist_free_all(c->headers);
    return false;
  }
  conns_.push_back(std::move(c));
  return true;
}

void Transfer::Drop(Conn* c) {
  for (auto it = conns_.begin(); it != conns_.end(); ++it) {
    if (it->get() != c) continue;
    curl_multi_remove_handle(multi_, c->easy);
    curl_easy_cleanup(c->easy);
    curl_slist_free_all(c->headers);
    conns_.erase(it);
    return;
  }
}

// Opens connections for the bytes nobody fetches yet.
void Transfer::Schedule(uint64_t now) {
  if (now < nextConnect_) return;
  for (const auto& c : conns_) {
    if (c->whole) return;  // one stream carries the whole file
  }
  if (state_.total < 0 || !state_.ranges) {
    // Size or range support unknown: one request finds out.
    if (conns_.empty()) StartConn(state_.done.CoveredUntil(0), -1);
    return;
  }
  while (static_cast<int>(conns_.size()) < wanted_) {
    // The first byte that is neither on disk nor being fetched.
    int64_t pos = 0, stretchEnd = -1;
    while (pos < state_.total) {
      pos = state_.done.CoveredUntil(pos);
      bool moved = false;
      for (const auto& c : conns_) {
        if (!c->cancel && c->pos <= pos && pos < (c->end >= 0 ? c->end : state_.total)) {
          pos = c->end >= 0 ? c->end : state_.total;
          moved = true;
        }
      }
      if (!moved) break;
    }
    if (pos < state_.total) {
      stretchEnd = state_.done.NextCovered(pos, state_.total);
      for (const auto& c : conns_) {
        if (!c->cancel && c->pos > pos && c->pos < stretchEnd) stretchEnd = c->pos;
      }
      if (!StartConn(pos, stretchEnd)) return;
      continue;
    }
    // Nothing left unclaimed: take half of the largest piece in flight.
    Conn* largest = nullptr;
    for (const auto& c : conns_) {
      if (!c->cancel && c->checked && c->end >= 0 &&
          (!largest || c->end - c->pos > largest->end - largest->pos)) {
        largest = c.get();
      }
    }
    if (!largest || largest->end - largest->pos < 2 * t_.minSplit) return;
    const int64_t mid = largest->pos + ((largest->end - largest->pos) / 2 & ~int64_t(0xFFFF));
    const int64_t oldEnd = largest->end;
    largest->end = mid;
    largest->shrunk = true;
    if (!StartConn(mid, oldEnd)) {
      largest->end = oldEnd;
      return;
    }
  }
}

void Transfer::Finished(Conn* c, CURLcode result) {
  if (!c->checked && !c->cancel && !failed_ && !restart_ && result == CURLE_OK) {
    // A response without a body (an error status, or an empty answer).
    if (Judge(*c)) c->checked = true;
  }
  const bool gotData = c->pos > c->start;
  if (c->cancel || c->reachedEnd || failed_ || restart_ || task_.stop_.load()) {
    // Dropped on purpose (or its piece ended where another begins).
    if (c->reachedEnd && !c->cancel) pieceDone_ = true;
  } else if (result == CURLE_OK && c->whole) {
    if (state_.total < 0) {
      state_.total = c->pos;
      dirty_ = true;
    }
  } else if (result == CURLE_OK && gotData) {
    pieceDone_ = true;
  } else {
    if (c->whole) {
      // Without ranges a broken stream cannot be continued.
      state_.done.Clear();
      dirty_ = true;
    }
    if (!gotData) {
      // Its piece goes back to the connection it was split from, whose
      // answer still carries those bytes.
      for (auto& other : conns_) {
        if (other.get() != c && !other->cancel && other->shrunk && other->end == c->start && c->end >= 0 &&
            other->answerEnd >= c->end) {
          other->end = c->end;
          other->shrunk = other->end < other->answerEnd;
          break;
        }
      }
    }
    CountFailure(c->refused, c->refused ? RetryAfterMs(c->retryAfter, t_.retryAfterMaxMs) : 0);
  }
  Drop(c);
}

void Transfer::Fail(int32_t code) {
  if (failed_) return;
  failed_ = true;
  failCode_ = code;
}

// Requests that fail together (every connection of a link that dropped)
// count as one failure: the next ones wait for the back-off.
void Transfer::CountFailure(bool refused, uint64_t retryAfterMs) {
  const uint64_t now = NowMs();
  if (now >= nextConnect_) {
    ++failures_;
    nextConnect_ = now + std::min(250u * failures_, 4000u);
    if (failures_ >= t_.maxFailures) Fail(refused ? XL_FAIL_HTTP : XL_FAIL_NETWORK);
  }
  // A server that says when to come back is not asked sooner.
  nextConnect_ = std::max(nextConnect_, now + retryAfterMs);
}

void Transfer::RestartFromZero() {
  restart_ = false;
  if (++restarts_ > 3) {
    Fail(XL_FAIL_NETWORK);
    return;
  }
  while (!conns_.empty()) Drop(conns_.front().get());
  state_ = ResumeState();
  state_.url = url_;
  LARGE_INTEGER zero{};
  filePos_ = -1;
  // The old claims go before the bytes they stood for.
  if (!SaveState() || !SetFilePointerEx(file_.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.get())) {
    Fail(XL_FAIL_DISK);
  }
  dirty_ = true;
}

// The state may claim only bytes that are on the disk for good: after a
// power cut the partial file holds what was flushed, not all that was
// written. So the partial file is flushed before the state that claims its
// bytes is written; the flush costs, hence the state is written only every
// few seconds, when a piece completes and when the transfer ends.
bool Transfer::SaveState() {
  dirty_ = false;
  pieceDone_ = false;
  lastSave_ = NowMs();
  receivedAtSave_ = received_;
  if (!state_.done.Empty() && !task_.storage_.Flush(file_.get())) {
    Fail(XL_FAIL_DISK);  // the older state, which claims less, stays
    return false;
  }
  return task_.storage_.SaveState(task_.files_.info(), state_);
}

int32_t Transfer::Speed(uint64_t now) {
  samples_.emplace_back(now, received_);
  while (samples_.size() > 2 && samples_[1].first + 1000 <= now) samples_.pop_front();
  const auto& oldest = samples_.front();
  if (now <= oldest.first) return 0;
  const int64_t bytes = received_ - oldest.second;
  return static_cast<int32_t>(std::min<int64_t>(bytes * 1000 / static_cast<int64_t>(now - oldest.first), INT32_MAX));
}

void Transfer::Publish(int32_t state) {
  task_.Publish(state, failCode_, state_.total, state_.done.Size(), state == XL_STATE_DOWNLOADING ? Speed(NowMs()) : 0,
                httpStatus_);
}

void Transfer::Tick(uint64_t now) {
  for (auto& c : conns_) {
    if (!c->cancel && now - c->lastData > t_.stallMs) {
      // Silent too long: give the rest of its piece to a new connection.
      c->cancel = true;
      CountFailure();
      if (c->whole) {
        state_.done.Clear();
        dirty_ = true;
      }
    }
  }
  for (auto it = conns_.begin(); it != conns_.end();) {
    Conn* c = (it++)->get();
    if (c->cancel) Drop(c);
  }
  if (dirty_ && (now - lastSave_ >= t_.saveEveryMs || received_ - receivedAtSave_ >= t_.saveEveryBytes ||
                 (pieceDone_ && now - lastSave_ >= t_.savePieceMs))) {
    SaveState();
  }
  if (limit_ > 0 && limit_ < t_.maxConnections && now - lastRefused_ >= t_.regrowMs) {
    ++limit_;  // try one more again
    lastRefused_ = now;
  }
  const int32_t speed = Speed(now);
  if (wanted_ < (limit_ > 0 ? limit_ : t_.maxConnections) && now >= nextGrow_ && speed < t_.enoughSpeed && state_.ranges &&
      state_.total - state_.done.Size() > 2 * t_.minSplit) {
    ++wanted_;
    nextGrow_ = now + t_.growEveryMs;
  }
  task_.Publish(XL_STATE_DOWNLOADING, failCode_, state_.total, state_.done.Size(), speed, httpStatus_);
}

bool Transfer::Finalize() {
  while (!conns_.empty()) Drop(conns_.front().get());
  const TaskFiles& f = task_.files_;
  LARGE_INTEGER end;
  end.QuadPart = state_.total;
  const bool flushed = SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get()) &&
                       task_.storage_.Flush(file_.get());
  // Every byte is written, so no gap is left to fill. Windows does not mount
  // a sparse image file.
  if (flushed) task_.storage_.SetSparse(file_.get(), false);
  file_.reset();
  if (!flushed) {
    Fail(XL_FAIL_DISK);
    return false;
  }
  if (!MoveFileExW(f.part().c_str(), f.final().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail(XL_FAIL_FILE);
    return false;
  }
  DeleteFileW(f.info().c_str());
  return true;
}

void Transfer::Run() {
  url_ = UrlForCurl(task_.url_);
  if (!Prepare()) {
    Publish(XL_STATE_FAILED);
    return;
  }
  Publish(XL_STATE_DOWNLOADING);
  uint64_t lastTick = NowMs();
  nextGrow_ = lastTick + 200;
  while (!task_.stop_.load() && !failed_) {
    if (restart_) RestartFromZero();
    if (failed_) break;
    if (Complete()) break;
    const uint64_t now = NowMs();
    Schedule(now);
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    bool ended = false;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Conn* c = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&c));
      const CURLcode result = msg->data.result;
      if (c) Finished(c, result);
      ended = true;
    }
    if (failed_ || restart_ || Complete()) continue;
    if (NowMs() - lastTick >= 100) {
      lastTick = NowMs();
      Tick(lastTick);
    }
    if (task_.stop_.load()) break;
    // A finished request makes room for the next one at once.
    if (ended && NowMs() >= nextConnect_) continue;
    curl_multi_poll(multi_, nullptr, 0, conns_.empty() ? 50 : 100, nullptr);
  }
  if (!failed_ && Complete()) {
    if (Finalize()) {
      samples_.clear();
      Publish(XL_STATE_COMPLETE);
      return;
    }
  }
  while (!conns_.empty()) Drop(conns_.front().get());
  if (file_) SaveState();
  Publish(failed_ ? XL_STATE_FAILED : XL_STATE_PAUSED);
}

// ---------------------------------------------------------------------------

Task::Task(std::wstring url, TaskFiles files, bool resume, TaskTuning tuning, Storage& storage)
    : url_(std::move(url)), files_(std::move(files)), tuning_(tuning), storage_(storage), resume_(resume) {
  ResumeState saved;
  if (resume_ && LoadResumeState(files_.info(), saved) && saved.url == UrlForCurl(url_) && saved.ranges) {
    total_ = saved.total;
    done_ = saved.done.Size();
  }
}

Task::~Task() { Stop(); }

bool Task::Start() {
  std::lock_guard<std::mutex> control(control_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (running_ || state_ == XL_STATE_COMPLETE) return true;
  }
  if (thread_.joinable()) thread_.join();  // a run that ended by itself
  stop_ = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    running_ = true;
    state_ = XL_STATE_DOWNLOADING;
    failCode_ = XL_FAIL_NONE;
  }
  // Read here, not on the thread: this start decides, later ones resume.
  const bool resume = resume_;
  try {
    thread_ = std::thread([this, resume] {
      {
        Transfer transfer(*this, resume);
        transfer.Run();
      }
      std::lock_guard<std::mutex> lock(mu_);
      running_ = false;
    });
  } catch (...) {
    std::lock_guard<std::mutex> lock(mu_);
    running_ = false;
    state_ = XL_STATE_FAILED;
    return false;
  }
  resume_ = true;  // later starts continue this run's data
  return true;
}

void Task::Stop() {
  std::lock_guard<std::mutex> control(control_);
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  speed_ = 0;
  if (state_ != XL_STATE_COMPLETE) state_ = XL_STATE_PAUSED;
}

bool Task::Running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return running_;
}

void Task::Publish(int32_t state, int32_t failCode, int64_t total, int64_t done, int32_t speed, int32_t httpStatus) {
  std::lock_guard<std::mutex> lock(mu_);
  state_ = state;
  failCode_ = failCode;
  total_ = total;
  done_ = done;
  speed_ = speed;
  httpStatus_ = httpStatus;
}

void Task::Query(DownTaskInfo& info) const {
  std::lock_guard<std::mutex> lock(mu_);
  info.stat = state_;
  info.failCode = failCode_;
  lstrcpynW(info.szFilename, files_.name.c_str(), MAX_PATH);
  info.nTotalSize = total_ > 0 ? total_ : 0;
  info.nTotalDownload = state_ == XL_STATE_COMPLETE ? std::max<int64_t>(total_, 0) : done_;
  if (state_ == XL_STATE_COMPLETE) {
    info.fPercent = 1.0f;
  } else if (total_ > 0) {
    float p = static_cast<float>(static_cast<double>(done_) / static_cast<double>(total_));
    // Exactly 1 means complete, and only then.
    info.fPercent = p >= 1.0f ? std::nextafter(1.0f, 0.0f) : p;
  } else {
    info.fPercent = 0.0f;
  }
  info.nSpeed = state_ == XL_STATE_DOWNLOADING ? speed_ : 0;
  info.nHttpStatus = httpStatus_;
}

}  // namespace xldl
