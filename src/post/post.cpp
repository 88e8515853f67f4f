#include "post/post.h"

#include "look/look.h"
#include "msgbase/base.h"
#include "msgbase/lock.h"
#include "msgbase/msg_text.h"
#include "msgbase/store.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "util/text.h"
#include "util/version.h"

namespace {

constexpr std::size_t ReportLineMax = 80;
constexpr std::size_t HeaderNameMax = 35;

[[noreturn]] void RefusePosting(const std::string& why) {
  throw RunEnd(ExitRefused, "Message not posted: " + why, EndLook::BeepStatus);
}

std::string RefusalText(StoreResult r, std::int32_t board, const std::string& why = "") {
  switch (r) {
    case StoreResult::SlotFilesDisagree:
    case StoreResult::TextPastEnd:
    case StoreResult::ListUnwritable:
    case StoreResult::ListInTwoSpellings:
      return why;
    case StoreResult::BaseFull:
      return "the message base has reached message number 32767";
    case StoreResult::TextFull:
      return "MsgTxt.Bbs has no block numbers left for the text";
    case StoreResult::SlotsFull:
      return "the message base has no slot numbers left";
    case StoreResult::InfoBehind:
      return "MsgInfo.Bbs lags behind MsgIdx.Bbs";
    case StoreResult::BadBoard:
    default:
      return "board " + NumberToText(board) + " is not a board from 1 to 200";
  }
}

// The report's lines, each ended by a lone CR as a message line is.
std::string ReadReportLines(const std::string& path) {
  TextFile report;
  bool isLink = false;
  if (int e = TextOpenReadNoLink(report, path, isLink)) {
    // A link slipped in after the report was written would post whatever
    // it names (a file only root may read, from a root cron job) to the
    // whole network.
    if (isLink) RefusePosting("[" + path + "] has become a symbolic link since it was written");
    ThrowRunTimeError(e, path);
  }
  std::string lines;
  bool eof = false;
  do {
    std::string line;
    CheckIo(TextReadLine(report, line, ReportLineMax), path);
    lines += line + "\r";
    CheckIo(TextAtEof(report, eof), path);
  } while (!eof);
  CheckIo(TextClose(report), path);
  return lines;
}

// Keeps the base locked, on every way out of the post once its message is
// stored, until the clock has passed the second of the MSGID serial:
// whoever posts next takes a later one, and a tosser's duplicate check
// keeps both messages. A message refused or taken back used no serial.
class SerialSecond {
 public:
  SerialSecond(const MessageBase& base, std::uint32_t serial) : base_(base), serial_(serial) {}
  ~SerialSecond() {
    if (base_.hasStored) WaitPastSecond(serial_);
  }
  SerialSecond(const SerialSecond&) = delete;
  SerialSecond& operator=(const SerialSecond&) = delete;

 private:
  const MessageBase& base_;
  std::uint32_t serial_;
};

}  // namespace

void CheckPostSettings(const ControlSettings& settings) {
  // A board the info record has no counter for would be stored nowhere.
  if (settings.postBoard < 1 || settings.postBoard > BoardCount)
    RefusePosting(RefusalText(StoreResult::BadBoard, settings.postBoard));
  // Zone 0 or a part that wrapped names a node the network cannot reach:
  // the echomail would go out from a wrong address.
  if (!NetAddressUsable(settings.systemAddress))
    throw RunEnd(ExitRefused,
                 "Invalid address [" + settings.systemAddress + "] found on Line [5] of [" +
                     settings.controlPath + "]",
                 EndLook::BeepStatus);
}

PostResult PostReport(const ControlSettings& settings, MessageBase& base) {
  CheckPostSettings(settings);

  MsgHdrRec header;
  ClearMsgHeader(header);
  const NetAddress origin = ParseNetAddress(settings.systemAddress);
  header.msgAttr = AttrEchoPending | AttrLocal;
  header.board = static_cast<std::uint8_t>(settings.postBoard);
  header.whoTo = settings.postTo.substr(0, HeaderNameMax);
  header.whoFrom = settings.postFrom.substr(0, HeaderNameMax);
  header.subject = ReportTitle(settings.kind, settings.topN);
  header.origZone = static_cast<std::uint8_t>(origin.zone & 0xFF);
  header.origNet = origin.net;
  header.origNode = origin.node;

  const std::string version(VersionText);
  // The whole report is read before the lock, so the base is held briefly.
  const std::string reportLines = ReadReportLines(settings.reportPath);

  BaseLock lock(base);
  if (!lock.Granted()) return {PostOutcome::BaseStayedLocked};
  StatusLine("Writing message from '" + settings.postFrom + "' to '" + settings.postTo +
             "' in board " + NumberToText(settings.postBoard) + "....");
  console::EndLine();

  // The serial is taken under the lock, so that the previous holder's
  // second is over (see SerialSecond).
  const std::uint32_t serial = MsgIdNumberNow();
  const SerialSecond keepLocked(base, serial);
  MessageText text = NewMessageText("");
  AppendMessageText(text, "\x01PID: MBTALLY v" + version + "\r");
  AddMsgIdLine(origin, serial, text);
  AppendMessageText(text, reportLines);
  AppendMessageText(text, "\r\r");
  AddTearLine(text, "MBTALLY v" + version);
  AppendMessageText(text, " * Origin: Message posted with MBTALLY v" + version + " (" +
                              FormatNetAddress(origin) + ")\r");
  std::string why;
  const StoreResult stored = StoreMessage(base, header, text, &why);
  DisposeMessageText(text);
  if (stored != StoreResult::Stored) RefusePosting(RefusalText(stored, settings.postBoard, why));
  return {PostOutcome::Posted, header.msgNum, header.board};
}

std::string StoredText(const StoredMessage& stored) {
  return "Message stored as number " + NumberToText(stored.msgNum) + " in board " +
         NumberToText(stored.board);
}
