// A writer of JAM areas for tests: the four files built in memory from a
// list of messages, then changed the ways tossers, editors and crashes
// change them (headers rewritten in place or moved to the end, records
// removed, files cut or damaged), and put on disk or in a MemoryFiles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/jam/jam_records.h"

class MemoryFiles;

struct JamTestMessage {
  // An absent optional is a subfield not written at all.
  std::optional<std::string> from = std::string("Sender");
  std::optional<std::string> to = std::string("All");
  std::optional<std::string> subject = std::string("Subject");
  std::uint32_t dateWritten = 0;
  std::uint32_t attribute = JamAttrLocal | JamAttrTypeEcho;
  // Subfields written before and after the three above, as {LoID, data}:
  // an address first, a second SENDERNAME after the first, a PID.
  std::vector<std::pair<std::uint16_t, std::string>> before, after;
  std::string text = "Hello\r";
};

class JamAreaWriter {
 public:
  explicit JamAreaWriter(std::uint32_t baseMsgNum = 1);

  // Appends the message's text to .jdt, its header and subfields to .jhr
  // and its index record to .jdx, as a tosser does; its index place.
  std::size_t Add(const JamTestMessage& m);
  // The header of record i written again where it is, as a reader marking
  // a message read or deleted does: the new one must not be longer, and
  // what it leaves of the old one stays between it and the next header.
  void RewriteInPlace(std::size_t i, const JamTestMessage& m);
  // The header of record i written anew at the end of .jhr and the record
  // pointed there; the old header stays behind, signature and all.
  void MoveToEnd(std::size_t i, const JamTestMessage& m);
  // Record i given up: HdrOffset 0xFFFFFFFF (its header stays in .jhr).
  void RemoveRecord(std::size_t i);
  void SetHdrOffset(std::size_t i, std::uint32_t offset);
  // Bytes in .jhr that no record points to.
  void AppendStale(const std::string& bytes);
  // A header's SubfieldLen set to any value (what a damaged header claims).
  void SetSubfieldLen(std::size_t i, std::uint32_t length);
  std::uint32_t HdrOffset(std::size_t i) const;

  JamFixedHeader fixed;
  std::string jhr, jdt, jdx, jlr;

  // The files as the fields hold them now (the fixed header encoded into
  // jhr's first 1024 bytes unless keepFixedBytes), under area + "." + ext
  // with ext in the case given ("jhr" or "JHR", one for all four). A file
  // named in skip is not written.
  struct Layout {
    bool upperCase = false;
    std::vector<std::string> skip;  // "jhr", "jdt", "jdx", "jlr"
    bool keepFixedBytes = false;
  };
  void WriteTo(const std::string& area, const Layout& layout) const;
  void WriteTo(const std::string& area) const { WriteTo(area, Layout{}); }
  void WriteTo(MemoryFiles& files, const std::string& area, const Layout& layout) const;
  void WriteTo(MemoryFiles& files, const std::string& area) const {
    WriteTo(files, area, Layout{});
  }

  // The header and subfields of m as bytes, with MessageNumber number and
  // the text at txtOffset.
  static std::string EncodeHeader(const JamTestMessage& m, std::uint32_t number,
                                  std::uint32_t txtOffset);

 private:
  std::string Jhr(bool keepFixedBytes) const;
  std::size_t Records() const { return jdx.size() / JamIndexRecordSize; }
  std::vector<std::pair<std::string, std::string>> Files(const std::string& area,
                                                         const Layout& layout) const;
};

// The two areas the JAM run tests count, in dir: fidonet.stats, where Ann
// writes twice and Bob once beside a deleted message of Gone, numbered from
// baseMsgNum, and local, with one message of localFrom.
void WriteStatsAndLocalAreas(const std::string& dir, std::uint32_t baseMsgNum,
                             const std::string& localFrom);
