// The JAM areas of a run: one implementation of BaseInterface. Each area
// is its four files (base/jam/jam_area_files.h); a run opens the .jhr and
// the .jdx of every listed area for reading and walks each through its
// index (base/jam/jam_read.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base_interface.h"
#include "base/jam/jam_store.h"
#include "platform/files.h"

class JamBase : public BaseInterface {
 public:
  // Opens every area of the table: its .jhr must be there (the table of
  // formats refused the areas without one); a missing .jdx reads as an
  // area without messages. A posting run opens the area it posts into
  // for writing too; its export list, echomail.jam, lies in directory
  // (line 11's). Ends the run (RunEnd) when an open fails or a file
  // exists in two spellings.
  JamBase(const AreaTable& areas, BaseAccess access, const std::string& directory = "",
          const PostTarget& post = {});
  ~JamBase() override = default;
  JamBase(const JamBase&) = delete;
  JamBase& operator=(const JamBase&) = delete;

  bool NamesFileOfBase(const std::string& path) const override;
  bool IsFileOfBase(const File& f) const override;
  void Close() override;
  ListedCounts ReadListedKeys(MsgField field, const AreaTable& areas,
                              const std::optional<DateWindow>& window, KeyReceiver& to) override;
  // Appends the message to the area it was opened to post into, under
  // that area's lock (base/jam/jam_store.h), and lists it for the tossers.
  [[nodiscard]] StoreResult Store(const OutgoingMessage& message, const MessageText& text) override;
  std::optional<StoredMessage> Stored() const override;
  std::optional<PostPreview> PreviewPost(const Area& area,
                                         const std::string& echoToss) const override;
  // The newest change of the files a post into the area appends to.
  [[nodiscard]] int LastChangeSecond(std::int64_t& second) override;

 protected:
  // The lock of the area posted into: byte 0 of its .jhr.
  [[nodiscard]] LockOutcome TakeLock() override;
  void GiveBackLock() override;

 private:
  // Every file the base reads or a post writes: the areas' files, and for
  // a posting run its area's and the export lists.
  // What a posting run writes besides the listed areas: its area's files
  // and the export lists.
  std::vector<std::string> PostingPaths() const;

  struct OpenArea {
    std::string location;            // the path without extension
    std::vector<std::string> paths;  // the four files' paths, found or to be made
    File header, index;
  };
  std::vector<OpenArea> areas_;
  std::string directory_;  // line 11's, empty or ending in '/'
  std::optional<Area> postArea_;
  std::string echoToss_;
  std::unique_ptr<JamPostTarget> post_;  // a posting run's area, open for writing
};
