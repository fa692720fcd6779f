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
// Changes the world under its lock.
template <typename Change>
bool ChangeWorld(Change change) {
  stick_world::Lock lock;
  stick_world::World world;
  if (!stick_world::Load(WorldPath(), &world)) return false;
  change(world);
  return stick_world::Save(WorldPath(), world);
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
