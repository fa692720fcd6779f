// Linked into the program's own objects for the tests, and into nothing that ships: before the
// entry runs, the machine described by the stick world named in VARDELO_STICK_WORLD takes the
// place of Windows for every drive, disk and volume query, so that the program lists the
// world's sticks and the fake tools' changes show in it. Without the variable nothing changes.
#include <windows.h>

#include <string>

#include "tests/support/fake_machine.h"

namespace {

struct DescribedMachine {
  DescribedMachine() {
    wchar_t world[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"VARDELO_STICK_WORLD", world, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    // Lives as long as the process: workers may still ask it while the program ends.
    auto* machine = new FakeMachine;
    machine->FollowWorld(world);
  }
};

const DescribedMachine g_describedMachine;

}  // namespace
