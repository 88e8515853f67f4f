// A report path that names a file of the base, an export list, the
// semaphore or the control file would write the report over it (and with
// DELYES delete it): the run is refused before the report is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

// A three-board base with an export list and a control file over it, and
// what the base directory and the control file held before the run.
struct Scene {
  TempDir dir;
  std::string base = dir.File("msgbase") + "/";
  std::string control = dir.File("post.ctl");
  ControlLines lines;
  std::vector<std::string> names;
  std::vector<std::vector<unsigned char>> before;
  std::vector<unsigned char> controlBefore;

  explicit Scene(bool posting) {
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    WriteExportList(base + "ECHOMAIL.BBS", {0, 1});
    if (posting) {
      lines.postOption = "POSTYES";
      lines.deleteOption = "DELYES";
    }
    lines.basePath = dir.File("msgbase");
    lines.reportPath = dir.File("WRITERS.TXT");
  }

  // Writes the control file and notes what the run must leave as it is.
  void Ready() {
    WriteControlFile(control, lines);
    names = DirectoryNames(base);
    for (const std::string& n : names) before.push_back(ReadFileBytes(base + n));
    controlBefore = ReadFileBytes(control);
    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
  }

  void ExpectUnchanged() const {
    EXPECT_EQ(DirectoryNames(base), names) << "a file was made or deleted in the base directory";
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_TRUE(ReadFileBytes(base + names[i]) == before[i]) << names[i] << " changed";
    EXPECT_EQ(ReadFileBytes(control), controlBefore);
  }
};

struct ReportCase {
  const char* name;
  // Gives the report path; may make links in dir first.
  std::function<std::string(const TempDir& dir, const std::string& base)> report;
  const char* refusal;  // after "Unable to create [path]: "; nullptr: the run goes on
};

const std::vector<ReportCase> Cases = {
    {"MsgHdr.Bbs", [](const TempDir&, const std::string& b) { return b + "MsgHdr.Bbs"; },
     "it names a file of the message base"},
    {"MsgInfo.Bbs by another way",
     [](const TempDir& d, const std::string&) {
       return d.File("msgbase/../msgbase/./MsgInfo.Bbs");
     },
     "it names a file of the message base"},
    {"MsgIdx.Bbs in another letter case",
     [](const TempDir&, const std::string& b) { return b + "MSGIDX.BBS"; },
     "it names a file of the message base"},
    {"a symbolic link to MsgTxt.Bbs",
     [](const TempDir& d, const std::string& b) {
       symlink((b + "MsgTxt.Bbs").c_str(), d.File("link.txt").c_str());
       return d.File("link.txt");
     },
     "it names a file of the message base"},
    {"a hard link to MsgToIdx.Bbs",
     [](const TempDir& d, const std::string& b) {
       link((b + "MsgToIdx.Bbs").c_str(), d.File("hard.txt").c_str());
       return d.File("hard.txt");
     },
     "it names a file of the message base"},
    {"a hard link to MsgHdr.Bbs beside it",
     [](const TempDir&, const std::string& b) {
       link((b + "MsgHdr.Bbs").c_str(), (b + "headers.txt").c_str());
       return b + "headers.txt";
     },
     "it names a file of the message base"},
    {"ECHOMAIL.BBS", [](const TempDir&, const std::string& b) { return b + "ECHOMAIL.BBS"; },
     "it names a file of the message base"},
    {"NETMAIL.BBS, not there yet",
     [](const TempDir&, const std::string& b) { return b + "netmail.bbs"; },
     "it names a file of the message base"},
    {"the semaphore, not there yet",
     [](const TempDir&, const std::string& b) { return b + "MbUnLock.Now"; },
     "it names a file of the message base"},
    {"the control file", [](const TempDir& d, const std::string&) { return d.File("post.ctl"); },
     "it names the control file"},
    {"a symbolic link to the control file",
     [](const TempDir& d, const std::string&) {
       symlink(d.File("post.ctl").c_str(), d.File("ctl-link").c_str());
       return d.File("ctl-link");
     },
     "it names the control file"},
    {"another name in the base directory",
     [](const TempDir&, const std::string& b) { return b + "WRITERS.TXT"; }, nullptr},
    {"a base file's name in another directory",
     [](const TempDir& d, const std::string&) { return d.File("MsgHdr.Bbs"); }, nullptr},
};

TEST(ReportPath, NamingAFileOfTheBaseOrTheControlFileIsRefusedBeforeWriting) {
  for (const ReportCase& c : Cases) {
    SCOPED_TRACE(c.name);
    Scene scene(true);
    scene.lines.reportPath = c.report(scene.dir, scene.base);
    scene.Ready();
    const int code = RunProgramInProcess({scene.control});
    const std::string screen = WholeScreenText();

    if (c.refusal == nullptr) {
      EXPECT_EQ(code, 0) << screen;
      EXPECT_EQ(ReadIndexFile(scene.base).size(), 15u);
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_NE(screen.find("Unable to create [" + scene.lines.reportPath + "]: " + c.refusal),
              std::string::npos)
        << screen;
    scene.ExpectUnchanged();
  }
}

}  // namespace

namespace {

// The race of a link slipped in between the check of the name and the
// write, made certain: the swap happens at the very open of the report.
// The check on the opened file refuses it before anything is cut or written.
struct Swap {
  const char* name;
  std::function<void(const std::string& report, const std::string& base, const std::string& ctl)>
      swap;
  const char* refusal;
};

const std::vector<Swap> Swaps = {
    {"a symbolic link to MsgHdr.Bbs",
     [](const std::string& r, const std::string& b, const std::string&) {
       symlink((b + "MsgHdr.Bbs").c_str(), r.c_str());
     },
     "it is a symbolic link"},
    {"a hard link to MsgHdr.Bbs",
     [](const std::string& r, const std::string& b, const std::string&) {
       link((b + "MsgHdr.Bbs").c_str(), r.c_str());
     },
     "it names a file of the message base"},
    {"a hard link to ECHOMAIL.BBS",
     [](const std::string& r, const std::string& b, const std::string&) {
       link((b + "ECHOMAIL.BBS").c_str(), r.c_str());
     },
     "it names a file of the message base"},
    {"a hard link to the control file",
     [](const std::string& r, const std::string&, const std::string& ctl) {
       link(ctl.c_str(), r.c_str());
     },
     "it names the control file"},
};

TEST(ReportPath, ALinkSwappedInAtTheReportsOpenIsRefusedBeforeWriting) {
  for (const Swap& s : Swaps) {
    SCOPED_TRACE(s.name);
    Scene scene(true);
    const std::string& report = scene.lines.reportPath;
    // Last week's report: a plain file when the name is checked.
    WriteFileBytes(report, {'o', 'l', 'd'});
    scene.Ready();
    bool swapped = false;
    TestFiles().PlanActionAt(FileOp::Create, "WRITERS.TXT", [&] {
      std::remove(report.c_str());
      s.swap(report, scene.base, scene.control);
      swapped = true;
    });
    const int code = RunProgramInProcess({scene.control});
    const std::string screen = WholeScreenText();

    ASSERT_TRUE(swapped) << "the report was never opened";
    EXPECT_EQ(code, 1) << screen;
    EXPECT_NE(screen.find("Unable to create [" + report + "]: " + s.refusal), std::string::npos)
        << screen;
    scene.ExpectUnchanged();
    EXPECT_TRUE(PathExists(report)) << "the link is left for the sysop to see";
  }
}

// The open's listing of the base directory stands in for a new one only
// while the directory shows no change: an export list a peer makes there
// after the open, with the report made a link to it at the report's open,
// is still found, even when the directory had not changed for a while.
TEST(ReportPath, AnExportListMadeAfterTheOpenAndLinkedInAtTheReportsOpenIsRefused) {
  Scene scene(true);
  const std::string& report = scene.lines.reportPath;
  WriteFileBytes(report, {'o', 'l', 'd'});
  // Long enough for the directory's times to tell a later change apart.
  ::sleep(3);
  scene.Ready();
  const std::string netmail = scene.base + "NETMAIL.BBS";
  bool swapped = false;
  TestFiles().PlanActionAt(FileOp::Create, "WRITERS.TXT", [&] {
    WriteFileBytes(netmail, {'n', 'e', 't'});
    std::remove(report.c_str());
    ASSERT_EQ(link(netmail.c_str(), report.c_str()), 0);
    swapped = true;
  });
  const int code = RunProgramInProcess({scene.control});
  const std::string screen = WholeScreenText();

  ASSERT_TRUE(swapped) << "the report was never opened";
  EXPECT_EQ(code, 1) << screen;
  EXPECT_NE(screen.find("Unable to create [" + report + "]: it names a file of the message base"),
            std::string::npos)
      << screen;
  EXPECT_EQ(ReadFileBytes(netmail), (std::vector<unsigned char>{'n', 'e', 't'}));
  for (std::size_t i = 0; i < scene.names.size(); ++i)
    EXPECT_TRUE(ReadFileBytes(scene.base + scene.names[i]) == scene.before[i]) << scene.names[i];
}

}  // namespace

namespace {

// The CSV and the page are opened as the report is: a link swapped in at
// their open is refused before they are written, and may not lead them
// onto the report either.
TEST(ReportPath, ALinkSwappedInAtTheOpenOfTheCsvOrThePageIsRefusedBeforeWriting) {
  std::vector<Swap> swaps = Swaps;
  swaps.push_back({"a hard link to the report",
                   [](const std::string& r, const std::string& b, const std::string&) {
                     link((b + "../WRITERS.TXT").c_str(), r.c_str());
                   },
                   "it names the report"});
  for (const char* option : {"--csv", "--html"}) {
    for (const Swap& s : swaps) {
      SCOPED_TRACE(std::string(option) + ", " + s.name);
      Scene scene(false);
      const std::string side = scene.dir.File("ranking.out");
      WriteFileBytes(side, {'o', 'l', 'd'});
      scene.Ready();
      bool swapped = false;
      TestFiles().PlanActionAt(FileOp::Create, "ranking.out", [&] {
        std::remove(side.c_str());
        s.swap(side, scene.base, scene.control);
        swapped = true;
      });
      const int code = RunProgramInProcess({option, side, scene.control});
      const std::string screen = WholeScreenText();

      ASSERT_TRUE(swapped) << "the file was never opened";
      EXPECT_EQ(code, 1) << screen;
      EXPECT_NE(screen.find("Unable to create [" + side + "]: " + s.refusal), std::string::npos)
          << screen;
      scene.ExpectUnchanged();
      const std::vector<unsigned char> report = ReadFileBytes(scene.lines.reportPath);
      ASSERT_GE(report.size(), 4u);
      EXPECT_EQ(std::string(report.begin(), report.begin() + 4), "\xC4\xC4\xC4\xC4")
          << "the report is still the report";
    }
  }
}

// A link or a rename slipped in after the report was written, before it is
// read back for posting, would post whatever it names to the whole network
// (a forged text with someone else's kludges and origin, or a file only
// root may read). The post reads the report from the descriptor that wrote
// it: the message is the report, and the swapped-in file is left alone.
// The swap comes at the first call on the report's name after its write,
// an open (reading it by its name again) or a read.
TEST(ReportPath, WhatIsSwappedInBeforeTheReadBackIsNeverPosted) {
  struct Planted {
    const char* name;
    void (*swap)(const std::string& report, const std::string& other);
  };
  const Planted swaps[] = {
      {"a link to a secret",
       [](const std::string& report, const std::string& other) {
         std::remove(report.c_str());
         ASSERT_EQ(symlink(other.c_str(), report.c_str()), 0);
       }},
      {"a forged report renamed over it",
       [](const std::string& report, const std::string& other) {
         ASSERT_EQ(std::rename(other.c_str(), report.c_str()), 0);
       }},
  };
  for (const Planted& w : swaps) {
    SCOPED_TRACE(w.name);
    Scene scene(true);
    scene.lines.deleteOption = "DELNO";
    const std::string& report = scene.lines.reportPath;
    const std::string forged = scene.dir.File("forged");
    const std::string text = "\x01MSGID: 9:9/9 DEADBEEF\r\n * Origin: someone else (9:9/9)\r\n";
    WriteFileBytes(forged, std::vector<unsigned char>(text.begin(), text.end()));
    scene.Ready();
    bool swapped = false;
    const auto swapOnce = [&] {
      if (swapped) return;
      swapped = true;
      w.swap(report, forged);
    };
    TestFiles().PlanActionAt(FileOp::Open, "WRITERS.TXT", swapOnce);
    TestFiles().PlanActionAt(FileOp::Read, "WRITERS.TXT", swapOnce);
    const int code = RunProgramInProcess({scene.control});
    const std::string screen = WholeScreenText();

    ASSERT_TRUE(swapped) << "the report was never read back";
    EXPECT_EQ(code, 0) << screen;
    const std::vector<MsgHdrRec> headers = ReadHeaderFile(scene.base);
    ASSERT_FALSE(headers.empty());
    const std::string body = ReadMessageBody(scene.base, headers.back());
    EXPECT_NE(body.find(" Best Message Writers found on "), std::string::npos) << body;
    EXPECT_EQ(body.find("DEADBEEF"), std::string::npos) << "the forged text was posted";
    EXPECT_EQ(body.find("someone else"), std::string::npos) << "the forged text was posted";
    EXPECT_EQ(body.find("secret"), std::string::npos);
  }
}

}  // namespace
