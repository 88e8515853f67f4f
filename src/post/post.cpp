#include "post/post.h"

#include <optional>
#include <string>

#include "base/base_interface.h"
#include "base/msg_text.h"
#include "look/look.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "util/text.h"
#include "util/version.h"

namespace {

constexpr std::size_t ReportLineMax = 80;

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
  SerialSecond(const BaseInterface& base, std::uint32_t serial) : base_(base), serial_(serial) {}
  ~SerialSecond() {
    if (base_.Stored()) WaitPastSecond(serial_);
  }
  SerialSecond(const SerialSecond&) = delete;
  SerialSecond& operator=(const SerialSecond&) = delete;

 private:
  const BaseInterface& base_;
  std::uint32_t serial_;
};

}  // namespace

void CheckPostAddress(const ControlSettings& settings) {
  // Zone 0 or a part that wrapped names a node the network cannot reach:
  // the echomail would go out from a wrong address.
  if (!NetAddressUsable(settings.systemAddress))
    throw RunEnd(ExitRefused,
                 "Invalid address [" + settings.systemAddress + "] found on Line [5] of [" +
                     settings.controlPath + "]",
                 EndLook::BeepStatus);
}

PostResult PostReport(const ControlSettings& settings, BaseInterface& base, const Area& area,
                      const AreaWords& words) {
  CheckPostAddress(settings);

  const NetAddress origin = ParseNetAddress(settings.systemAddress);
  OutgoingMessage message;
  message.area = area;
  message.whoTo = settings.postTo;
  message.whoFrom = settings.postFrom;
  message.subject = ReportTitle(settings.kind, settings.topN);
  message.origZone = static_cast<std::uint16_t>(origin.zone);
  message.origNet = origin.net;
  message.origNode = origin.node;

  const std::string version(VersionText);
  // The whole report is read before the lock, so the base is held briefly.
  const std::string reportLines = ReadReportLines(settings.reportPath);

  const BaseLock lock(base);
  if (lock.Outcome() == LockOutcome::Busy) return {PostOutcome::BaseStayedLocked};
  StatusLine("Writing message from '" + settings.postFrom + "' to '" + settings.postTo + "' in " +
             words.word + " " + area.label + "....");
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
  const StoreResult result = base.Store(message, text);
  DisposeMessageText(text);
  if (!result.stored) RefusePosting(result.refusal);
  return {PostOutcome::Posted};
}

std::string StoredText(const StoredMessage& stored) {
  return "Message stored as number " + std::to_string(stored.msgNum) + " in " + stored.word + " " +
         stored.label;
}
