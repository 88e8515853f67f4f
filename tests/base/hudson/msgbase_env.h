// The setting of every message base test: an in-process run, a fresh
// directory and the base a test opens in it, closed again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/hudson/base.h"
#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"

// What OpenDescriptorsUnder gives once a base has closed itself.
inline const std::vector<std::string> NoFiles;

class MsgBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { StartInProcessRun(); }
  void TearDown() override { base.reset(); }

  // Closes the base open before, if any, and opens dir in its place. A
  // failing open ends the run (RunEnd) and leaves no base.
  MessageBase& Open(const std::string& dir, BaseAccess access = BaseAccess::ReadWrite) {
    base.reset();
    base.emplace(dir, access);
    return *base;
  }

  // dir with its trailing '/', as the base keeps it.
  std::string Dir() const { return tmp.Dir(); }

  // The whole screen as one text, so that a wrapped line reads whole.
  static std::string ScreenText() { return WholeScreenText(); }

  TempDir tmp;  // outlives the base opened in it
  std::optional<MessageBase> base;
};
