// The bytes waiting for one session, held in chunks: what waits costs about
// what it holds, however it grew, and a text many sessions are sent (the
// stage record of a join) is queued without a copy.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

// Lines are gathered into chunks of about this size.
inline constexpr std::size_t output_chunk_bytes = 64 * 1024;

class OutputQueue {
 public:
  void append(std::string_view bytes);
  // The text itself is queued, shared with whoever else holds it; it must
  // never change.
  void append_shared(std::shared_ptr<const std::string> text);
  // Bytes waiting.
  std::size_t size() const { return waiting_; }
  // Bytes waiting that the queue holds alone: those of `append`, not the
  // shared texts (which cost the queue no memory of its own).
  std::size_t own_size() const { return own_waiting_; }
  bool empty() const { return waiting_ == 0; }
  // The next bytes to write: the rest of the first chunk.
  std::string_view front() const;
  // The first `n` bytes were written (at most those of `front`).
  void consume(std::size_t n);

 private:
  struct Chunk {
    std::string own;
    std::shared_ptr<const std::string> shared;
    std::string_view bytes() const { return shared ? std::string_view(*shared) : std::string_view(own); }
  };
  std::deque<Chunk> chunks_;
  std::size_t offset_ = 0;  // written of the first chunk
  std::size_t waiting_ = 0;
  std::size_t own_waiting_ = 0;
};

}  // namespace velmora
