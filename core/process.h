// Starting outside programs, and building their command lines safely.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>
#include <string>

#include "core/command_line.h"

// How long RunProcess waits for a program unless told otherwise.
constexpr DWORD kRunProcessDefaultLimitMs = 60 * 60 * 1000;

// Starts `file` hidden with `parameters` in `folder` (each may be null),
// elevated ("runas") on Vista and later.
// Without `wait`: non-zero when the program started.
// With `wait`: WAIT_OBJECT_0 (0) when the program ended within `limitMs`;
// WAIT_TIMEOUT when it did not, after ending it and every program it
// started; WAIT_ABANDONED when one of the events in `stops` was set first,
// after ending the same way; WAIT_FAILED when nothing was started. With
// `exitCode`, the program's exit code goes there when it ended within the
// limit; it is left alone otherwise.
int RunProcess(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder, bool wait,
               DWORD limitMs = kRunProcessDefaultLimitMs, const std::vector<HANDLE>& stops = {},
               DWORD* exitCode = nullptr);

