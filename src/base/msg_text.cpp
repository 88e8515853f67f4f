#include "base/msg_text.h"

#include <algorithm>

namespace {

constexpr std::size_t ChunkCapacity = 255;
constexpr std::size_t TearTextMax = 35;

}  // namespace

MessageText NewMessageText(const std::string& first) {
  MessageText t;
  t.first = std::make_unique<TextChunk>();
  t.first->text = first.substr(0, ChunkCapacity);
  return t;
}

void AppendMessageText(MessageText& t, std::string s) {
  if (!t.first) t.first = std::make_unique<TextChunk>();
  TextChunk* last = t.first.get();
  while (last->next) last = last->next.get();

  std::size_t taken = 0;
  if (last->text.size() < ChunkCapacity) {
    taken = std::min(ChunkCapacity - last->text.size(), s.size());
    last->text.append(s, 0, taken);
  }
  // Callers pass at most one chunk's worth; a longer text still keeps
  // every chunk but the last full rather than overfilling one.
  while (taken < s.size()) {
    last->next = std::make_unique<TextChunk>();
    last = last->next.get();
    std::size_t n = std::min(ChunkCapacity, s.size() - taken);
    last->text.assign(s, taken, n);
    taken += n;
  }
}

MessageText& MessageText::operator=(MessageText&& other) noexcept {
  if (this != &other) {
    DisposeMessageText(*this);
    first = std::move(other.first);
  }
  return *this;
}

MessageText::~MessageText() {
  DisposeMessageText(*this);
}

void DisposeMessageText(MessageText& t) {
  // One chunk at a time: letting the chain's destructors recurse would
  // need a stack as deep as the chain is long.
  std::unique_ptr<TextChunk> chunk = std::move(t.first);
  while (chunk) chunk = std::move(chunk->next);
}

int CountChunks(const MessageText& t) {
  int n = 0;
  for (const TextChunk* c = t.first.get(); c != nullptr; c = c->next.get()) ++n;
  return n;
}

std::string MessageTextString(const MessageText& t) {
  std::string s;
  for (const TextChunk* c = t.first.get(); c != nullptr; c = c->next.get()) s += c->text;
  return s;
}

void AddTearLine(MessageText& t, std::string s) {
  s.resize(std::min(s.size(), TearTextMax));
  std::string line = s.empty() ? "---" : "--- " + s;
  AppendMessageText(t, line + '\r');
}
