// The lists a JAM post leaves for the tossers: the line of echomail.jam
// that names the area and the message, and the area's tag in an echo toss
// log. Pure texts, no file touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// echomail.jam as the area's extensions are written: upper case when
// every one found is, else lower (the spelling the tossers on Linux read).
inline constexpr const char* JamEchomailLower = "echomail.jam";
inline constexpr const char* JamEchomailUpper = "ECHOMAIL.JAM";

// path made absolute against cwd (which ends in '/'), with "." parts and
// doubled separators dropped and each ".." taking away the part before
// it, by the text alone: a symbolic link on the way stays as written, so
// the tosser opens the area by the name the sysop gave it.
std::string AbsoluteAreaPath(const std::string& path, const std::string& cwd);

// One line of echomail.jam: the area's path without extension, a blank,
// the message number, CR LF.
std::string EchomailEntry(const std::string& areaPath, std::uint32_t number);

// Whether the echo toss log's text lists tag as one of its lines (letter
// case and blanks around it aside; CR LF, LF or CR end a line).
bool EchoTossLists(std::string_view log, std::string_view tag);

// What to append to a list whose text ends in tail (its last byte, or
// nothing when it is empty) so that line stands on a line of its own.
std::string LineToAppend(std::string_view existing, const std::string& line);
