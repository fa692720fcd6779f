/*
 * Checks the stick is still the chosen one, then starts qemu from the "simu" folder on its
 * physical disk, without waiting.
 */
#include "usbmaker/test_boot.h"

#include <windows.h>

#include <string>

#include "core/files.h"
#include "core/process.h"
#include "usbmaker/stick_tools.h"

void SimulateBoot(const UsbStickChoice& stick) {
  if (!CheckStick(stick, stick.letter)) return;
  std::wstring parameters;
  // The disk number fills %d, so disk 2 gives "//./PhysicalDrive2"; if formatting fails, nothing
  // starts.
  if (!FormatCommandLine(parameters, L"-L . -m 512 -boot c -hda //./PhysicalDrive%d -std-vga -snapshot",
                         {stick.diskNumber}))
    return;
  const std::wstring simu = GetExeDirString() + L"\\simu";
  RunProcess((simu + L"\\qemu.exe").c_str(), parameters.c_str(), simu.c_str(), false);
}
