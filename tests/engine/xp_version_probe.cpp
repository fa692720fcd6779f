// Prints how the running Windows counts for the boot preparation: "xp" when
// it takes the boot.ini way, "not xp" otherwise. Tests run copies of it under
// Wine's per-program versions.
#include <cstdio>

#include "core/disks.h"

int wmain() {
  std::fputs(IsWindowsXpVersion() ? "xp" : "not xp", stdout);
  return 0;
}
