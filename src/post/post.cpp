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
std::string ReadReportLines(TextFile& report, const std::string& path) {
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
  TextFile report;
  bool isLink = false;
  if (int e = TextOpenReadNoLink(report, settings.reportPath, isLink)) {
    // A link slipped in after the report was written would post whatever
    // it names (a file only root may read, from a root cron job) to the
    // whole network.
    if (isLink)
      RefusePosting("[" + settings.reportPath +
                    "] has become a symbolic link since it was written");
    ThrowRunTimeError(e, settings.reportPath);
  }
  return PostReport(settings, base, area, words, report);
}

PostResult PostReport(const ControlSettings& settings, BaseInterface& base, const Area& area,
                      const AreaWords& words, TextFile& report) {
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
  const std::string reportLines = ReadReportLines(report, settings.reportPath);

  const BaseLock lock(base);
  if (lock.Outcome() == LockOutcome::Busy) return {PostOutcome::BaseStayedLocked};
  StatusLine("Writing message from '" + settings.postFrom + "' to '" + settings.postTo + "' in " +
             words.word + " " + area.label + "....");
  console::EndLine();

  // Under the lock, past the second of the base's last change: whoever
  // posted before, and however that run ended, used an earlier second.
  std::int64_t lastChange = 0;
  CheckIo(base.LastChangeSecond(lastChange), settings.basePath);
  const std::uint32_t serial = MsgIdSerialAfter(lastChange);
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
