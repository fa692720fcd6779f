// Test-booting the chosen stick in qemu.
#pragma once

#include "core/disks.h"

// Starts "simu\qemu.exe" on the stick's physical disk (writes go to a
// snapshot) and returns without waiting. Nothing starts when the stick is
// not the one chosen.
void SimulateBoot(const UsbStickChoice& stick);
