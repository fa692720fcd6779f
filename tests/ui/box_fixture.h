// What the tests of a box share: the box runs modally on the test's thread with the probe on and
// the skins of build\dist, while another thread finds it by a control it shows (box_answerer.h)
// and answers it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/shell.h"
#include "tests/support/box_answerer.h"
#include "tests/support/ui_pump.h"
#include "ui/xml_wnd.h"

// Sets the probe and the skins up before the test; afterwards takes the shell's stand-in away,
// handles what the box left in the queue and turns the probe off, before `Base` tears down.
template <class Base = ::testing::Test>
class BoxFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    DuiLib::CPaintManagerUI::EnableProbe(true);
    DuiLib::CPaintManagerUI::SetResourcePath(
        (std::wstring(DuiLib::CPaintManagerUI::GetInstancePath().GetData()) + L"..\\dist\\").c_str());
  }
  void TearDown() override {
    SetShellOpenFunction(nullptr);
    PumpPending();
    DuiLib::CPaintManagerUI::EnableProbe(false);
    Base::TearDown();
  }
};
