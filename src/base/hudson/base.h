// The Hudson message base: one implementation of BaseInterface.
// Opening it locks nothing; the lock is a scope of its own (BaseLock). The
// base closes itself: on the way out of any end of the run it takes back a
// message half stored, releases the lock and closes the five files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/base_interface.h"
#include "base/hudson/names.h"
#include "base/hudson/records.h"
#include "platform/files.h"
#include "platform/memory.h"

// A store that has begun to write and is not yet counted in the info
// record: the four files' sizes and the info as they were before it, and
// the records of the new slot that an earlier cut-off store left there, so
// that a run ending in between can put the files back under the lock.
struct PendingStore {
  bool active = false;
  std::int64_t txtSize = 0, hdrSize = 0, toIdxSize = 0, idxSize = 0;
  std::vector<unsigned char> infoBytes;     // MsgInfo.Bbs's first record
  std::vector<unsigned char> hdrRemnant;    // the slot's header, when there was one
  std::vector<unsigned char> toIdxRemnant;  // its receiver record, the same
  File list;                                // the export list, once opened
  std::int64_t listSize = 0;
  MsgInfoRec info;
};

// What an open Hudson base holds: its five files, the info record as last
// read or written, the lock, and the store in progress.
struct HudsonState {
  File infoFile, idxFile, hdrFile, toIdxFile, txtFile;
  // The five in the order of HudsonBaseFiles.
  std::array<File*, HudsonBaseFileCount> Files() {
    return {&infoFile, &idxFile, &hdrFile, &toIdxFile, &txtFile};
  }
  std::array<const File*, HudsonBaseFileCount> Files() const {
    return {&infoFile, &idxFile, &hdrFile, &toIdxFile, &txtFile};
  }
  MsgInfoRec info;
  bool locked = false;  // either half of the lock is held
  LockHalves lockHalves;
  PendingStore pending;
  bool hasStored = false;  // set once the message is in the base for good
  StoredMessage stored;
};

// A file of the base directory looked up in any letter case.
struct BasePathLookup {
  std::string path;   // the file's path (to create under, when missing)
  std::string other;  // set when a second spelling exists: neither is used
  bool Ambiguous() const { return !other.empty(); }
};

// The Hudson base: five files in one directory.
class MessageBase : public BaseInterface {
 public:
  // Opens the five files in directory and loads the info record. For
  // writing, the missing files are created and an empty info file gets a
  // zero record, while an info file cut inside its record is refused; for
  // reading, a missing file reads as empty and a cut info record as padded
  // with zeros. Ends the run (RunEnd) when that fails.
  // A listing the caller has just taken comes with its stamp (none: the
  // directory's change since is not known, and IsFileOfBase lists it again).
  explicit MessageBase(const std::string& directory, BaseAccess access = BaseAccess::ReadWrite,
                       const std::vector<std::string>* listing = nullptr,
                       const DirStamp* stamp = nullptr);
  ~MessageBase() override;
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

  void Close() override;
  bool IsOpen() const { return open_; }  // for tests

  // With its trailing '/', kept whole; empty: the current directory.
  const std::string& Directory() const { return directory_; }
  BasePathLookup FilePath(const std::string& name) const;
  bool NamesFileOfBase(const std::string& path) const override;
  bool IsFileOfBase(const File& f) const override;

  void ReadInfo();
  void WriteInfo();

  ListedCounts ReadListedKeys(MsgField field, const AreaTable& areas,
                              const std::optional<DateWindow>& window, KeyReceiver& to) override;
  [[nodiscard]] StoreResult Store(const OutgoingMessage& message, const MessageText& text) override;
  std::optional<StoredMessage> Stored() const override {
    return state_.hasStored ? std::optional<StoredMessage>(state_.stored) : std::nullopt;
  }
  [[nodiscard]] int LastChangeSecond(std::int64_t& second) override;

  // The base layer's own code reaches the state through BaseState, and so
  // do the tests of that layer; nothing above it does.
  friend HudsonState& BaseState(MessageBase& base) { return base.state_; }
  friend const HudsonState& BaseState(const MessageBase& base) { return base.state_; }

 protected:
  [[nodiscard]] LockOutcome TakeLock() override;
  void GiveBackLock() override;

 private:
  // Closes without reporting: the way out of a run that already ends.
  void CloseQuietly();
  // The info record of a base opened for reading: what the file holds of
  // it, the rest zeros.
  void LoadInfoPadded();
  // Lists the base directory into listing_, with its stamp.
  void ListOwnDirectory();

  HudsonState state_;
  std::string directory_;
  // The directory's names as the open found them (see NamesFileOfBase).
  std::vector<std::string> listing_;
  DirStamp stamp_;  // that listing's look at the directory
  bool open_ = false;
};

// Whether a listing of a directory holds one of the five base files in
// any letter case: a Hudson base, even when the others are missing.
bool HoldsHudsonBase(const std::vector<std::string>& listing);

void ClearMsgHeader(MsgHdrRec& header);
// Bulk reads of the base layer's own (the scan's read of the keys, the
// store's look at the live slots): a run of index records, and a run of raw
// header records (only whole records that exist; the vector shrinks to them).
void ReadIndexRecords(MessageBase& base, std::int32_t first, std::int32_t count,
                      std::vector<MsgIdxRec>& out);
void ReadHeaderBytes(MessageBase& base, std::int32_t first, std::int32_t count,
                     std::vector<unsigned char>& out);
// The raw index records, the same way: a vector used again is not cleared.
void ReadIndexBytes(MessageBase& base, std::int32_t first, std::int32_t count,
                    std::vector<unsigned char>& out);

// Bulk memory that leaves a new element as it is: a read buffer is filled by the read, and
// clearing it first, as a plain vector's growth does, only costs.
template <class T>
struct UnclearedAllocator : BulkAllocator<T> {
  template <class U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <class U>
  explicit UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
// The scan's buffers: what a read leaves in them is what the file holds.
using ReadBuffer = std::vector<unsigned char, UnclearedAllocator<unsigned char>>;
void ReadIndexBytes(MessageBase& base, std::int32_t first, std::int32_t count, ReadBuffer& out);
void ReadHeaderBytes(MessageBase& base, std::int32_t first, std::int32_t count, ReadBuffer& out);
// The index records the open found, and one more: the first read of the
// index asks for that many (at most limit), so that it is sized for the
// file and still sees one record added since.
std::int32_t IndexRecordsToAsk(const MessageBase& base, std::int32_t limit);
std::int32_t HeaderRecordCount(MessageBase& base);
// Reads up to n bytes of f at offset; got is what arrived. The file layer
// goes on after a short read until the file ends, so less than n means the
// end. A file error ends the run.
void ReadOrEnd(File& f, std::int64_t offset, unsigned char* buf, std::size_t n, std::size_t& got);
