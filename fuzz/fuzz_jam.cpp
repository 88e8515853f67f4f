// JAM headers and subfields over any bytes: the codecs round-trip, the
// subfield walk stays inside what it is given, and the scan's read of an
// area (an index and a .jhr built from the input, in memory) meets exactly
// the messages a read of the whole file in one piece meets, with the same
// keys; the checker judges the same area on disk without failing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/jam/jam_read.h"
#include "base/jam/jam_records.h"
#include "checker/jam_checker.h"
#include "fuzz_setup.h"
#include "platform/env.h"
#include "platform/run_end.h"
#include "support/memory_files.h"

namespace {

struct Met {
  std::string key;
  std::int64_t index;
  bool operator==(const Met&) const = default;
};

class Collect final : public JamKeySink {
 public:
  void Take(std::span<const JamKey> keys) override {
    for (const JamKey& k : keys) met.push_back({std::string(k.key), k.index});
  }
  std::vector<Met> met;
};

void CheckCodecs(const std::uint8_t* data, std::size_t size) {
  if (size >= JamMsgHeaderSize) {
    const JamMsgHeader h = DecodeJamMsgHeader(data);
    unsigned char once[JamMsgHeaderSize];
    EncodeJamMsgHeader(h, once);
    if (std::memcmp(once, data, JamMsgHeaderSize) != 0)
      Broken("a message header encodes to other bytes than it came from");
  }
  if (size >= JamFixedHeaderSize) {
    const JamFixedHeader h = DecodeJamFixedHeader(data);
    std::vector<unsigned char> once(JamFixedHeaderSize);
    EncodeJamFixedHeader(h, once.data());
    if (std::memcmp(once.data(), data, JamFixedHeaderSize) != 0)
      Broken("a fixed header encodes to other bytes than it came from");
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  JamSubfieldWalk walk(bytes);
  JamSubfield f;
  std::size_t used = 0;
  while (walk.Next(f)) {
    const char* begin = bytes.data() + used + JamSubfieldHeadSize;
    if (f.data.data() != begin || used + JamSubfieldSize(f.data) > size)
      Broken("a subfield lies outside the bytes walked");
    used += JamSubfieldSize(f.data);
  }
}

// The rules of the read over the whole .jhr in one piece.
std::vector<Met> ReadWhole(const std::string& jdx, const std::string& jhr, std::uint16_t id,
                           const std::optional<JamSecondsWindow>& window) {
  std::vector<Met> out;
  const auto* b = reinterpret_cast<const unsigned char*>(jhr.data());
  for (std::size_t i = 0; i < jdx.size() / 8; ++i) {
    const std::uint64_t at =
        JamGet32(reinterpret_cast<const unsigned char*>(jdx.data()) + i * 8 + 4);
    if (at == JamNoHeader || at + JamMsgHeaderSize > jhr.size()) continue;
    const JamMsgHeader h = DecodeJamMsgHeader(b + at);
    if (!HasJamSignature(h.signature.data()) || (h.attribute & JamAttrDeleted) != 0) continue;
    if (window &&
        (h.dateWritten == 0 || h.dateWritten < window->first || h.dateWritten > window->last))
      continue;
    const std::size_t body = at + JamMsgHeaderSize;
    const std::size_t span = std::min<std::size_t>(h.subfieldLen, jhr.size() - body);
    const std::string_view key = FindJamSubfield(std::string_view(jhr).substr(body, span), id);
    out.push_back({std::string(key.substr(0, std::min<std::size_t>(key.size(), 35))),
                   static_cast<std::int64_t>(i)});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StartFuzzRun();
  CheckCodecs(data, size);
  if (size < 4) return 0;
  // Byte 0: the key kind and whether a window applies; byte 1: records of
  // the index; byte 2: whether their offsets are taken modulo the .jhr's
  // size (so they meet headers) or as they are; the rest is the index and
  // then the .jhr.
  const std::uint16_t ids[] = {JamSenderName, JamReceiverName, JamSubject};
  const std::uint16_t id = ids[data[0] % 3];
  std::optional<DateWindow> window;
  if ((data[0] & 0x80) != 0) window = DateWindow{19700102, 20000101};
  const std::size_t records = data[1];
  const bool modulo = (data[2] & 1) != 0;
  data += 3;
  size -= 3;
  const std::size_t indexBytes = std::min(size, records * 8 + (data[0] % 8 == 7 ? 3 : 0));
  std::string jdx(reinterpret_cast<const char*>(data), indexBytes);
  std::string jhr(reinterpret_cast<const char*>(data + indexBytes), size - indexBytes);
  if (modulo && !jhr.empty())
    for (std::size_t i = 0; i + 8 <= jdx.size(); i += 8) {
      auto* p = reinterpret_cast<unsigned char*>(jdx.data()) + i + 4;
      const std::uint32_t v = JamGet32(p);
      if (v != JamNoHeader) JamPut32(p, static_cast<std::uint32_t>(v % (jhr.size() + 8)));
    }

  MemoryFiles files;
  files.PutFile("a.jdx", jdx);
  files.PutFile("a.jhr", jhr);
  {
    ScopedEnv scoped(files.EnvWithThese());
    File index, headers;
    if (FileOpenRead(index, "a.jdx") != 0 || FileOpenRead(headers, "a.jhr") != 0)
      Broken("an area in memory cannot be opened");
    Collect sink;
    JamReadCounts counts;
    std::optional<RunEnd> end =
        EndOf([&] { counts = ReadJamKeys(index, headers, id, window, sink); });
    (void)FileClose(index);
    (void)FileClose(headers);
    if (end) Broken("a read of an area in memory failed");
    std::optional<JamSecondsWindow> seconds;
    if (window) seconds = JamSecondsOf(*window);
    if (sink.met != ReadWhole(jdx, jhr, id, seconds))
      Broken("the windowed read and the whole-file read disagree");
    if (counts.live != static_cast<std::int64_t>(sink.met.size()))
      Broken("the live count is not the keys handed over");
    if (counts.live + counts.removed + counts.damaged + counts.deleted + counts.outsideWindow !=
        static_cast<std::int64_t>(jdx.size() / 8))
      Broken("an index record is neither counted nor skipped");
  }
  WriteScratchFile(ScratchDir() + "a.jdx", reinterpret_cast<const std::uint8_t*>(jdx.data()),
                   jdx.size());
  WriteScratchFile(ScratchDir() + "a.jhr", reinterpret_cast<const std::uint8_t*>(jhr.data()),
                   jhr.size());
  const JamCheckResult checked = CheckJamArea(ScratchDir() + "a");
  if (checked.live < 0) Broken("the checker counts fewer than no messages");
  return 0;
}
