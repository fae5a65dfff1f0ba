/*
 * Measures the atom and bond stretch of a pickle by walking it with PickleGraph, and lets a
 * standard input stream read and seek over bytes that it does not own.
 */
#include "engine/search/pickle_reader.h"

namespace zt1::search {

size_t PickleGraphLength(std::string_view pickle) {
  PickleGraph graph(pickle);
  const bool read = graph.read([](unsigned, unsigned, int, unsigned) { return true; },
                               [](uint32_t, uint32_t, unsigned) { return true; });
  return read ? graph.length() : 0;
}

PickleBuffer::PickleBuffer(std::string_view bytes) {
  // The cast only satisfies setg; there is no put area. The bytes must outlive the buffer.
  char* p = const_cast<char*>(bytes.data());
  setg(p, p, p + bytes.size());
}

PickleBuffer::pos_type PickleBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                             std::ios_base::openmode which) {
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  char* base = eback();
  char* at = dir == std::ios_base::beg ? base + off : dir == std::ios_base::cur ? gptr() + off : egptr() + off;
  // The end itself is a valid position; the next read there reports end of file.
  if (at < base || at > egptr()) return pos_type(off_type(-1));
  setg(base, at, egptr());
  return pos_type(at - base);
}

PickleBuffer::pos_type PickleBuffer::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace zt1::search
