// What the two halves of the fake stick tools share.
#pragma once

#include <string>

#include "tools/fake_stick/stick_world.h"

namespace fake_stick {

// The world file (VARDELO_STICK_WORLD) and the folder that holds it.
std::wstring WorldPath();
std::wstring WorldFolder();
// Appends one line to "windows.log" beside the world: <tool> TAB <event>.
void LogWindowEvent(const std::wstring& tool, const std::wstring& event);
// Tells the world's notify window of the volumes that went and came between
// `before` and `after` (removals first), as Windows tells the top windows;
// returns once the window has handled each notice.
void AnnounceVolumes(const stick_world::World& before, const stick_world::World& after);
// Changes the world under its lock, then announces the volumes that changed.
template <typename Change>
bool ChangeWorld(Change change) {
  stick_world::World before, world;
  {
    stick_world::Lock lock;
    if (!stick_world::Load(WorldPath(), &world)) return false;
    before = world;
    change(world);
    if (!stick_world::Save(WorldPath(), world)) return false;
  }
  AnnounceVolumes(before, world);
  return true;
}
// The ISO tool has written its image onto the disk that holds `letter`.
void WriteIsoToStick(wchar_t letter, const std::wstring& iso);

// The windows: the ISO tool's write dialog and bootice's BCD editor. They
// run until the tool is done or closed; `demo` shows them in a given state
// for pictures instead.
int RunIsoToolWindow(const std::wstring& iso, const std::wstring& variant, const std::wstring& demo);
int RunBooticeWindow(const std::wstring& store, uint32_t stickDisk, const std::wstring& variant,
                     const std::wstring& demo);

}  // namespace fake_stick
