// A heap that refuses the buffer of a search or of a bulk read ends the run
// with the run-time error for memory, and the base closes on the way out.
#include <functional>
#include <string>
#include <vector>

#include "base/hudson/base.h"
#include "base/hudson/msgbase_env.h"
#include "support/base_fixture.h"
#include "support/base_walk.h"
#include "support/heap_refusal.h"

namespace {

using HeapRefusal = MsgBaseTest;

TEST_F(HeapRefusal, EndsTheRunWithError203) {
  BaseFixture b(tmp.Path());
  b.Add(1, 1, "To", "From", "Subject");
  b.Add(1, 2, "To", "From", "Subject");
  b.Write();
  struct Case {
    const char* name;
    std::size_t bytes;
    std::function<void(MessageBase&)> step;
  };
  const std::vector<Case> cases = {
      {"first in board", 15000, [](MessageBase& mb) { FindFirstInBoard(mb, 1); }},
      {"next in board", 15000, [](MessageBase& mb) { FindNextInBoard(mb, 0); }},
      {"index records", 7001 * MsgIdxSize,
       [](MessageBase& mb) {
         std::vector<MsgIdxRec> v;
         ReadIndexRecords(mb, 0, 7001, v);
       }},
      {"header records", 7001 * MsgHdrSize,
       [](MessageBase& mb) {
         std::vector<unsigned char> v;
         ReadHeaderBytes(mb, 0, 7001, v);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartInProcessRun();
    int code = -2;
    try {
      // The base lives in the step: the end unwinds through its destructor.
      code = ExitCodeOf([&] {
        MessageBase mb(Dir());
        RefuseAllocationsOf(c.bytes);
        c.step(mb);
      });
    } catch (...) {
      RefuseAllocationsOf(0);
      ADD_FAILURE() << "the refusal escaped the run";
      continue;
    }
    RefuseAllocationsOf(0);
    EXPECT_EQ(code, 203);
    EXPECT_NE(ScreenText().find("Run-time error 203: out of memory"), std::string::npos)
        << ScreenText();
    EXPECT_EQ(OpenDescriptorsUnder(tmp.Path()), NoFiles) << "the base closed itself on the way out";
  }
}

}  // namespace
