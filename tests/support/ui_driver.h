// Runs tools/uidriver.exe (beside the test program) and collects what it prints. Messages of
// this thread's windows are handled meanwhile, so it may drive a window of the test itself.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

#include "tests/support/ui_pump.h"

struct DriverRun {
  DWORD exitCode = 999;
  std::string out;  // UTF-8
};

inline DriverRun RunDriver(const std::wstring& args) {
  DriverRun result;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  folder.erase(folder.find_last_of(L'\\') + 1);
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  CreatePipe(&read, &write, &sa, 0);
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = L"\"" + folder + L"uidriver.exe\" " + args;
  STARTUPINFOW si = {sizeof(si)};
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  si.hStdError = write;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    CloseHandle(read);
    CloseHandle(write);
    return result;
  }
  CloseHandle(write);
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0) result.out.append(buffer, got);
  });
  PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
  GetExitCodeProcess(pi.hProcess, &result.exitCode);
  reader.join();
  CloseHandle(read);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return result;
}
