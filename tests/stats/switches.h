// A fixture that starts every test with the statistics switches as the
// program has them at start (send on, print off) and puts them back after.
#pragma once

#include <gtest/gtest.h>

#include "core/global_param.h"

class PointSwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override { Restore(); }
  void TearDown() override { Restore(); }

 private:
  static void Restore() {
    g_bPointSend = true;
    g_bPointPrint = false;
  }
};
