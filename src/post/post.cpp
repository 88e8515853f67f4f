#include "post/post.h"

#include "control/control.h"
#include "driver/console_ops.h"
#include "driver/end_run.h"
#include "driver/run.h"
#include "msgbase/base.h"
#include "msgbase/lock.h"
#include "msgbase/msg_text.h"
#include "msgbase/store.h"
#include "platform/console.h"
#include "platform/run_error.h"
#include "platform/text_file.h"
#include "util/text.h"

namespace {

constexpr std::size_t ReportLineMax = 80;
constexpr std::size_t HeaderNameMax = 35;

[[noreturn]] void RefusePosting(const std::string& why) {
  ErrorBeep();
  StatusLine("Message not posted: " + why);
  EndRun(0);
}

std::string RefusalText(StoreResult r) {
  switch (r) {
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
      return "board " + NumberToText(ControlSettings.PostBoard) + " is not a board from 1 to 200";
  }
}

void AppendReportLines(MessageText& text) {
  const std::string& path = ControlSettings.ReportPath;
  TextFileRec report;
  CheckIo(TextOpenRead(report, path), path);
  bool eof = false;
  do {
    std::string line;
    CheckIo(TextReadLine(report, line, ReportLineMax), path);
    AppendMessageText(text, line + "\r");
    CheckIo(TextAtEof(report, eof), path);
  } while (!eof);
  CheckIo(TextClose(report), path);
}

}  // namespace

void PostReport() {
  ControlSettingsRec& cs = ControlSettings;
  OpenMessageBase(cs.BasePath);
  // A board the info record has no counter for would be stored nowhere.
  if (cs.PostBoard < 1 || cs.PostBoard > BoardCount)
    RefusePosting(RefusalText(StoreResult::BadBoard));

  MsgHdrRec header;
  ClearMsgHeader(header);
  NetAddress origin;
  ParseNetAddress(cs.SystemAddress, origin);
  header.msgAttr = AttrEchoPending | AttrLocal;
  header.board = cs.PostBoard;
  header.whoTo = cs.PostTo.substr(0, HeaderNameMax);
  header.whoFrom = cs.PostFrom.substr(0, HeaderNameMax);
  header.subject = cs.ReportTitle;
  header.origZone = static_cast<std::uint8_t>(origin.zone & 0xFF);
  header.origNet = origin.net;
  header.origNode = origin.node;

  MessageText text = NewMessageText("");
  AppendMessageText(text, "\x01PID: MBTALLY v" + VersionText + "\r");
  AddMsgIdLine(origin, text);
  // The whole report is read before the lock, so the base is held briefly.
  AppendReportLines(text);

  if (!LockMessageBase()) {
    ShowBanner(VersionText);
    ConEndLine();
    ErrorBeep();
    StatusLine("Unable to lock message base in " + UpperCase(cs.BasePath));
    EndRun(0);
  }
  StatusLine("Writing message from '" + cs.PostFrom + "' to '" + cs.PostTo + "' in board " +
             NumberToText(cs.PostBoard) + "....");
  ConEndLine();

  AppendMessageText(text, "\r\r");
  AddTearLine(text, "MBTALLY v" + VersionText);
  AppendMessageText(text, " * Origin: Message posted with MBTALLY v" + VersionText + " (" +
                              cs.SystemAddress + ")\r");
  StoreResult stored = StoreMessage(header, text);
  DisposeMessageText(text);
  if (stored != StoreResult::Stored) RefusePosting(RefusalText(stored));
  CloseMessageBase();
}
