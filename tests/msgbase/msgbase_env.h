// The setting of every message base test: an in-process run and a fresh
// directory, with the base closed again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver/run.h"
#include "msgbase/base.h"
#include "platform/console.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"

class MsgBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { StartInProcessRun(); }
  void TearDown() override {
    ExitCodeOf([] { CloseMessageBase(); });
    ResetRunState();
  }

  // dir with its trailing '/', as the base keeps it.
  std::string Dir() const { return tmp.Dir(); }

  // The whole screen as one text, so that a wrapped line reads whole.
  static std::string ScreenText() {
    std::string s;
    for (int row = 1; row <= ScreenRows; ++row) s += ScreenRowText(row);
    return s;
  }

  TempDir tmp;
};
