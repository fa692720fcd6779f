// The machine most install-step tests run on: Windows on S:, which is also
// the install target, and the program with the test's temporary trees on C:
// (the test prefix's own drive), a data drive here.
#pragma once

#include "core/global_param.h"
#include "tests/support/fake_machine.h"

inline void DescribeDataDriveMachine(FakeMachine& machine, CGlobalParam& params) {
  params.m_cSystemDrive = L'S';
  params.m_cInstallTarget = L'S';
  machine.SetSystemDirectory(L"S:\\Windows\\system32");
  machine.AddDisk(0).Part(L'S', 100 * kGiB).Free(50 * kGiB).Part(L'C', 300 * kGiB).Free(100 * kGiB);
}
