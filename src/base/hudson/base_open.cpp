#include "base/hudson/base.h"

#include <algorithm>
#include <array>
#include <memory>

#include "base/file_names.h"
#include "base/hudson/lock.h"
#include "base/hudson/names.h"
#include "base/hudson/store.h"
#include "platform/run_end.h"
#include "util/path.h"
#include "util/text.h"

namespace {

// The path of name in a listing of the base directory. The exact spelling
// settles two spellings; any other pair is left to the caller.
// spellingFrom decides the spelling of a file not there (HudsonFiles: the
// five's); a check that only asks after the files there passes none.
BasePathLookup LookUp(const std::vector<std::string>& listing, const std::string& dir,
                      const std::string& name, FileNames spellingFrom = HudsonFiles()) {
  BasePathLookup found;
  if (FindInListing(listing, dir, name, found.path, found.other, spellingFrom) ==
      NameLookup::Ambiguous) {
    if (LastPathPart(found.path) == name) return {found.path, ""};
    if (LastPathPart(found.other) == name) return {found.other, ""};
  }
  return found;
}

// Whether the listing holds the file that path names in it: one it does
// not hold is not there to be the same as another.
bool Listed(const std::vector<std::string>& listing, const std::string& path) {
  return std::find(listing.begin(), listing.end(), LastPathPart(path)) != listing.end();
}

// A path about to be compared with several files: its device and inode
// asked once, where the file layer tells them.
struct Target {
  const std::string& path;
  IdentityLook look = IdentityLook::NotTold;
  FileId id;
  explicit Target(const std::string& p) : path(p) { look = IdentityOf(path, id); }

  bool Is(const File& f) const {
    if (look == IdentityLook::NotTold || !f.identityKnown) return SameFile(f, path);
    return look == IdentityLook::Found && f.IsOpen() && FileId{f.device, f.inode} == id;
  }
  bool Is(const std::string& other) const {
    if (look == IdentityLook::NotFound) return false;
    FileId otherId;
    if (look == IdentityLook::NotTold) return SameFile(path, other);
    const IdentityLook there = IdentityOf(other, otherId);
    if (there == IdentityLook::NotTold) return SameFile(path, other);
    return there == IdentityLook::Found && otherId == id;
  }
};

// Whether target is the same file as the one found, in either spelling.
bool SameAsFound(const std::vector<std::string>& listing, const BasePathLookup& found,
                 const Target& target) {
  return (Listed(listing, found.path) && target.Is(found.path)) ||
         (found.Ambiguous() && Listed(listing, found.other) && target.Is(found.other));
}

bool SameAsFound(const std::vector<std::string>& listing, const BasePathLookup& found,
                 const File& f) {
  return (Listed(listing, found.path) && SameFile(f, found.path)) ||
         (found.Ambiguous() && Listed(listing, found.other) && SameFile(f, found.other));
}

std::string PathOrRefuse(const BasePathLookup& found) {
  if (found.Ambiguous()) {
    // Using either file would split one base into two sets of files that
    // the BBS and the mail processors would see differently.
    throw RunEnd(
        ExitRefused,
        "Unable to open MessageBase: both [" + found.path + "] and [" + found.other + "] exist",
        EndLook::Beep);
  }
  return found.path;
}

void OpenBaseFile(File& f, const std::string& path) {
  // Open or create in one step, never truncating: another program may
  // create the file between a look and a create.
  CheckIo(FileOpenOrCreate(f, path), path);
}

}  // namespace

BasePathLookup MessageBase::FilePath(const std::string& name) const {
  return LookUp(DirectoryListing(directory_), directory_, name);
}

bool MessageBase::NamesFileOfBase(const std::string& path) const {
  // In the base directory the name decides, in any letter case: a file
  // not there yet (an export list, the semaphore) would be made under it,
  // and the report would take its place. Only such a name needs the look
  // at its directory.
  const std::string last = LastPathPart(path);
  if ((IsOneOf(last, HudsonBaseFiles) || IsOneOf(last, HudsonSideFiles)) &&
      SameFile(DirectoryPart(path), directory_))
    return true;
  // Under another name only a link leads to one of them: the path is
  // looked at once and compared with what the opens of the five found.
  // The files a peer may make later are looked up in the listing of the
  // open: a check of what the run is about to write comes right after it,
  // and the report's open asks again (IsFileOfBase).
  const Target target(path);
  for (const File* f : state_.Files())
    if (target.Is(*f)) return true;
  for (const char* name : HudsonSideFiles) {
    if (SameAsFound(listing_, LookUp(listing_, directory_, name, {}), target)) return true;
  }
  return false;
}

bool MessageBase::IsFileOfBase(const File& f) const {
  for (const File* base : state_.Files())
    if (SameFile(f, *base)) return true;
  // The names the directory holds now: the open's listing while the
  // directory shows no change since, else a new one. Either way the files
  // found are looked at now, so a link renamed over one since is seen.
  std::vector<std::string> fresh;
  const std::vector<std::string>* listing = &listing_;
  if (!DirectoryUnchanged(directory_, stamp_)) {
    fresh = DirectoryListing(directory_);
    listing = &fresh;
  }
  for (const char* name : HudsonSideFiles) {
    if (SameAsFound(*listing, LookUp(*listing, directory_, name, {}), f)) return true;
  }
  return false;
}

int MessageBase::LastChangeSecond(std::int64_t& second) {
  second = 0;
  // The five files a store writes; the export list is written in the same
  // breath as the index, after the serial was taken.
  for (File* f :
       {&state_.infoFile, &state_.idxFile, &state_.hdrFile, &state_.toIdxFile, &state_.txtFile}) {
    if (!f->IsOpen()) continue;
    std::int64_t changed = 0;
    if (const int e = FileModifiedSecond(*f, changed)) return e;
    second = std::max(second, changed);
  }
  return DosOk;
}

MessageBase::MessageBase(const std::string& directory, BaseAccess access,
                         const std::vector<std::string>* listing, const DirStamp* stamp) {
  // DOS kept "C:" and "C:\" as they were; here any directory text names
  // a directory, so it always gets its separator. The whole text is kept:
  // the semaphore and the export lists must land beside the base files.
  directory_ = directory;
  if (!directory_.empty() && directory_.back() != '/') directory_ += '/';

  // One look at the directory finds all five names: the caller's, when it
  // has just taken one.
  if (listing != nullptr) {
    listing_ = *listing;
    if (stamp != nullptr) stamp_ = *stamp;
  } else {
    ListOwnDirectory();
  }
  constexpr std::size_t Five = HudsonBaseFileCount;
  std::array<std::string, Five> paths;
  std::array<bool, Five> there{};
  for (std::size_t i = 0; i < Five; ++i) {
    paths[i] = PathOrRefuse(LookUp(listing_, directory_, HudsonBaseFiles[i]));
    there[i] = Listed(listing_, paths[i]);
  }
  const std::array<File*, Five> files = state_.Files();
  if (access == BaseAccess::ReadOnly) {
    // Counting writes nothing: a read-only copy, a snapshot or a base the
    // user may not write is read as it is, and a missing file as empty.
    for (std::size_t i = 0; i < Five; ++i)
      CheckIo(there[i] ? FileOpenRead(*files[i], paths[i]) : FileOpenEmpty(*files[i], paths[i]),
              paths[i]);
    LoadInfoPadded();
    open_ = true;
    return;
  }

  // An info file cut inside its record is damage, not a new base: a zero
  // record written over it would give every message number out again. It
  // is refused before any missing file is made.
  if (there[0]) {
    OpenBaseFile(state_.infoFile, paths[0]);
    std::int64_t size = 0;
    CheckIo(FileSize(state_.infoFile, size), state_.infoFile.path);
    if (size > 0 && size < MsgInfoSize)
      throw RunEnd(ExitRefused,
                   "Unable to open MessageBase: [" + paths[0] + "] is cut short (" +
                       NumberToText(static_cast<std::int32_t>(size)) +
                       (size == 1 ? " byte" : " bytes") + " of its " + NumberToText(MsgInfoSize) +
                       "-byte record)",
                   EndLook::Beep);
  }
  bool created = false;
  for (std::size_t i = 0; i < Five; ++i) {
    if (files[i]->IsOpen()) continue;
    OpenBaseFile(*files[i], paths[i]);
    created = created || !there[i];
  }
  // The names of the files made here decide how later ones are spelled.
  if (created) ListOwnDirectory();

  std::int64_t size = 0;
  CheckIo(FileSize(state_.infoFile, size), state_.infoFile.path);
  if (size < MsgInfoSize) {
    state_.info = MsgInfoRec{};
    WriteInfo();
  } else {
    ReadInfo();
  }
  open_ = true;
}

void MessageBase::ListOwnDirectory() {
  // A directory that cannot be read lists nothing, which is what is asked.
  if (!ListDirectoryStamped(directory_, listing_, nullptr, stamp_)) {
    listing_.clear();
    stamp_ = DirStamp{};
  }
}

void MessageBase::LoadInfoPadded() {
  unsigned char buf[MsgInfoSize] = {};
  std::size_t got = 0;
  CheckIo(FileReadAt(state_.infoFile, 0, buf, sizeof buf, got), state_.infoFile.path);
  DecodeMsgInfo(buf, state_.info);
}

MessageBase::~MessageBase() {
  CloseQuietly();
}

void MessageBase::CloseQuietly() {
  if (!open_) return;
  open_ = false;
  // A message half written is taken back while other writers are still
  // kept out: the same way out as the end of a BaseLock's scope.
  GiveBackLock();
  // The files close themselves; their errors no longer matter here.
}

void MessageBase::Close() {
  if (!open_) return;
  CloseQuietly();
  // All five are closed before a failure is reported.
  int failure = 0;
  std::string failedPath;
  for (File* f : state_.Files()) {
    std::string path = f->path;
    int code = FileClose(*f);
    if (code != 0 && failure == 0) {
      failure = code;
      failedPath = path;
    }
  }
  CheckIo(failure, failedPath);
}

void ClearMsgHeader(MsgHdrRec& header) {
  header = MsgHdrRec{};
}

void MessageBase::ReadInfo() {
  unsigned char buf[MsgInfoSize];
  std::size_t got = 0;
  CheckIo(FileReadAt(state_.infoFile, 0, buf, sizeof buf, got), state_.infoFile.path);
  if (got != sizeof buf) CheckIo(RtDiskRead, state_.infoFile.path);
  DecodeMsgInfo(buf, state_.info);
}

void MessageBase::WriteInfo() {
  unsigned char buf[MsgInfoSize];
  EncodeMsgInfo(state_.info, buf);
  CheckIo(FileWriteAt(state_.infoFile, 0, buf, sizeof buf), state_.infoFile.path);
}

bool HoldsHudsonBase(const std::vector<std::string>& listing) {
  for (const std::string& entry : listing)
    if (IsOneOf(entry, HudsonBaseFiles)) return true;
  return false;
}
