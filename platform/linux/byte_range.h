// A byte range of a file as fcntl's record locks take it: the file
// service's locks and the lock wait build it the same way.
#pragma once

#include <fcntl.h>

#include <cstdint>

namespace platform {

inline struct flock ByteRange(short type, uint32_t offset, uint32_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  return range;
}

}  // namespace platform
