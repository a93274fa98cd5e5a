#pragma once

#include <span>
#include <string_view>

#include "io/file_mode.hpp"
#include "text/text.hpp"

namespace vornik {

// The bytes that fields are read from: a stream that ends at the end of the source's bytes or
// at the first end-of-file mark, and that stays ended once it has ended. A source hands its
// bytes over in chunks; taking and peeking stay inline on the chunk at hand.
class ByteSource {
 public:
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The next byte of the stream (0 to 255), or -1 at its end.
  int peek() {
    if (ended_) return -1;
    if (next_ == end_ && !refill()) return -1;
    if (*next_ == end_of_file_mark) {
      ended_ = true;
      return -1;
    }
    return static_cast<unsigned char>(*next_);
  }

  // As peek, and moves past the byte.
  int take() {
    const int byte = peek();
    if (byte >= 0) ++next_;
    return byte;
  }

  // The bytes from here up to the first that ends_run accepts, the end-of-file mark or the end
  // of the chunk at hand, taken at once: a long field is then read a run at a time, not a byte.
  // Empty when the next byte ends the run or the chunk is spent; take and peek go on from there.
  template <typename EndsRun>
  std::string_view take_run(EndsRun ends_run) {
    const char* const start = next_;
    if (!ended_) {
      while (next_ != end_ && *next_ != end_of_file_mark &&
             !ends_run(static_cast<unsigned char>(*next_))) {
        ++next_;
      }
    }
    return {start, static_cast<std::size_t>(next_ - start)};
  }

 protected:
  ByteSource() = default;
  ~ByteSource() = default;

  // The source's next chunk of bytes, valid until the next call; empty at the end of its bytes.
  virtual std::span<const char> fetch() = 0;

 private:
  // Takes the next chunk; false, and the stream ended, when there is none.
  bool refill();

  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool ended_ = false;
};

// The next field of the stream. Raises "Input past end of file" when the stream ends before a
// field begins, and "Illegal function call" as soon as the field's value passes the length a
// text can hold, so an endless line takes no more memory than one text.
Text read_field(ByteSource& source);

}  // namespace vornik
