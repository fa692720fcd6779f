/*
 * Runs each connection test on a helper thread that is never joined, so the caller can stop
 * waiting after its timeout. Caller and thread hold separate shared_ptrs to one Probe; the thread
 * stores the outcome, then sets the event, and whichever side lets go last frees the Probe.
 */
#include "core/network.h"

#include <process.h>
#include <wininet.h>

#include <atomic>
#include <memory>

#include "core/handle.h"

namespace {

// What one test shares between the caller and the helper thread; the last of
// the two to let go frees it.
struct Probe {
  std::wstring url;
  UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> reachable{false};
};

unsigned __stdcall ProbeThread(void* arg) {
  // Takes over the heap copy made by StartProbe, so the thread's reference is dropped when it
  // returns.
  std::unique_ptr<std::shared_ptr<Probe>> holder(static_cast<std::shared_ptr<Probe>*>(arg));
  Probe& probe = **holder;
  // Stored before the event is set, so a waiter woken by the event reads the final value.
  probe.reachable = InternetCheckConnectionW(probe.url.c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
  SetEvent(probe.done.get());
  return 0;
}

// Starts the test; null when no thread could be made.
std::shared_ptr<Probe> StartProbe(const std::wstring& url) {
  if (url.empty()) return nullptr;
  auto probe = std::make_shared<Probe>();
  probe->url = url;
  if (!probe->done) return nullptr;
  auto* threadCopy = new std::shared_ptr<Probe>(probe);
  const uintptr_t thread = _beginthreadex(nullptr, 0, ProbeThread, threadCopy, 0, nullptr);
  if (!thread) {
    delete threadCopy;
    return nullptr;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return probe;
}

}  // namespace

bool IsNetworkReachable(const std::wstring& url, DWORD timeoutMs) {
  const std::shared_ptr<Probe> probe = StartProbe(url);
  if (!probe) return false;
  return WaitForSingleObject(probe->done.get(), timeoutMs) == WAIT_OBJECT_0 && probe->reachable;
}

bool IsNetworkReachablePumping(const std::wstring& url, DWORD timeoutMs) {
  const std::shared_ptr<Probe> probe = StartProbe(url);
  if (!probe) return false;
  // A fixed deadline keeps the whole wait within timeoutMs however often messages wake the loop.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  const HANDLE done = probe->done.get();
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const DWORD r = MsgWaitForMultipleObjects(1, &done, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return probe->reachable;
    if (r != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Posted again so that the thread's own message loop still sees the quit.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}
