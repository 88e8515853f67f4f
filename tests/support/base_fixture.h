// Builds a message base on disk in a few lines and reads its files back
// for assertions, with the record codecs only (not the base access code):
//
//   BaseFixture b(dir.Path());
//   b.Add(5, 1, "Sysop", "Joe", "Hello");
//   b.AddDeleted(5, -2);
//   b.Write();
//
// Write() puts one slot per Add in the order of the calls, the texts as
// 255-character blocks, and an info record made from the live slots unless
// `info` was set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/hudson/records.h"

struct FixtureSlot {
  MsgIdxRec idx;
  MsgHdrRec hdr;
  std::string text;
};

class BaseFixture {
 public:
  explicit BaseFixture(std::string dir);

  // A live message in the next slot; gives the slot.
  int Add(int board, int msgNum, const std::string& to, const std::string& from,
          const std::string& subject, const std::string& text = "");
  // A slot whose index entry has this (0 or negative) number.
  int AddDeleted(int board, int msgNum);
  // Any slot, as given; startBlock and numBlocks are set by Write().
  int AddSlot(const MsgIdxRec& idx, const MsgHdrRec& hdr, const std::string& text = "");

  // The files under the names DOS programs often give them: MSGINFO.BBS...
  BaseFixture& UpperCaseNames();

  void Write();

  // The path of a file of the base under the names chosen above.
  std::string PathOf(const std::string& name) const;

  std::string dir;  // with its trailing '/'
  std::vector<FixtureSlot> slots;
  std::optional<MsgInfoRec> info;
  bool upperCase = false;
};

// Raw files (empty when missing).
std::vector<unsigned char> ReadFileBytes(const std::string& path);
// A report's lines, each without its CR LF.
std::vector<std::string> ReportLines(const std::string& path);
// Whether whole begins with part: a file that may only grow kept its old bytes.
template <typename T>
bool StartsWith(const std::vector<T>& whole, const std::vector<T>& part) {
  return whole.size() >= part.size() && std::equal(part.begin(), part.end(), whole.begin());
}
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool PathExists(const std::string& path);
// The files of this process's open descriptors that lie in dir: a base or
// a file the run should have closed shows here.
std::vector<std::string> OpenDescriptorsUnder(const std::string& dir);
// The names in a directory, sorted.
std::vector<std::string> DirectoryNames(const std::string& dir);

// The base files of dir, found in any letter case; only whole records.
MsgInfoRec ReadInfoFile(const std::string& dir);
std::vector<MsgIdxRec> ReadIndexFile(const std::string& dir);
std::vector<MsgHdrRec> ReadHeaderFile(const std::string& dir);
std::vector<MsgToIdxRec> ReadToIdxFile(const std::string& dir);
std::vector<std::vector<unsigned char>> ReadRawRecords(const std::string& dir,
                                                       const std::string& name, int size);
std::vector<std::string> ReadTextBlocks(const std::string& dir);
// The text of a stored message: its blocks joined.
std::string ReadMessageBody(const std::string& dir, const MsgHdrRec& hdr);
// An export list's entries; empty when the file is missing.
std::vector<std::uint16_t> ReadExportList(const std::string& path);
void WriteExportList(const std::string& path, const std::vector<std::uint16_t>& entries);
