// Every test of a test program begins with the test environment as a
// fresh process has it, whatever the tests before it in the same process
// planned or set (a fake date, a planned fault, the model-only terminal):
// a test program run whole, in any order, gives what each test gives
// alone.
#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

class FreshTestEnv : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ResetTestEnv(); }
};

const bool Registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshTestEnv);
  return true;
}();

}  // namespace
