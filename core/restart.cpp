/*
 * Restarts the machine either through a function put in its place or by enabling the shutdown
 * privilege and forcing a reboot. One mutex guards the replacement, so RebootNow and
 * SetRestartFunction may run on different threads.
 */
#include "core/restart.h"

#include <windows.h>

#include <mutex>
#include <utility>

#include "core/handle.h"

namespace {

std::mutex g_lock;
RestartFunction g_restart;

bool RealRestart() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return false;
  UniqueHandle token(raw);
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // Without the privilege ExitWindowsEx refuses; its answer says so.
  if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid))
    AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
  return ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0) != FALSE;
}

}  // namespace

bool RebootNow() {
  RestartFunction restart;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Copied under the lock and called only after it is released, so a slow replacement never
    // holds the lock.
    restart = g_restart;
  }
  return restart ? restart() : RealRestart();
}

RestartFunction SetRestartFunction(RestartFunction restart) {
  std::lock_guard<std::mutex> lock(g_lock);
  return std::exchange(g_restart, std::move(restart));
}
