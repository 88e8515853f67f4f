// The JAM areas of a run: one implementation of BaseInterface. Each area
// is its four files (base/jam/jam_area_files.h); a run opens the .jhr and
// the .jdx of every listed area for reading and walks each through its
// index (base/jam/jam_read.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/base_interface.h"
#include "platform/files.h"

class JamBase : public BaseInterface {
 public:
  // Opens every area of the table: its .jhr must be there (the table of
  // formats refused the areas without one); a missing .jdx reads as an
  // area without messages. Ends the run (RunEnd) when an open fails or a
  // file exists in two spellings.
  JamBase(const AreaTable& areas, BaseAccess access);
  ~JamBase() override = default;
  JamBase(const JamBase&) = delete;
  JamBase& operator=(const JamBase&) = delete;

  bool NamesFileOfBase(const std::string& path) const override;
  bool IsFileOfBase(const File& f) const override;
  void Close() override;
  ListedCounts ReadListedKeys(MsgField field, const AreaTable& areas,
                              const std::optional<DateWindow>& window, KeyReceiver& to) override;
  // Posting into a JAM area is refused for now, before anything is
  // written.
  [[nodiscard]] StoreResult Store(const OutgoingMessage& message, const MessageText& text) override;
  std::optional<StoredMessage> Stored() const override { return std::nullopt; }
  [[nodiscard]] int LastChangeSecond(std::int64_t& second) override {
    second = 0;
    return DosOk;
  }

 protected:
  [[nodiscard]] LockOutcome TakeLock() override { return LockOutcome::NoLocking; }
  void GiveBackLock() override {}

 private:
  struct OpenArea {
    std::string location;            // the path without extension
    std::vector<std::string> paths;  // the four files' paths, found or to be made
    File header, index;
  };
  std::vector<OpenArea> areas_;
};
