// Test-booting the chosen stick in qemu, and ending the outside tools that
// the USB maker may have left running.
#pragma once

#include "core/disks.h"

// Starts "simu\qemu.exe" on the stick's physical disk (writes go to a
// snapshot) and returns without waiting. Nothing starts when the stick is
// not the one chosen.
void SimulateBoot(const UsbStickChoice& stick);

// Ends the USB maker's tools (Gdisk, fbinst, bootice, bcdedit, 7-Zip, the
// ISO tool) that run from this program's "tool" or "simu" folder, together
// with what they started, and returns once they are gone (a few seconds at
// most). Programs of the same names elsewhere are left alone.
void KillHelperTools();
