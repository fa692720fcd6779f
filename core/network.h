// The program's one network test: can a connection to an address be made
// right now, within a bounded time.
#pragma once

#include <windows.h>

#include <string>

// InternetCheckConnectionW with FLAG_ICC_FORCE_CONNECTION on `url`, run on a
// short helper thread of its own and waited for at most `timeoutMs`. A test
// still running after that counts as no network; it is left to finish on its
// own (its thread holds its own copies and ends by itself). False for an
// empty address.
bool IsNetworkReachable(const std::wstring& url, DWORD timeoutMs);

// The same, but handling the calling thread's window messages while it
// waits, so a window of that thread keeps painting.
bool IsNetworkReachablePumping(const std::wstring& url, DWORD timeoutMs);
