// The statistic kinds: everything that differs between counting receivers,
// writers and subjects, in one table. The control reader, the scan, the
// tally and the report all look a kind up here, so a kind is added or
// renamed in one row and nothing falls back to another kind unnoticed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// What the run counts: the header's receiver, its writer or its subject.
enum class StatKind { To, From, Subject };

// The header field a kind counts, named apart from any base format: the
// base layer knows where each one lies in its records.
enum class MsgField { WhoTo, WhoFrom, Subject };

struct KindInfo {
  StatKind kind;
  std::string_view keyword;  // line 6 of the control file
  std::string_view word;     // the screen's "Creating WRITERS Top 10"
  std::string_view title;    // the posted report's subject, before the number
  std::string_view heading;  // the report's heading, before " found on"
  MsgField key;              // the field counted
};

inline constexpr std::array<KindInfo, 3> Kinds = {{
    {StatKind::To, "TO", "RECEIVERS", "Best Receivers Top ", "Best Message Receivers",
     MsgField::WhoTo},
    {StatKind::From, "FROM", "WRITERS", "Best Writers Top ", "Best Message Writers",
     MsgField::WhoFrom},
    {StatKind::Subject, "SUBJECT", "SUBJECT", "Best Subjects Top ", "Best Subjects",
     MsgField::Subject},
}};

// The kind's row; every kind has one (the table is in the enum's order,
// which a compile-time check below holds).
constexpr const KindInfo& KindInfoOf(StatKind kind) {
  return Kinds[static_cast<std::size_t>(kind)];
}

static_assert(KindInfoOf(StatKind::To).kind == StatKind::To &&
                  KindInfoOf(StatKind::From).kind == StatKind::From &&
                  KindInfoOf(StatKind::Subject).kind == StatKind::Subject,
              "Kinds is in the order of StatKind");

// The kind a control file's keyword names (exactly, as the reader has
// already folded its case), or nullptr.
[[nodiscard]] const KindInfo* KindOfKeyword(std::string_view keyword);

// "WRITERS", "RECEIVERS" or "SUBJECT".
inline std::string_view KindWord(StatKind kind) {
  return KindInfoOf(kind).word;
}
// The subject of the posted report: "Best Writers Top 10" and the like.
std::string ReportTitle(StatKind kind, std::int32_t topN);
