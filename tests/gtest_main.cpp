// Entry of every test program: wide main, as the programs under test use.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // The verdict is out; the program ends here, without the ordinary end's library and static
  // teardown. Threads the code under test leaves running on purpose (a sender inside its network
  // test, a stand-in tool's waiter) may hold a lock that teardown waits for, and under Wine on a
  // loaded machine such an end was seen to hang after every test had passed.
  std::cout.flush();
  std::wcout.flush();
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
