// A composed message text and the FidoNet pieces of a posted message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct TextChunk {
  std::string text;  // at most 255
  std::unique_ptr<TextChunk> next;
};

struct MessageText {
  std::unique_ptr<TextChunk> first;
};

struct NetAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
};

extern std::uint32_t MsgIdCounter;

MessageText NewMessageText(const std::string& first);
void AppendMessageText(MessageText& t, std::string s);
void DisposeMessageText(MessageText& t);
int CountChunks(const MessageText& t);
std::string MessageTextString(const MessageText& t);  // the chunks joined

std::string FormatNetAddress(const NetAddress& a);
void ParseNetAddress(std::string& s, NetAddress& a);
void AddMsgIdLine(const NetAddress& origin, MessageText& t);
void AddTearLine(MessageText& t, std::string s);

// false when the clock values are outside what a MSGID number can carry.
bool SecondsSince1970(int year, int month, int day, int hour, int minute, int second,
                      std::uint32_t& result);
int DaysInMonth(int month, int year);
int DaysInYear(int year);
std::string HexText8(std::uint32_t value);
std::int32_t DigitsValue(const std::string& digits);
void NextMsgIdNumber();

void ResetMsgTextState();
