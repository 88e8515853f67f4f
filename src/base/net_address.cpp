/*
 * Turns a network address into text and back, and checks written text for use. The parser gathers
 * digits into a group and stores it once a separator or the end shows which part it was. The check
 * measures the same groups before they are cut to 16 bits, then parses for the zone.
 */
#include "base/msg_text.h"

#include <algorithm>

#include "util/text.h"

std::string FormatNetAddress(const NetAddress& a) {
  std::string s =
      NonNegativeToText(a.zone) + ":" + NonNegativeToText(a.net) + "/" + NonNegativeToText(a.node);
  if (a.point != 0) s += "." + NonNegativeToText(a.point);
  return s;
}

// Above INT32_MAX the result is 0, as for empty text; testing after each digit keeps the sum from
// overflowing.
std::int32_t DigitsValue(const std::string& digits) {
  if (digits.empty()) return 0;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(value);
}

namespace {

enum class Part { Net, Node, Point };

// Keeps the low 16 bits: 65537 becomes 1.
std::uint16_t Low16(const std::string& group) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(DigitsValue(group)) & 0xFFFF);
}

}  // namespace

NetAddress ParseNetAddress(const std::string& s) {
  NetAddress a;
  if (!s.empty()) {
    std::string group;
    Part pending = Part::Node;
    for (char c : s) {
      if (c >= '0' && c <= '9') {
        group += c;
      } else if (c == ':') {
        if (!group.empty()) a.zone = Low16(group);
        group.clear();
        pending = Part::Net;
        a.point = 0;
      } else if (c == '/') {
        if (!group.empty()) a.net = Low16(group);
        group.clear();
        pending = Part::Node;
        a.point = 0;
      } else if (c == '.') {
        if (!group.empty()) {
          a.node = Low16(group);
          a.point = 0;
        }
        group.clear();
        pending = Part::Point;
      }
    }
    // No separator follows the last group, so the one before it decides: in 2:5020/1042.7 the dot
    // makes 7 the point.
    switch (pending) {
      case Part::Net:
        a.net = Low16(group);
        a.point = 0;
        break;
      case Part::Node:
        a.node = Low16(group);
        a.point = 0;
        break;
      case Part::Point:
        a.point = Low16(group);
        break;
    }
  }
  return a;
}

bool NetAddressUsable(const std::string& s) {
  // The groups of digits as the parser takes them, each to some part.
  std::int64_t group = -1;
  // The added colon closes the last group.
  for (char c : s + ":") {
    if (c >= '0' && c <= '9') {
      // The cap stays above 65535, so long digit runs still fail without overflowing.
      group = std::min<std::int64_t>((group < 0 ? 0 : group) * 10 + (c - '0'), 1 << 20);
    } else if (c == ':' || c == '/' || c == '.') {
      if (group > 65535) return false;
      group = -1;
    }
  }
  return ParseNetAddress(s).zone != 0;
}
