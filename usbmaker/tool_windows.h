// Driving the windows of the two outside tools that have no command line for
// the job: the ISO-writing tool ("iso.dll"), which lays a bootable image on a
// stick whose first partition starts too early, and bootice's BCD editor,
// which edits the stick's two boot stores on Windows XP.
//
// Each run is driven by a thread of its own, joined before the call
// returns; it touches only windows of the tool started by this run (a
// program of the tool folder started after the run began), gives up after a
// bounded wait, and then closes the tool's dialog and ends the run.
#pragma once

#include <windows.h>

#include "core/disks.h"

// Builds the boot ISO when it is missing, then writes it onto the stick
// through the ISO tool's dialog. True when the tool reported the write done.
bool WriteImageWithIsoTool(const UsbStickChoice& stick);

// Edits the two boot stores in the tool folder with bootice's BCD editor,
// pointing them at the stick's disk (its data partition is `letter`). True
// when both were saved.
bool EditUsbBcdWithBootice(const UsbStickChoice& stick, wchar_t letter);

// -- Window classes and texts looked for --
extern const wchar_t kIsoToolClass[];        // "TfrmUSBWrite"
extern const wchar_t kIsoToolTitle[];        // "写入硬盘映像"
extern const wchar_t kDialogClass[];         // "#32770"
extern const wchar_t kIsoToolConfirmTitle[]; // "提示"
extern const wchar_t kBooticeBcdTitle[];     // "BCD (Boot Configuration Data) 编辑"
extern const wchar_t kBooticeSavedTitle[];   // "*_*"
