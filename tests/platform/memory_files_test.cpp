// The file layer in memory answers as the POSIX one does, and keeps what
// reached its disk apart from what was only written.
#include "support/memory_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "support/base_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

std::vector<unsigned char> Bytes(const std::string& s) {
  return std::vector<unsigned char>(s.begin(), s.end());
}

// The same small tree on the real disk and in memory: root/d/f ("abc")
// and the empty directory root/e.
struct Twins {
  // The order of members matters: root's initializer calls dir.Path(), and members are initialized
  // in the order they are declared, so dir has to stand above root.
  TempDir dir;
  MemoryFiles memory;
  std::string root = dir.Path();

  Twins() {
    std::filesystem::create_directories(root + "/d");
    std::filesystem::create_directories(root + "/e");
    WriteFileBytes(root + "/d/f", Bytes("abc"));
    // Both arguments are root, so a path such as root/d/f names the same file in either layer and
    // a case can be asked of both unchanged. The copy comes last in the constructor, once the tree
    // is complete.
    memory.CopyFromDisk(root, root);
  }
};

// Opens path into the caller's File and puts the whole outcome in one text: the returned code, the
// errno kept in the File, and ", open" only if it is open afterwards. The lock cases drop the text
// and want only the open file.
std::string Opened(FileSystem& fs, File& f, const std::string& path, OpenMode mode) {
  const int code = fs.Open(f, path, mode);
  return "code " + std::to_string(code) + ", errno " + std::to_string(f.openError) +
         (f.IsOpen() ? ", open" : "");
}

// A case holds no expected text, because the POSIX layer's answer to the same question is the
// expectation. Messages that mention a path still compare equal, since both layers are asked with
// the same root.
struct Case {
  const char* name;
  // What the layer answers, as one text, for the tree under root.
  std::function<std::string(FileSystem& fs, const std::string& root)> ask;
};

// Every answer of the POSIX layer that the program meets: the error
// numbers of opens, deletes, reads, writes and cuts, the locks of two
// open files, the names and identities.
const Case Cases[] = {
    {"a missing file opened",
     [](FileSystem& fs, const std::string& r) {
       File f;
       return Opened(fs, f, r + "/d/none", OpenMode::Read);
     }},
    {"a file in a missing directory opened",
     [](FileSystem& fs, const std::string& r) {
       File f;
       return Opened(fs, f, r + "/none/f", OpenMode::Read);
     }},
    {"a file in a missing directory created",
     [](FileSystem& fs, const std::string& r) {
       File f;
       return Opened(fs, f, r + "/none/f", OpenMode::OpenOrCreate);
     }},
    {"a file taken for a directory",
     [](FileSystem& fs, const std::string& r) {
       File f;
       // Here f is a regular file used as a middle part of the path, which POSIX tells apart from
       // a missing directory (ENOTDIR against ENOENT).
       return Opened(fs, f, r + "/d/f/g", OpenMode::OpenOrCreate);
     }},
    {"a new file over an existing name",
     [](FileSystem& fs, const std::string& r) {
       File f;
       return Opened(fs, f, r + "/d/f", OpenMode::CreateNew);
     }},
    {"a new file made, then its size",
     [](FileSystem& fs, const std::string& r) {
       File f;
       // Starts at -1 so that a Size call that leaves it alone shows in the text and does not pass
       // for the 0 of an empty file.
       std::int64_t size = -1;
       std::string s = Opened(fs, f, r + "/d/new", OpenMode::CreateNew);
       // The call has its own statement: C++ does not fix the order in which the operands of + are
       // evaluated, so in one expression size could be turned into text before Size had filled it.
       const int code = fs.Size(f, size);
       return s + ", size " + std::to_string(code) + " " + std::to_string(size);
     }},
    {"a directory opened for reading",
     [](FileSystem& fs, const std::string& r) {
       File f;
       // open(2) lets a directory be opened for reading but refuses it for writing with EISDIR,
       // hence a separate case for each mode.
       return Opened(fs, f, r + "/e", OpenMode::Read);
     }},
    {"a directory opened for writing",
     [](FileSystem& fs, const std::string& r) {
       File f;
       return Opened(fs, f, r + "/e", OpenMode::OpenOrCreate);
     }},
    {"a missing file deleted",
     [](FileSystem& fs, const std::string& r) { return std::to_string(fs.Delete(r + "/d/x")); }},
    {"a file in a missing directory deleted",
     [](FileSystem& fs, const std::string& r) { return std::to_string(fs.Delete(r + "/x/y")); }},
    {"a directory deleted",
     [](FileSystem& fs, const std::string& r) { return std::to_string(fs.Delete(r + "/e")); }},
    {"a file deleted while open, then read",
     [](FileSystem& fs, const std::string& r) {
       File f;
       std::string s = Opened(fs, f, r + "/d/f", OpenMode::Read);
       // On POSIX a delete removes the name at once, while the data lives on as long as a
       // descriptor is open. So the read through f comes after the delete, and the second open
       // asks for the name again.
       s += ", delete " + std::to_string(fs.Delete(r + "/d/f"));
       char buf[8];
       std::size_t got = 0;
       s += ", read " + std::to_string(fs.ReadAt(f, 0, buf, sizeof buf, got));
       // The buffer has no terminating zero, so got gives the length; it starts at 0, which makes
       // the text empty if nothing was read.
       s += " " + std::string(buf, got);
       return s + ", again " + Opened(fs, f, r + "/d/f", OpenMode::Read);
     }},
    {"reads at the position, at an offset and past the end",
     [](FileSystem& fs, const std::string& r) {
       File f;
       std::string s = Opened(fs, f, r + "/d/f", OpenMode::Read);
       char buf[8];
       std::size_t got = 0;
       // The layer call is written as this lambda's argument, so it has finished, and buf and got
       // are filled, before the body reads them.
       const auto read = [&](int code) {
         s += ", " + std::to_string(code) + " " + std::string(buf, got);
       };
       // On "abc" the four reads give "ab", then "c" because the position is now 2, then "bc" from
       // offset 1, then nothing, as offset 9 lies past the end.
       read(fs.Read(f, buf, 2, got));
       read(fs.Read(f, buf, 8, got));
       read(fs.ReadAt(f, 1, buf, 8, got));
       read(fs.ReadAt(f, 9, buf, 8, got));
       return s;
     }},
    {"a write through a file opened for reading",
     [](FileSystem& fs, const std::string& r) {
       File f;
       std::string s = Opened(fs, f, r + "/d/f", OpenMode::Read);
       return s + ", " + std::to_string(fs.Write(f, "x", 1));
     }},
    {"writes past the end, a negative offset, a cut",
     [](FileSystem& fs, const std::string& r) {
       File f;
       std::string s = Opened(fs, f, r + "/d/f", OpenMode::OpenOrCreate);
       // A write at an offset leaves the position where it was.
       s += ", " + std::to_string(fs.WriteAt(f, 5, "yz", 2));
       s += ", " + std::to_string(fs.WriteAt(f, -1, "y", 1));
       // No earlier call moved the position from 0, so Q replaces the first byte: "abc" with "yz"
       // at offset 5 becomes "Qbc", two zero bytes, "yz".
       s += ", " + std::to_string(fs.Write(f, "Q", 1));
       char buf[16];
       std::size_t got = 0;
       fs.ReadAt(f, 0, buf, sizeof buf, got);
       // Bytes 3 and 4 are the gap that the write at offset 5 left; as underscores they make the
       // text "Qbc__yz", readable in a failure message. With fewer than 3 bytes read, replace
       // would throw std::out_of_range.
       s += ", " + std::string(buf, got).replace(3, 2, "__");
       s += ", cut " + std::to_string(fs.Truncate(f, 2));
       std::int64_t size = 0;
       s += " " + std::to_string(fs.Size(f, size));
       return s + " " + std::to_string(size) + ", sync " + std::to_string(fs.Sync(f));
     }},
    {"calls on a file not open",
     [](FileSystem& fs, const std::string&) {
       File f;
       std::int64_t size = 0;
       char b = 0;
       std::size_t got = 0;
       // f is never opened, so no call here depends on the effect of another, and the unspecified
       // order of evaluation within this one expression does not matter.
       return std::to_string(fs.Read(f, &b, 1, got)) + " " + std::to_string(fs.Write(f, "x", 1)) +
              " " + std::to_string(fs.Size(f, size)) + " " + std::to_string(fs.Sync(f)) + " " +
              std::to_string(fs.Close(f)) + " " + std::to_string(fs.ByteLock(f, 0, true)) + " " +
              std::to_string(fs.WholeFileLock(f, true));
     }},
    {"both halves of the lock on two open files",
     [](FileSystem& fs, const std::string& r) {
       // Both files are open in one process. Classic fcntl locks belong to the process and would
       // not clash here, so the case shows whether a lock belongs to the open file.
       File a, b;
       Opened(fs, a, r + "/d/f", OpenMode::OpenOrCreate);
       Opened(fs, b, r + "/d/f", OpenMode::OpenOrCreate);
       // Each call is a statement of its own because each lock taken or given back changes what
       // the next may answer. Here b asks for byte 407 while a holds it, for the free byte 408,
       // and for 407 again once a has let go.
       std::string s = std::to_string(fs.ByteLock(a, 407, true));
       s += " " + std::to_string(fs.ByteLock(b, 407, true));
       s += " " + std::to_string(fs.ByteLock(b, 408, true));
       s += " " + std::to_string(fs.WholeFileLock(a, true));
       s += " " + std::to_string(fs.WholeFileLock(b, true));
       s += " " + std::to_string(fs.ByteLock(a, 407, false));
       s += " " + std::to_string(fs.WholeFileLock(a, false));
       s += " " + std::to_string(fs.ByteLock(b, 407, true));
       s += " " + std::to_string(fs.WholeFileLock(b, true));
       // Closing a file gives back what it held.
       fs.Close(b);
       s += " " + std::to_string(fs.ByteLock(a, 407, true));
       return s + " " + std::to_string(fs.WholeFileLock(a, true));
     }},
    {"a lock goes with the File that held it",
     [](FileSystem& fs, const std::string& r) {
       File a;
       Opened(fs, a, r + "/d/f", OpenMode::OpenOrCreate);
       {
         // The inner block destroys b without a Close, so what a gets afterwards depends on the
         // File's end alone. a is declared outside it and stays open throughout.
         File b;
         Opened(fs, b, r + "/d/f", OpenMode::OpenOrCreate);
         fs.ByteLock(b, 407, true);
         fs.WholeFileLock(b, true);
       }
       return std::to_string(fs.ByteLock(a, 407, true)) + " " +
              std::to_string(fs.WholeFileLock(a, true));
     }},
    {"names that are one file",
     [](FileSystem& fs, const std::string& r) {
       File a, b;
       Opened(fs, a, r + "/d/f", OpenMode::Read);
       // This path is spelled differently but leads to the same file, so comparing a with b by the
       // text of their paths would give the wrong answer.
       Opened(fs, b, r + "/d/../d/f", OpenMode::Read);
       return std::to_string(fs.SameFile(r + "/d/f", r + "/d/./f")) +
              std::to_string(fs.SameFile(r + "/d", r + "/e")) +
              std::to_string(fs.SameFile(r + "/d/f", r + "/d/none")) +
              std::to_string(fs.SameFile(a, r + "/d/f")) + std::to_string(fs.SameFile(a, b)) +
              std::to_string(fs.SameFile(a, r + "/e")) + std::to_string(fs.IsSymbolicLink(r));
     }},
    {"directories listed and asked after",
     [](FileSystem& fs, const std::string& r) {
       std::vector<std::string> names;
       std::string why;
       std::string s = std::to_string(fs.ListDirectory(r, names, &why));
       // A directory is read in no particular order, so the names are sorted before the two
       // layers' texts are compared.
       std::sort(names.begin(), names.end());
       for (const std::string& n : names) s += " " + n;
       // why can stand in the same expression as the call that fills it: operator+ takes it by
       // reference and reads it only after its left operand, call included, has been evaluated.
       s += ", " + std::to_string(fs.ListDirectory(r + "/none", names, &why)) + " " + why;
       s += ", " + std::to_string(fs.ListDirectory(r + "/d/f", names, &why)) + " " + why;
       s += ", " + std::to_string(fs.DirAllowsCreating(r + "/e", &why));
       s += ", " + std::to_string(fs.DirAllowsCreating(r + "/none", &why)) + " " + why;
       return s + ", " + std::to_string(fs.DirAllowsCreating(r + "/d/f", &why)) + " " + why;
     }},
    {"an empty file of no name",
     [](FileSystem& fs, const std::string& r) {
       File f;
       std::string s = Opened(fs, f, r + "/d/none", OpenMode::Empty);
       std::int64_t size = -1;
       const int code = fs.Size(f, size);
       s += ", " + std::to_string(code) + " " + std::to_string(size);
       // Asks whether the path given to the open leads to this file afterwards.
       return s + ", " + std::to_string(fs.SameFile(f, r + "/d/none"));
     }},
};

TEST(MemoryFiles, AnswersAsThePosixLayerDoes) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    // Cases create, cut and delete files, so each gets a new tree. The memory copy is made in the
    // constructor, before the POSIX layer is asked, so changes to the real disk do not spoil the
    // second answer.
    Twins t;
    const std::string posix = c.ask(PosixFileSystem(), t.root);
    const std::string memory = c.ask(t.memory, t.root);
    EXPECT_EQ(memory, posix);
    // The Files are locals of the case and are gone by now, so an opening still counted here was
    // never closed.
    EXPECT_EQ(t.memory.OpenFiles(), 0u) << "a File's end closes what it opened";
  }
}

// What reaches the disk, case by case: what each step leaves on it, read
// after a reboot, with nothing or the file written back.
TEST(MemoryFiles, KeepsOnlyWhatWasSyncedThroughAPowerLoss) {
  struct Step {
    const char* name;
    std::function<void(MemoryFiles& m, File& f)> act;
    // Tells a deleted file from an empty one: Bytes is expected to be empty for both.
    bool exists;
    const char* durable;      // what the disk holds after the power loss
    const char* writtenBack;  // the same with the file written back whole
  };
  // Writes and cuts need a sync to survive the power loss, but the deletion does not: its step
  // never syncs and still expects the name to be gone after either kind of reboot.
  const Step steps[] = {
      {"a write without a sync", [](MemoryFiles& m, File& f) { m.Write(f, "xyz", 3); }, true, "abc",
       "abcxyz"},
      {"a write, then a sync",
       [](MemoryFiles& m, File& f) {
         m.Write(f, "xyz", 3);
         m.Sync(f);
       },
       true, "abcxyz", "abcxyz"},
      {"a sync, then a write at an offset",
       [](MemoryFiles& m, File& f) {
         m.Write(f, "xyz", 3);
         m.Sync(f);
         // This write comes after the sync, so the disk alone still has "abcxyz", and the Q
         // appears only when the file is written back.
         m.WriteAt(f, 0, "Q", 1);
       },
       true, "abcxyz", "Qbcxyz"},
      {"a cut without a sync", [](MemoryFiles& m, File& f) { m.Truncate(f, 1); }, true, "abc", "a"},
      {"the file deleted", [](MemoryFiles& m, File&) { m.Delete("/d/f"); }, false, "", ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    MemoryFiles m;
    // What PutFile stores counts as already on the disk: the first step expects "abc" back without
    // any sync.
    m.PutFile("/d/f", Bytes("abc"));
    File f;
    ASSERT_EQ(m.Open(f, "/d/f", OpenMode::OpenOrCreate), DosOk);
    std::size_t got = 0;
    char buf[3];
    // Moves the position to 3, the end of "abc", so that the steps' Write appends and gives
    // "abcxyz"; from position 0 it would give "xyz".
    ASSERT_EQ(m.Read(f, buf, 3, got), DosOk);
    s.act(m, f);
    m.PowerOff();
    // Reboot is called three times on the same powered-off machine, and each result is judged on
    // its own, so a reboot must leave the machine's state as it was.
    EXPECT_EQ(m.Reboot()->Exists("/d/f"), s.exists);
    EXPECT_EQ(m.Reboot()->Bytes("/d/f"), Bytes(s.durable));
    // The list names the files whose unsynced bytes are taken to have reached the disk after all.
    EXPECT_EQ(m.Reboot({"/d/f"})->Bytes("/d/f"), Bytes(s.writtenBack));
  }
}

TEST(MemoryFiles, ANewFileIsThereAfterAPowerLossEmptyUntilSynced) {
  MemoryFiles m;
  m.MakeDirectory("/d");
  File a, b;
  ASSERT_EQ(m.Open(a, "/d/a", OpenMode::CreateNew), DosOk);
  ASSERT_EQ(m.Open(b, "/d/b", OpenMode::CreateNew), DosOk);
  m.Write(a, "aa", 2);
  m.Write(b, "bb", 2);
  m.Sync(b);
  // Asked before the power goes: b was synced, so only a still has bytes that the disk lacks.
  EXPECT_EQ(m.DirtyFiles(), std::vector<std::string>{"/d/a"});
  m.PowerOff();
  const auto after = m.Reboot();
  EXPECT_TRUE(after->Exists("/d/a"));
  // Creating a name lasts without a sync, but its content does not: the two bytes written to a are
  // lost and the file is there with none.
  EXPECT_TRUE(after->Bytes("/d/a").empty());
  EXPECT_EQ(after->Bytes("/d/b"), Bytes("bb"));
  EXPECT_TRUE(after->DirtyFiles().empty());
}

TEST(MemoryFiles, APoweredOffMachineDoesNothing) {
  MemoryFiles m;
  m.PutFile("/d/f", Bytes("abc"));
  File f;
  ASSERT_EQ(m.Open(f, "/d/f", OpenMode::OpenOrCreate), DosOk);
  m.PowerOff();
  char buf[3];
  // Starts at 9 so that the 0 checked below can only come from Read itself.
  std::size_t got = 9;
  std::int64_t size = 0;
  std::vector<std::string> names;
  File g;
  EXPECT_EQ(m.Read(f, buf, 3, got), RtDiskRead);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(m.Write(f, "x", 1), RtDiskWrite);
  EXPECT_EQ(m.Sync(f), RtDiskWrite);
  EXPECT_EQ(m.Size(f, size), RtHardware);
  EXPECT_EQ(m.Truncate(f, 0), RtDiskWrite);
  EXPECT_EQ(m.Delete("/d/f"), RtHardware);
  EXPECT_EQ(m.Open(g, "/d/new", OpenMode::OpenOrCreate), RtHardware);
  // Only the refusal is checked here, not which code it carries.
  EXPECT_NE(m.ByteLock(f, 407, true), DosOk);
  EXPECT_FALSE(m.ListDirectory("/d", names, nullptr));
  EXPECT_FALSE(m.DirAllowsCreating("/d", nullptr));
  // Even a path compared with itself is not the same file, since a machine without power cannot
  // look it up.
  EXPECT_FALSE(m.SameFile("/d/f", "/d/f"));
  // Close still succeeds, so a File opened before the power loss can be let go of normally.
  EXPECT_EQ(m.Close(f), DosOk);
  EXPECT_EQ(m.Reboot()->Bytes("/d/f"), Bytes("abc"));
  EXPECT_FALSE(m.Reboot()->Exists("/d/new"));
}

TEST(MemoryFiles, AnotherProcessHoldsEitherHalfOfTheLock) {
  MemoryFiles m;
  m.PutFile("/b/MsgInfo.Bbs", Bytes("i"));
  File f;
  ASSERT_EQ(m.Open(f, "/b/MsgInfo.Bbs", OpenMode::OpenOrCreate), DosOk);
  EXPECT_EQ(m.HoldByteLock("/b/MsgInfo.Bbs", 407), DosOk);
  EXPECT_EQ(m.ByteLock(f, 407, true), DosLockViolation);
  // The whole-file lock is independent of the byte locks: f gets it while another process holds
  // byte 407.
  EXPECT_EQ(m.WholeFileLock(f, true), DosOk);
  // The clash works in both directions: now f holds the whole-file lock and the other process is
  // refused.
  EXPECT_EQ(m.HoldFileLock("/b/MsgInfo.Bbs"), DosLockViolation);
  EXPECT_EQ(m.HoldByteLock("/b/none", 407), DosFileNotFound);
  // Gives back the other process's locks, so byte 407 is free for f on the next line.
  m.ReleaseHeldLocks();
  EXPECT_EQ(m.ByteLock(f, 407, true), DosOk);
  EXPECT_TRUE(m.AnyLockOn("/b/MsgInfo.Bbs"));
  m.Close(f);
  EXPECT_FALSE(m.AnyLockOn("/b/MsgInfo.Bbs"));
}

// A report written over a longer one keeps no rest of it, as on disk:
// the text writer takes the size and position from the descriptor.
TEST(MemoryFiles, ATextWrittenOverALongerOneIsCutToItsEnd) {
  MemoryFiles m;
  m.PutFile("/r/REPORT.TXT", Bytes("an old report, longer than the new one"));
  // The text calls take no layer as an argument, so m is put under them through the test's
  // environment.
  TestFiles().UseLayer(m);
  TextFile t;
  ASSERT_EQ(TextCreate(t, "/r/REPORT.TXT"), DosOk);
  ASSERT_EQ(TextWriteLine(t, "new"), DosOk);
  ASSERT_EQ(TextClose(t), DosOk);
  TestFiles().UseLayer(PosixFileSystem());
  // The new text is 5 bytes with its CR LF, the old one 38, so without the cut 33 old bytes would
  // follow it.
  EXPECT_EQ(m.Bytes("/r/REPORT.TXT"), Bytes("new\r\n"));
}

TEST(MemoryFiles, CopiesATreeToTheDiskAsItHoldsIt) {
  TempDir dir;
  MemoryFiles m;
  m.PutFile("/bbs/base/MsgInfo.Bbs", Bytes("info"));
  m.MakeDirectory("/bbs/base/empty");
  m.PutFile("/bbs/other", Bytes("x"));
  // The copied directory itself becomes "copy": /bbs/base/MsgInfo.Bbs lands at copy/MsgInfo.Bbs,
  // and /bbs/other, its sibling, stays out. The empty directory has to be made on its own, as no
  // file's path would bring it along.
  m.CopyToDisk("/bbs/base", dir.File("copy"));
  EXPECT_EQ(ReadFileBytes(dir.File("copy/MsgInfo.Bbs")), Bytes("info"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("copy/empty")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("copy/other")));
}

}  // namespace
