#include "stats/tally.h"

#include <new>

#include "control/control.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "util/text.h"

TallyTable ToTally;
TallyTable FromTally;
TallyTable SubjectTally;

bool ReserveTallyTable(TallyTable& t) {
  try {
    t.Names.reserve(TallyCapacity + 1);
    t.Counts.reserve(TallyCapacity + 1);
    t.Lookup.reserve(TallyCapacity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ClearTallyTable(t);
  return true;
}

void ClearTallyTable(TallyTable& t) {
  // clear() keeps the reserved room, so a cleared table does not shrink.
  t.Names.clear();
  t.Counts.clear();
  t.Names.emplace_back();
  t.Counts.push_back(0);
  t.NextIndex = 1;
  t.Lookup.clear();
}

void TallyKey(TallyTable& t, const std::string& rawKey) {
  // The cut comes first, so leading spaces eat into the 35 characters.
  std::string key = rawKey.substr(0, TallyTextMax);
  key = StripChar('L', ' ', StripChar('R', ' ', std::move(key)));
  std::string folded = LowerCase(key);
  auto found = t.Lookup.find(folded);
  if (found != t.Lookup.end()) {
    ++t.Counts[static_cast<std::size_t>(found->second)];
    return;
  }
  try {
    // A table that has never been cleared has no unused entry 0 yet.
    if (t.Names.empty()) ClearTallyTable(t);
    t.Names.push_back(std::move(key));
    t.Counts.push_back(1);
    t.Lookup.emplace(std::move(folded), t.NextIndex);
    t.NextIndex = static_cast<std::int32_t>(t.Names.size());
  } catch (const std::bad_alloc&) {
    // Past the reserved tables the room comes from the heap as the scan goes.
    RunTimeError(RtOutOfMemory, "");
  }
}

TallyTable* ChosenTally() {
  const std::string kind = UpperCase(ControlSettings.KindText);
  if (kind == "TO") return &ToTally;
  if (kind == "FROM") return &FromTally;
  if (kind == "SUBJECT") return &SubjectTally;
  return nullptr;
}

void TallyHeader(const MsgHdrRec& header) {
  TallyTable* t = ChosenTally();
  if (t == nullptr) return;
  if (t == &ToTally)
    TallyKey(*t, header.whoTo);
  else if (t == &FromTally)
    TallyKey(*t, header.whoFrom);
  else
    TallyKey(*t, header.subject);
}
