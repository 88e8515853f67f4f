#include "base/jam/jam_store.h"

#include <algorithm>

#include "base/jam/jam_export.h"
#include "base/jam/jam_lock.h"
#include "base/jam/jam_records.h"
#include "platform/clock.h"
#include "platform/run_end.h"
#include "util/calendar.h"
#include "util/path.h"

namespace {

constexpr JamStoreResult AreaDamaged = JamStoreResult::Damaged;

constexpr std::uint32_t AttributeOfPost = JamAttrLocal | JamAttrTypeEcho;
constexpr std::int64_t LargestOffset = 0xFFFFFFFF;

std::int64_t SizeOf(File& f) {
  std::int64_t size = 0;
  CheckIo(FileSize(f, size), f.path);
  return size;
}

void WriteAt(File& f, std::int64_t at, const std::string& bytes) {
  if (!bytes.empty()) CheckIo(FileWriteAt(f, at, bytes.data(), bytes.size()), f.path);
}

void WriteAt(File& f, std::int64_t at, const unsigned char* bytes, std::size_t n) {
  CheckIo(FileWriteAt(f, at, bytes, n), f.path);
}

void Sync(File& f) {
  CheckIo(FileSync(f), f.path);
}

std::string ReadAll(File& f, std::int64_t at, std::int64_t n) {
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), '\0');
  std::size_t got = 0;
  if (!bytes.empty()) CheckIo(FileReadAt(f, at, bytes.data(), bytes.size(), got), f.path);
  if (got != bytes.size()) CheckIo(RtDiskRead, f.path);
  return bytes;
}

std::string SizeText(std::int64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool StartsWith(const std::string& s, const std::string& head) {
  return s.compare(0, head.size(), head) == 0;
}

// Upper case when every extension found is: a tosser that wrote
// FIDO.JHR reads ECHOMAIL.JAM; everyone else the lower-case name.
bool ExtensionsUpper(const JamAreaFiles& files) {
  bool any = false;
  for (const JamAreaFile& f : files.files) {
    if (f.lookup != NameLookup::Found) continue;
    any = true;
    const std::string ext = f.path.substr(f.path.size() >= 3 ? f.path.size() - 3 : 0);
    for (char c : ext)
      if (c < 'A' || c > 'Z') return false;
  }
  return any;
}

// echomail.jam in dir in any letter case; when missing, the path to make
// it under, in the case of the area's extensions.
NameLookup FindEchomailList(const JamAreaFiles& files, const std::string& dir, std::string& path,
                            std::string& other) {
  const NameLookup found = FindFileCaseless(dir, JamEchomailLower, path, other, {});
  if (found == NameLookup::Missing)
    path = dir + (ExtensionsUpper(files) ? JamEchomailUpper : JamEchomailLower);
  return found;
}

std::string AmbiguousText(const JamAreaFile& f) {
  return "the area's file exists in two spellings, [" + f.path + "] and [" + f.other + "]";
}

// Opens an existing file of the area, or makes a missing one, for writing.
void OpenForWriting(File& f, const JamAreaFile& found) {
  CheckIo(FileOpenOrCreate(f, found.path), found.path);
}

// A list opened (made when missing) before anything is written: a message
// stored but listed nowhere would never leave the system.
JamStoreResult OpenList(File& f, const std::string& path, std::string* why) {
  if (int code = FileOpenOrCreate(f, path)) {
    if (why != nullptr) *why = path + " cannot be opened for writing (" + DosErrorText(code) + ")";
    return JamStoreResult::ListUnwritable;
  }
  return JamStoreResult::Stored;
}

// Appends line to the list, on a line of its own, and syncs it; gives the
// size the list had.
std::int64_t AppendLine(File& list, const std::string& line) {
  // Asked right before the write: a tosser that takes the list in may
  // have emptied it meanwhile.
  const std::int64_t size = SizeOf(list);
  const std::string tail = size > 0 ? ReadAll(list, size - 1, 1) : "";
  WriteAt(list, size, LineToAppend(tail, line));
  return size;
}

std::string Cut(const std::string& s, std::size_t most) {
  return s.substr(0, std::min(s.size(), most));
}

}  // namespace

std::uint32_t JamDateOf(const Date& date, const TimeOfDay& time) {
  const std::int64_t seconds = static_cast<std::int64_t>(DayNumber(date)) * 86400 +
                               time.hour * 3600 + time.minute * 60 + time.second;
  if (seconds < 0 || seconds > LargestOffset) return 0;
  return static_cast<std::uint32_t>(seconds);
}

JamMessage JamMessageOf(const OutgoingMessage& message, const MessageText& text) {
  JamMessage m;
  m.whoFrom = message.whoFrom;
  m.whoTo = message.whoTo;
  m.subject = message.subject;
  const std::string all = MessageTextString(text);
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\r', at);
    const bool ended = end != std::string::npos;
    if (!ended) end = all.size();
    const std::string line = all.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == '\x01') {
      static const std::string MsgIdHead = "\x01MSGID: ", PidHead = "\x01PID: ";
      if (StartsWith(line, MsgIdHead)) m.msgId = line.substr(MsgIdHead.size());
      if (StartsWith(line, PidHead)) m.pid = line.substr(PidHead.size());
      continue;
    }
    m.body += line;
    if (ended) m.body += '\r';
  }
  m.origin = m.msgId.substr(0, m.msgId.find(' '));
  return m;
}

JamPostTarget::~JamPostTarget() {
  GiveBackLock();
}

int JamPostTarget::Open(const std::string& area) {
  area_ = area;
  files_ = FindJamAreaFiles(area);
  if (!files_.Exists(JamFile::Header)) return DosFileNotFound;
  return FileOpenOrCreate(jhr_, files_[JamFile::Header].path);
}

LockOutcome JamPostTarget::TakeLock() {
  return LockJamArea(jhr_, locked_);
}

void JamPostTarget::GiveBackLock() {
  UndoPendingStore();
  UnlockJamArea(jhr_, locked_);
}

int JamPostTarget::Close() {
  GiveBackLock();
  int first = DosOk;
  for (File* f : {&jdx_, &jdt_, &jhr_}) {
    if (!f->IsOpen()) continue;
    const int code = FileClose(*f);
    if (first == DosOk) first = code;
  }
  return first;
}

int JamPostTarget::LastChangeSecond(std::int64_t& second) {
  second = 0;
  const JamAreaFiles files = FindJamAreaFiles(area_);
  for (JamFile part : {JamFile::Header, JamFile::Text, JamFile::Index}) {
    if (!files.Exists(part)) continue;
    File f;
    if (const int e = FileOpenRead(f, files[part].path)) return e;
    std::int64_t changed = 0;
    if (const int e = FileModifiedSecond(f, changed)) return e;
    second = std::max(second, changed);
  }
  return DosOk;
}

void JamPostTarget::UndoPendingStore() {
  JamPendingStore& p = pending_;
  if (!p.active) {
    FileClose(p.echomail);
    FileClose(p.echoToss);
    return;
  }
  p.active = false;
  // Without the lock another writer may have appended after the message;
  // cutting the files would take its parts too. What stays is what a
  // crash at the same point leaves, which readers and the next post cope
  // with.
  if (locked_) {
    // The index first, and on the disk before anything else is cut: a
    // power loss must not keep an index record whose header went.
    if (jdx_.IsOpen()) {
      FileTruncate(jdx_, p.jdxSize);
      FileSync(jdx_);
    }
    // Only what the entry's write may have added is cut: a list keeps
    // every entry it had.
    for (auto [list, size] :
         {std::pair{&p.echomail, p.echomailSize}, std::pair{&p.echoToss, p.echoTossSize}}) {
      std::int64_t now = 0;
      if (list->IsOpen() && size >= 0 && FileSize(*list, now) == DosOk && now > size) {
        FileTruncate(*list, size);
        FileSync(*list);
      }
    }
    if (!p.fixedHeader.empty()) FileWriteAt(jhr_, 0, p.fixedHeader.data(), p.fixedHeader.size());
    FileTruncate(jhr_, p.jhrSize);
    FileSync(jhr_);
    if (jdt_.IsOpen()) {
      FileTruncate(jdt_, p.jdtSize);
      FileSync(jdt_);
    }
  }
  FileClose(p.echomail);
  FileClose(p.echoToss);
}

JamStoreResult JamPostTarget::Store(const JamMessage& message, const JamExportLists& lists,
                                    std::string* why) {
  const auto refuse = [why](JamStoreResult r, const std::string& text) {
    if (why != nullptr) *why = text;
    return r;
  };
  UndoPendingStore();

  // Another writer may have made, grown or renamed files of the area since
  // it was opened.
  const std::string jhrPath = jhr_.path;
  files_ = FindJamAreaFiles(area_);
  if (const JamAreaFile* two = files_.Ambiguous()) return refuse(AreaDamaged, AmbiguousText(*two));
  const std::string jhrName = LastPathPart(jhrPath);

  // The fixed header is read again under the lock: BaseMsgNum and the
  // counts are what the last writer left.
  const std::int64_t jhrSize = SizeOf(jhr_);
  if (jhrSize < static_cast<std::int64_t>(JamFixedHeaderSize))
    return refuse(AreaDamaged, jhrName + " is " + SizeText(jhrSize) +
                                   ", shorter than its fixed header of 1024 bytes");
  const std::string fixedBytes = ReadAll(jhr_, 0, JamFixedHeaderSize);
  const auto* fixedData = reinterpret_cast<const unsigned char*>(fixedBytes.data());
  if (!HasJamSignature(fixedData))
    return refuse(AreaDamaged, jhrName + " does not begin with the JAM signature");
  JamFixedHeader fixed = DecodeJamFixedHeader(fixedData);

  // A missing text or index file is a new area's only while no message is
  // in it; later, the messages it held would be lost.
  const bool holdsMessages = jhrSize > static_cast<std::int64_t>(JamFixedHeaderSize);
  for (JamFile part : {JamFile::Text, JamFile::Index})
    if (!files_.Exists(part) && holdsMessages)
      return refuse(AreaDamaged, jhrName + " holds messages (" + SizeText(jhrSize) + ") but " +
                                     LastPathPart(files_[part].path) + " is missing");
  if (files_.Exists(JamFile::Index)) OpenForWriting(jdx_, files_[JamFile::Index]);
  if (files_.Exists(JamFile::Text)) OpenForWriting(jdt_, files_[JamFile::Text]);
  const std::int64_t jdxSize = jdx_.IsOpen() ? SizeOf(jdx_) : 0;
  const std::int64_t jdtSize = jdt_.IsOpen() ? SizeOf(jdt_) : 0;
  if (jdxSize % static_cast<std::int64_t>(JamIndexRecordSize) != 0)
    return refuse(AreaDamaged, LastPathPart(jdx_.path) + " is " + SizeText(jdxSize) +
                                   ", not a whole number of 8-byte index records");

  // What 32 bits can number and address.
  const std::int64_t records = jdxSize / static_cast<std::int64_t>(JamIndexRecordSize);
  const std::int64_t number = static_cast<std::int64_t>(fixed.baseMsgNum) + records;
  if (number > LargestOffset)
    return refuse(AreaDamaged, "the area has no message numbers left (" + std::to_string(records) +
                                   " index records from number " +
                                   std::to_string(fixed.baseMsgNum) + ")");

  JamMsgHeader header;
  std::string subfields;
  AppendJamSubfield(subfields, JamOAddress, Cut(message.origin, JamSubfieldMax));
  AppendJamSubfield(subfields, JamSenderName, Cut(message.whoFrom, JamSubfieldMax));
  const std::string whoTo = Cut(message.whoTo, JamSubfieldMax);
  AppendJamSubfield(subfields, JamReceiverName, whoTo);
  AppendJamSubfield(subfields, JamSubject, Cut(message.subject, JamSubfieldMax));
  const std::string msgId = Cut(message.msgId, JamSubfieldMax);
  AppendJamSubfield(subfields, JamMsgId, msgId);
  AppendJamSubfield(subfields, JamPid, Cut(message.pid, JamPidMax));
  const std::int64_t headerBytes = static_cast<std::int64_t>(JamMsgHeaderSize + subfields.size());
  if (jhrSize + headerBytes > LargestOffset)
    return refuse(AreaDamaged, jhrName + " has no room left below 4 GiB for another header");
  if (jdtSize + static_cast<std::int64_t>(message.body.size()) > LargestOffset)
    return refuse(AreaDamaged, LastPathPart(files_[JamFile::Text].path) +
                                   " has no room left below 4 GiB for the text");

  std::string listPath, other;
  const NameLookup listLookup = FindEchomailList(files_, lists.echomailDir, listPath, other);
  if (listLookup == NameLookup::Ambiguous)
    return refuse(JamStoreResult::ListInTwoSpellings, "the export list exists in two spellings, [" +
                                                          listPath + "] and [" + other + "]");
  if (JamStoreResult r = OpenList(pending_.echomail, listPath, why); r != JamStoreResult::Stored)
    return r;
  bool tossListed = true;
  if (!lists.echoToss.empty()) {
    if (JamStoreResult r = OpenList(pending_.echoToss, lists.echoToss, why);
        r != JamStoreResult::Stored) {
      // A refused post leaves the directory as it was: the list made a
      // moment ago goes again, unless a tosser has written to it since.
      std::int64_t size = 0;
      const bool empty = FileSize(pending_.echomail, size) == DosOk && size == 0;
      FileClose(pending_.echomail);
      if (listLookup == NameLookup::Missing && empty) FileDelete(listPath);
      return r;
    }
    const std::string log = ReadAll(pending_.echoToss, 0, SizeOf(pending_.echoToss));
    tossListed = EchoTossLists(log, lists.tag);
  }

  // A new area's missing parts: readers want all four.
  if (!jdt_.IsOpen()) OpenForWriting(jdt_, files_[JamFile::Text]);
  if (!jdx_.IsOpen()) OpenForWriting(jdx_, files_[JamFile::Index]);
  if (!files_.Exists(JamFile::LastRead)) {
    File jlr;
    OpenForWriting(jlr, files_[JamFile::LastRead]);
    const std::string path = jlr.path;
    CheckIo(FileClose(jlr), path);
  }

  // Until the last part is written, a failure takes the message back (see
  // UndoPendingStore): a run that ends with an error has then posted
  // nothing, and its report can simply be posted again.
  pending_.jhrSize = jhrSize;
  pending_.jdtSize = jdtSize;
  pending_.jdxSize = jdxSize;
  pending_.fixedHeader.assign(fixedData, fixedData + JamFixedHeaderSize);
  pending_.echomailSize = -1;
  pending_.echoTossSize = -1;
  pending_.active = true;

  const std::uint32_t now = JamDateOf(GetDate(), GetTime());
  header.subfieldLen = static_cast<std::uint32_t>(subfields.size());
  header.msgIdCrc = JamCrc(msgId);
  header.replyCrc = JamNoCrc;
  header.dateWritten = now;
  header.dateReceived = 0;
  header.dateProcessed = now;
  header.messageNumber = static_cast<std::uint32_t>(number);
  header.attribute = AttributeOfPost;
  header.txtOffset = static_cast<std::uint32_t>(jdtSize);
  header.txtLen = static_cast<std::uint32_t>(message.body.size());
  header.passwordCrc = JamNoCrc;
  std::string headerText(JamMsgHeaderSize, '\0');
  EncodeJamMsgHeader(header, reinterpret_cast<unsigned char*>(headerText.data()));
  headerText += subfields;
  unsigned char indexRecord[JamIndexRecordSize];
  EncodeJamIndexRecord(JamIndexRecord{JamCrc(whoTo), static_cast<std::uint32_t>(jhrSize)},
                       indexRecord);

  // Past what the index reaches, nobody reads them yet.
  WriteAt(jdt_, jdtSize, message.body);
  Sync(jdt_);
  WriteAt(jhr_, jhrSize, headerText);
  Sync(jhr_);
  // The message is visible from here on, and listed right after.
  WriteAt(jdx_, jdxSize, indexRecord, sizeof indexRecord);
  Sync(jdx_);
  JamStored stored;
  stored.number = static_cast<std::uint32_t>(number);
  pending_.echomailSize = AppendLine(
      pending_.echomail, EchomailEntry(AbsoluteAreaPath(area_, CurrentDirectory()), stored.number));
  Sync(pending_.echomail);
  stored.lists.push_back(pending_.echomail.path);
  if (!tossListed) {
    pending_.echoTossSize = AppendLine(pending_.echoToss, lists.tag + "\r\n");
    Sync(pending_.echoToss);
  }
  if (!lists.echoToss.empty()) stored.lists.push_back(pending_.echoToss.path);
  // Counted last: the counts are only a hint to readers, which walk the
  // index.
  ++fixed.activeMsgs;
  ++fixed.modCounter;
  unsigned char fixedOut[JamFixedHeaderSize];
  EncodeJamFixedHeader(fixed, fixedOut);
  WriteAt(jhr_, 0, fixedOut, sizeof fixedOut);
  Sync(jhr_);
  pending_.active = false;
  stored_ = stored;

  for (File* list : {&pending_.echomail, &pending_.echoToss}) {
    if (!list->IsOpen()) continue;
    const std::string path = list->path;
    CheckIo(FileClose(*list), path);
  }
  return JamStoreResult::Stored;
}

JamPostPreview PreviewJamPost(const std::string& area, const JamExportLists& lists) {
  JamPostPreview preview;
  const JamAreaFiles files = FindJamAreaFiles(area);
  std::string other;
  if (FindEchomailList(files, lists.echomailDir, preview.echomail, other) == NameLookup::Ambiguous)
    preview.echomail.clear();
  preview.echoToss = lists.echoToss;
  if (!files.Exists(JamFile::Header)) return preview;
  File jhr, jdx;
  std::int64_t jhrSize = 0, jdxSize = 0;
  if (FileOpenRead(jhr, files[JamFile::Header].path) != DosOk || FileSize(jhr, jhrSize) != DosOk ||
      jhrSize < static_cast<std::int64_t>(JamFixedHeaderSize))
    return preview;
  unsigned char fixed[JamFixedHeaderSize];
  std::size_t got = 0;
  if (FileReadAt(jhr, 0, fixed, sizeof fixed, got) != DosOk || got != sizeof fixed ||
      !HasJamSignature(fixed))
    return preview;
  // What the store would refuse as damage has no number to give.
  const bool holdsMessages = jhrSize > static_cast<std::int64_t>(JamFixedHeaderSize);
  if (holdsMessages && !(files.Exists(JamFile::Index) && files.Exists(JamFile::Text)))
    return preview;
  if (files.Ambiguous() != nullptr) return preview;
  if (files.Exists(JamFile::Index) &&
      (FileOpenRead(jdx, files[JamFile::Index].path) != DosOk || FileSize(jdx, jdxSize) != DosOk))
    return preview;
  if (jdxSize % static_cast<std::int64_t>(JamIndexRecordSize) != 0) return preview;
  const std::int64_t number = static_cast<std::int64_t>(DecodeJamFixedHeader(fixed).baseMsgNum) +
                              jdxSize / static_cast<std::int64_t>(JamIndexRecordSize);
  if (number <= LargestOffset) preview.number = number;
  return preview;
}
