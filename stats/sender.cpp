#include "stats/sender.h"

#include <wininet.h>

#include <iostream>
#include <ostream>

#include "core/aes.h"
#include "core/global_param.h"
#include "core/http_client.h"
#include "core/text.h"

namespace {

// The program end's wait for the queue, and the rest of its 10 s in which a
// post in progress gives up.
constexpr DWORD kQueueTimeMs = 9000;
// How often the end looks whether a stopping sender is in its network test.
constexpr DWORD kStopPollMs = 20;

std::mutex g_instanceLock;
std::shared_ptr<CFixedPoint> g_instance;

bool IsPoint(FixedPointBase* entry) { return entry != nullptr && entry != CFixedPoint::StopMarker(); }

}  // namespace

std::shared_ptr<CFixedPoint> CFixedPoint::GetInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (!g_instance) {
    g_instance = std::make_shared<CFixedPoint>(CGlobalParam::GetInstance()->GetStatsUrl());
    g_instance->Start();
  }
  return g_instance;
}

void CFixedPoint::StopAtProgramEnd() {
  std::shared_ptr<CFixedPoint> sender;
  {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    sender = g_instance;
  }
  if (!sender) return;
  if (!sender->Finish(kQueueTimeMs)) sender->EndAfterItsTime();
  sender->Close();
}

void CFixedPoint::ReleaseInstance() {
  std::shared_ptr<CFixedPoint> last;
  {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    last.swap(g_instance);
  }
  // A sender left inside its network test keeps running until the process
  // ends: it must never be freed under it. Not even by a static holder, whose
  // destructor would wait for the thread at exit.
  if (last && last->IsRunning() && WaitForSingleObject(last->DoneEvent(), 0) != WAIT_OBJECT_0)
    new std::shared_ptr<CFixedPoint>(std::move(last));
}

void CFixedPoint::EndAfterItsTime() {
  // A post in progress notices the request within about a second; the
  // network test does not, and the sender is then left where it is.
  RequestStop();
  while (WaitForSingleObject(m_hDone.get(), kStopPollMs) == WAIT_TIMEOUT) {
    if (m_bInNetworkTest) return;
  }
}

void CFixedPoint::Close() {
  std::deque<FixedPointBase*> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bClosed = true;
    dropped.swap(m_queue);
  }
  for (FixedPointBase* entry : dropped)
    if (IsPoint(entry)) delete entry;
}

CFixedPoint::CFixedPoint(const std::wstring& address) : CFixedPoint(address, std::cout) {}

CFixedPoint::CFixedPoint(const std::wstring& address, std::ostream& log)
    : m_sAddressW(address),
      m_sAddress(WideToAnsi(address)),
      m_log(log),
      m_hWake(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CFixedPoint::~CFixedPoint() {
  // A sender that has already finished answers at once.
  if (IsRunning()) Finish(1000);
  // Ask and wait: the thread gives up a post in progress and ends.
  StopAndWait(1000);
  Close();
}

void CFixedPoint::AddPoint(FixedPointBase* point) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bClosed) {
      m_queue.push_back(point);
      return;
    }
  }
  if (IsPoint(point)) delete point;
}

bool CFixedPoint::Finish(DWORD waitMs) {
  AddPoint(StopMarker());
  SetEvent(m_hWake.get());
  return WaitForSingleObject(m_hDone.get(), waitMs) == WAIT_OBJECT_0;
}

void CFixedPoint::Run() {
  // Done is set on every way out of the thread.
  struct SetDone {
    HANDLE done;
    ~SetDone() { SetEvent(done); }
  } setDone{m_hDone.get()};

  const HANDLE events[2] = {m_hWake.get(), StopEvent()};
  bool stopping = false;
  while (!stopping) {
    const DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (wait == WAIT_FAILED || wait == WAIT_OBJECT_0 + 1) return;
    if (wait != WAIT_OBJECT_0) continue;
    // Reset before draining: a point queued from now on sets the event
    // again, so none is left waiting in the queue.
    ResetEvent(m_hWake.get());
    for (;;) {
      if (IsStopRequested()) return;
      FixedPointBase* entry = nullptr;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.empty()) break;
        entry = m_queue.front();
        m_queue.pop_front();
      }
      if (entry == StopMarker()) {
        stopping = true;
        continue;
      }
      if (!entry) continue;  // carries nothing
      std::unique_ptr<FixedPointBase> point(entry);
      Send(*point, true);
    }
  }
}

bool CFixedPoint::SendPoint(FixedPointBase* point) {
  if (!point) return false;
  std::unique_ptr<FixedPointBase> owned(point);
  const Outcome outcome = Send(*owned, false);
  return outcome == Outcome::Sent || outcome == Outcome::NotSending;
}

CFixedPoint::Outcome CFixedPoint::Send(const FixedPointBase& point, bool onSenderThread) {
  const std::string body = point.GetParam();
  const bool print = g_bPointPrint;
  if (print) Print(WideToAnsi(L"--------------   打点:") + point.GetName() + "   -------------\n");

  Outcome outcome = Outcome::Failed;
  if (!g_bPointSend) {
    Print(FormatForPrint(body) + "\n");
    Print(WideToAnsi(L"*- 不发送打点数据！！！") + "\n");
    outcome = Outcome::NotSending;
  } else if (IsStopRequested()) {
    return Outcome::Stopped;
  } else if (!NetworkReachable(onSenderThread)) {
    if (print) {
      Print(FormatForPrint(body) + "\n");
      Print(WideToAnsi(L"*- 没有网络，不发送打点数据！！！") + "\n");
    }
    outcome = Outcome::NoNetwork;
  } else {
    // Up to three tries, one right after the other; a point that fails them
    // all is given up.
    for (int attempt = 0; attempt < 3 && outcome != Outcome::Sent; ++attempt) {
      if (IsStopRequested()) return Outcome::Stopped;
      std::string response;
      CHttpClient client(false);
      client.SetCancelCheck([this] { return IsStopRequested(); });
      if (client.Post(m_sAddress, body, &response) == CURLE_OK) outcome = Outcome::Sent;
    }
    if (outcome != Outcome::Sent && IsStopRequested()) return Outcome::Stopped;
    if (print) Print(FormatForPrint(body) + "\n");
    if (print && outcome == Outcome::Failed) Print(WideToAnsi(L"*- 3次打点失败，放弃这个点！！！") + "\n");
  }
  // A direct send shows the closing line only when the point went out.
  const bool failed = outcome == Outcome::NoNetwork || outcome == Outcome::Failed;
  if (print && (onSenderThread || !failed)) Print(std::string(50, '-') + "\n\n");
  return outcome;
}

bool CFixedPoint::NetworkReachable(bool onSenderThread) {
  if (onSenderThread) m_bInNetworkTest = true;
  const bool reachable = InternetCheckConnectionW(m_sAddressW.c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
  if (onSenderThread) m_bInNetworkTest = false;
  return reachable;
}

std::string CFixedPoint::FormatForPrint(const std::string& body) {
  std::string lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = body.find('&', start);
    const std::string piece = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    const std::size_t eq = piece.find('=');
    if (eq != std::string::npos)
      lines += "*- " + piece.substr(0, eq) + "=" + Utf8ToAnsi(DecryptAesText(piece.substr(eq + 1), ReportKey())) + "\n";
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return lines;
}

void CFixedPoint::Print(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_logLock);
  m_log << text << std::flush;
}

void ReportPoint(FixedPointBase* point) {
  const std::shared_ptr<CFixedPoint> sender = CFixedPoint::GetInstance();
  sender->AddPoint(point);
  SetEvent(sender->WakeEvent());
}
