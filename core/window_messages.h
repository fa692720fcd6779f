// The one table of the program's own window messages and timers. Workers post or send these to
// the window handle they were given; windows handle them. Byte counts travel in 4 KiB units
// (bytes >> 12).
#pragma once

#include <windows.h>

// Own messages: WM_USER plus a constant; none is registered at run time. WM_USER + 2005 is unused.
constexpr UINT WM_SYSCHECK_DONE = WM_USER + 2000;        // 0x0BD0 system check finished (0 / 0)
constexpr UINT WM_FORMAT_RESULT = WM_USER + 2001;        // 0x0BD1 overall result 1/0 / failed-step bits
constexpr UINT WM_DOWNLOAD_DONE = WM_USER + 2002;        // 0x0BD2 download set finished (0 / 0)
constexpr UINT WM_START_MAKE = WM_USER + 2003;           // 0x0BD3 start the make worker (0 / 0)
constexpr UINT WM_INSTALL_FAILED = WM_USER + 2004;       // 0x0BD4 install preparation failed (0 / 0)
constexpr UINT WM_ISOCOPY_PROGRESS = WM_USER + 2006;     // 0x0BD6 image copy progress (0 / 0)
constexpr UINT WM_ISOCOPY_DONE = WM_USER + 2007;         // 0x0BD7 image copy finished (0 / 0)
constexpr UINT WM_DATACOPY_RANGE = WM_USER + 2104;       // 0x0C38 total bytes >> 12 / 0
constexpr UINT WM_DATACOPY_PROGRESS = WM_USER + 2105;    // 0x0C39 copied bytes >> 12 / 0
constexpr UINT WM_DATACOPY_DONE = WM_USER + 2106;        // 0x0C3A program copy finished (0 / 0)
constexpr UINT WM_STARTUP_DISKCHECK = WM_USER + 2107;    // 0x0C3B disk check at a removable start
constexpr UINT WM_UMAKE_FORMATTED = WM_USER + 2201;      // 0x0C99 1 ok / 0 failed; 0
constexpr UINT WM_UMAKE_PARTITIONED = WM_USER + 2202;    // 0x0C9A 1 ok / 0 failed; 0
constexpr UINT WM_UMAKE_PE_WRITTEN = WM_USER + 2203;     // 0x0C9B 1 ok / 0 failed; 0
constexpr UINT WM_UMAKE_RESULT = WM_USER + 2204;         // 0x0C9C result (1 ok) / 0
constexpr UINT WM_UMAKE_COPY_BEGIN = WM_USER + 2205;     // 0x0C9D total bytes >> 12 / 0
constexpr UINT WM_UMAKE_COPY_PROGRESS = WM_USER + 2206;  // 0x0C9E bytes done >> 12 / 0
constexpr UINT WM_UMAKE_COPY_FILE = WM_USER + 2207;      // 0x0C9F wide file name, valid while the Send lasts
constexpr UINT WM_CLOSE_NOASK = WM_USER + 2999;          // 0x0FB7 close without the quit question

// Timers: each has id 1 on its own window, set with SetTimer(window, 1, period, NULL).
constexpr UINT_PTR TIMER_INSTALL_COUNTDOWN = 1;  // main window
constexpr UINT_PTR TIMER_RESELECT_REFRESH = 1;   // re-select box
constexpr UINT_PTR TIMER_TISHI_COUNTDOWN = 1;    // start-up notice
constexpr UINT TIMER_INSTALL_COUNTDOWN_PERIOD = 1000;
constexpr UINT TIMER_RESELECT_REFRESH_PERIOD = 500;
constexpr UINT TIMER_TISHI_COUNTDOWN_PERIOD = 1000;
