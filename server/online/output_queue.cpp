/*
 * The byte counts follow the chunks: appends grow the last owned chunk or add a new one, a shared
 * text always gets a chunk of its own, and consume moves offset_ through the first chunk and drops
 * that chunk once it is written.
 */
#include "server/online/output_queue.h"

#include <utility>

#include "core/base/panic.h"

namespace velmora {

void OutputQueue::append(std::string_view bytes) {
  if (bytes.empty()) return;
  waiting_ += bytes.size();
  own_waiting_ += bytes.size();
  // An owned chunk is topped up only while it stays within output_chunk_bytes; a shared chunk is
  // never written into, so new bytes then start a chunk after it.
  if (!chunks_.empty() && !chunks_.back().shared && chunks_.back().own.size() + bytes.size() <= output_chunk_bytes) {
    chunks_.back().own += bytes;
    return;
  }
  Chunk chunk;
  chunk.own.assign(bytes);
  chunks_.push_back(std::move(chunk));
}

void OutputQueue::append_shared(std::shared_ptr<const std::string> text) {
  if (!text || text->empty()) return;
  waiting_ += text->size();
  Chunk chunk;
  chunk.shared = std::move(text);
  chunks_.push_back(std::move(chunk));
}

std::string_view OutputQueue::front() const {
  if (chunks_.empty()) return {};
  return chunks_.front().bytes().substr(offset_);
}

void OutputQueue::consume(std::size_t n) {
  VELMORA_CHECK(n <= front().size(), "an output queue gives up only bytes of its first chunk");
  offset_ += n;
  waiting_ -= n;
  if (!chunks_.front().shared) own_waiting_ -= n;
  if (offset_ < chunks_.front().bytes().size()) return;
  chunks_.pop_front();
  offset_ = 0;
}

}  // namespace velmora
