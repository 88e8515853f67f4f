#include "base/jam/jam_base.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <span>

#include "base/jam/jam_area_files.h"
#include "base/jam/jam_areas.h"
#include "base/jam/jam_export.h"
#include "base/jam/jam_read.h"
#include "base/jam/jam_records.h"
#include "platform/run_end.h"
#include "util/path.h"
#include "util/text.h"

namespace {

// The keys the tally makes room for before a read (see ReadListedKeys).
constexpr std::int64_t ReservedKeys = 16384;

std::uint16_t SubfieldOf(MsgField field) {
  switch (field) {
    case MsgField::WhoFrom:
      return JamSenderName;
    case MsgField::WhoTo:
      return JamReceiverName;
    case MsgField::Subject:
      break;
  }
  return JamSubject;
}

// Hands the keys of one area on as the scan takes them: at the area's
// place, in index order.
class AreaKeys : public JamKeySink {
 public:
  AreaKeys(KeyReceiver& to, std::uint32_t place) : to_(to), place_(place) {}
  void Take(std::span<const JamKey> keys) override {
    batch_.clear();
    for (const JamKey& k : keys)
      batch_.push_back(KeyAt{reinterpret_cast<const unsigned char*>(k.key.data()),
                             static_cast<std::uint32_t>(k.key.size()), place_,
                             static_cast<std::uint64_t>(k.index)});
    // The views lie in the read's window, which has room past its end.
    to_.Take(batch_.data(), batch_.size(), KeyReadAhead);
  }

 private:
  KeyReceiver& to_;
  std::uint32_t place_;
  std::vector<KeyAt> batch_;
};

std::string PathOrRefuse(const JamAreaFile& f) {
  if (f.lookup == NameLookup::Ambiguous)
    throw RunEnd(ExitRefused,
                 "Unable to open MessageBase: both [" + f.path + "] and [" + f.other + "] exist",
                 EndLook::Beep);
  return f.path;
}

}  // namespace

JamBase::JamBase(const AreaTable& areas, BaseAccess access, const std::string& directory,
                 const PostTarget& post)
    : directory_(directory), echoToss_(post.echoToss) {
  if (!directory_.empty() && directory_.back() != '/') directory_ += '/';
  areas_.reserve(areas.areas.size());
  JamAreaFinder finder;
  for (const Area& area : areas.areas) {
    OpenArea& open = areas_.emplace_back();
    open.location = area.location;
    const JamAreaFiles files = finder.Find(area.location);
    for (const JamAreaFile& f : files.files) open.paths.push_back(PathOrRefuse(f));
    const std::string& header = files[JamFile::Header].path;
    CheckIo(FileOpenRead(open.header, header), header);
    const JamAreaFile& index = files[JamFile::Index];
    CheckIo(index.lookup == NameLookup::Found ? FileOpenRead(open.index, index.path)
                                              : FileOpenEmpty(open.index, index.path),
            index.path);
  }
  // Only a posting run writes, and only to the area it posts into.
  if (access == BaseAccess::ReadWrite && post.area != nullptr) {
    postArea_ = *post.area;
    post_ = std::make_unique<JamPostTarget>();
    const int opened = post_->Open(post.area->location);
    CheckIo(opened, post_->HeaderFile().path.empty() ? post.area->location + ".jhr"
                                                     : post_->HeaderFile().path);
  }
}

std::vector<std::string> JamBase::PostingPaths() const {
  std::vector<std::string> own;
  if (post_) {
    for (const JamAreaFile& f : post_->Files().files) own.push_back(f.path);
    own.push_back(directory_ + JamEchomailLower);
    if (!echoToss_.empty()) own.push_back(echoToss_);
  }
  return own;
}

bool JamBase::NamesFileOfBase(const std::string& path) const {
  const std::string name = LowerCase(LastPathPart(path));
  const std::string dir = DirectoryPart(path);
  // The path itself, opened once: compared with the open files of every
  // area by what its open found, and with their other files by one look
  // at each. One that cannot be opened is looked at for each file.
  File opened;
  const bool open = FileOpenRead(opened, path) == 0 && opened.identityKnown;
  // Whether a directory of the base is path's, asked once for each.
  std::map<std::string, bool> sameDir;
  for (const OpenArea& area : areas_) {
    for (const std::string& own : area.paths) {
      // A file not made yet is the area's by its name, in any letter case
      // of the extension; one that exists, under any link.
      if (name == LowerCase(LastPathPart(own))) {
        const std::string ownDir = DirectoryPart(own);
        auto known = sameDir.find(ownDir);
        if (known == sameDir.end())
          known = sameDir.emplace(ownDir, dir == ownDir || SameFile(dir, ownDir)).first;
        if (known->second) return true;
      }
      if (!open) {
        if (SameFile(path, own)) return true;
      } else if (own == area.header.path || own == area.index.path) {
        const File& f = own == area.header.path ? area.header : area.index;
        if (SameFile(opened, f)) return true;
        if (!f.IsOpen() && SameFile(opened, own)) return true;
      } else if (SameFile(opened, own)) {
        return true;
      }
    }
  }
  // A posting run also writes its area's files and the lists.
  for (const std::string& own : PostingPaths()) {
    // A file not made yet is the run's by its name, in any letter case;
    // one that exists, under any link.
    const std::string ownDir = DirectoryPart(own);
    if ((dir == ownDir || SameFile(dir, ownDir)) && name == LowerCase(LastPathPart(own)))
      return true;
    if (SameFile(path, own)) return true;
  }
  return false;
}

bool JamBase::IsFileOfBase(const File& f) const {
  for (const OpenArea& area : areas_) {
    if (SameFile(f, area.header) || SameFile(f, area.index)) return true;
    // The open ones are known by what their open found; the others by a
    // look at their names.
    for (const std::string& own : area.paths) {
      if ((own == area.header.path && area.header.IsOpen()) ||
          (own == area.index.path && area.index.IsOpen()))
        continue;
      if (SameFile(f, own)) return true;
    }
  }
  if (post_ && SameFile(f, post_->HeaderFile())) return true;
  for (const std::string& own : PostingPaths())
    if (SameFile(f, own)) return true;
  return false;
}

void JamBase::Close() {
  int failure = 0;
  std::string failedPath;
  for (OpenArea& area : areas_) {
    for (File* f : {&area.header, &area.index}) {
      if (!f->IsOpen()) continue;
      const std::string path = f->path;
      const int code = FileClose(*f);
      if (code != 0 && failure == 0) {
        failure = code;
        failedPath = path;
      }
    }
  }
  if (post_) {
    const std::string path = post_->HeaderFile().path;
    const int code = post_->Close();
    if (code != 0 && failure == 0) {
      failure = code;
      failedPath = path;
    }
  }
  CheckIo(failure, failedPath);
}

ListedCounts JamBase::ReadListedKeys(MsgField field, const AreaTable& areas,
                                     const std::optional<DateWindow>& window, KeyReceiver& to) {
  ListedCounts counts(areas.areas.size());
  // No more keys than index records can come, but an area's messages are
  // mostly written by far fewer people about far fewer subjects: room is
  // made for at most ReservedKeys at once, and past them the tally grows
  // with the distinct keys it meets, never with the messages.
  std::int64_t records = 0;
  for (std::size_t p = 0; p < areas.areas.size() && p < areas_.size(); ++p) {
    std::int64_t size = 0;
    CheckIo(FileSize(areas_[p].index, size), areas_[p].index.path);
    records += size / static_cast<std::int64_t>(JamIndexRecordSize);
  }
  to.Expect(static_cast<std::size_t>(std::min(records, ReservedKeys)));
  const std::uint16_t subfield = SubfieldOf(field);
  JamReadBuffers buffers;
  for (std::size_t p = 0; p < areas.areas.size() && p < areas_.size(); ++p) {
    AreaKeys sink(to, areas.areas[p].place);
    const JamReadCounts read =
        ReadJamKeys(areas_[p].index, areas_[p].header, subfield, window, sink, buffers);
    counts.live[p] = read.live;
    counts.keys += read.live;
  }
  return counts;
}

StoreResult JamBase::Store(const OutgoingMessage& message, const MessageText& text) {
  if (!post_)
    return StoreResult::Refused("JAM area " + message.area.label + " is not open for posting");
  const JamExportLists lists{directory_, echoToss_, message.area.label};
  std::string why;
  if (post_->Store(JamMessageOf(message, text), lists, &why) == JamStoreResult::Stored)
    return StoreResult::Stored();
  return StoreResult::Refused(why);
}

std::optional<StoredMessage> JamBase::Stored() const {
  if (!post_ || !post_->Stored()) return std::nullopt;
  return StoredMessage{static_cast<std::int64_t>(post_->Stored()->number), postArea_->label,
                       JamWords.word};
}

std::optional<PostPreview> JamBase::PreviewPost(const Area& area,
                                                const std::string& echoToss) const {
  const JamPostPreview p = PreviewJamPost(area.location, {directory_, echoToss, area.label});
  PostPreview preview;
  preview.number = p.number;
  for (const std::string* list : {&p.echomail, &p.echoToss})
    if (!list->empty()) preview.lists.push_back(*list);
  return preview;
}

LockOutcome JamBase::TakeLock() {
  // A base opened only to count has nothing to lock and writes nothing.
  return post_ ? post_->TakeLock() : LockOutcome::NoLocking;
}

int JamBase::LastChangeSecond(std::int64_t& second) {
  second = 0;
  return post_ ? post_->LastChangeSecond(second) : DosOk;
}

void JamBase::GiveBackLock() {
  if (post_) post_->GiveBackLock();
}
