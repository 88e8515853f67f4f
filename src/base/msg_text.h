// A composed message text and the FidoNet pieces of a posted message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct TextChunk {
  std::string text;  // at most 255
  std::unique_ptr<TextChunk> next;
};

// A message text owns its chunks and gives them back one at a time.
struct MessageText {
  std::unique_ptr<TextChunk> first;

  MessageText() = default;
  MessageText(MessageText&&) noexcept = default;
  MessageText& operator=(MessageText&& other) noexcept;
  ~MessageText();
};

struct NetAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
};

MessageText NewMessageText(const std::string& first);
void AppendMessageText(MessageText& t, std::string s);
void DisposeMessageText(MessageText& t);
int CountChunks(const MessageText& t);
// The chunks joined (for tests).
std::string MessageTextString(const MessageText& t);

std::string FormatNetAddress(const NetAddress& a);
// The address written zone:net/node.point; parts left out stay 0.
NetAddress ParseNetAddress(const std::string& s);
// The MSGID line with its number: the seconds since 1970 UTC of the clock.
void AddMsgIdLine(const NetAddress& origin, std::uint32_t number, MessageText& t);
// The unsigned 32-bit count of seconds since 1970 UTC; 0 when the clock
// lies outside the years a serial can carry (1970 to early 2106).
std::uint32_t MsgIdNumberNow();
// The serial for a post to a base last changed in lastChange (seconds
// since 1970 UTC): the clock's, once it has passed that second, so that no
// two posts to one base share a serial, whatever ended the one before. A
// stop during the wait ends the run (RunEnd) before anything is stored.
// A base whose times run more than two seconds ahead of this clock (a
// file server's clock) gets the second after its last change at once.
std::uint32_t MsgIdSerialAfter(std::int64_t lastChange);
// Whether the address written on the control file's line can leave the
// system: a zone other than 0, and no part written above 65535 (it would
// wrap to another node).
bool NetAddressUsable(const std::string& s);
void AddTearLine(MessageText& t, std::string s);

// The pieces of the lines above, exposed for their tests.
// false when the clock values are outside what a MSGID number can carry.
bool SecondsSince1970(int year, int month, int day, int hour, int minute, int second,
                      std::uint32_t& result);
std::string HexText8(std::uint32_t value);
std::int32_t DigitsValue(const std::string& digits);
