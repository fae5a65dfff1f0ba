// The screen of one database for the search by structure: the pattern
// fingerprints, heavy-atom counts and pickles of every live compound, held
// in memory, read in stretches on threads of their own and read again when
// the file has changed.  Private to the structure search.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "engine/search/structure_query.h"
#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace zt1::search {

// Memory taken from the system at once, its pages made present in the same
// step: the screen's load writes every byte of it, and page by page, from
// several threads, the faults and the heap's growth would cost more than
// the reading.
class Pages {
 public:
  Pages() = default;
  explicit Pages(size_t bytes) : size_(bytes) {
    if (!bytes) return;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
  }
  Pages(Pages&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  Pages& operator=(Pages&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  ~Pages() { release(); }
  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void release() {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  char* data_ = nullptr;
  size_t size_ = 0;
};

// Bytes of the stored structures, kept in large blocks rather than one
// allocation per compound.
class ByteStore {
 public:
  // The bytes, and `last` after them when it is not 0, in one piece.
  std::string_view put(std::string_view bytes, char last = 0) {
    if (bytes.empty()) return {};
    const size_t size = bytes.size() + (last ? 1 : 0);
    if (blocks_.empty() || used_ + size > blocks_.back().size()) {
      blocks_.emplace_back(std::max(BlockSize, size));
      used_ = 0;
      held_ += blocks_.back().size();
    }
    char* at = blocks_.back().data() + used_;
    std::memcpy(at, bytes.data(), bytes.size());
    if (last) at[bytes.size()] = last;
    used_ += size;
    return {at, size};
  }
  size_t held() const { return held_; }

 private:
  static constexpr size_t BlockSize = size_t{1} << 20;
  std::vector<Pages> blocks_;
  size_t used_ = 0, held_ = 0;
};

// One stretch of compound numbers of the screen, read on its own
// connection, in arrays of room for the structures of the stretch.
struct ScreenPart {
  int64_t from = 0, to = 0;
  size_t room = 0;   // at most this many compounds
  size_t count = 0;
  Pages table;
  uint64_t* words = nullptr;   // ScreenWords per compound
  int32_t* ids = nullptr;
  int32_t* heavy = nullptr;
  // The pickle of each compound, its atoms and bonds alone where the
  // match can read them (PickleGraphLength), or without one its MOL block.
  std::string_view* stored = nullptr;
  uint8_t* hasPrint = nullptr;
  uint8_t* isMolblock = nullptr;
  ByteStore bytes;

  void reserve(size_t room) {
    constexpr size_t each = ScreenWords * 8 + 4 + 4 + sizeof(std::string_view) + 1 + 1;
    table = Pages(room * each);
    char* at = table.data();
    auto take = [&](size_t bytes) {
      char* p = at;
      at += room * bytes;
      return p;
    };
    // Widest first, so that every array is aligned.
    words = reinterpret_cast<uint64_t*>(take(ScreenWords * 8));
    stored = reinterpret_cast<std::string_view*>(take(sizeof(std::string_view)));
    ids = reinterpret_cast<int32_t*>(take(4));
    heavy = reinterpret_cast<int32_t*>(take(4));
    hasPrint = reinterpret_cast<uint8_t*>(take(1));
    isMolblock = reinterpret_cast<uint8_t*>(take(1));
  }
  size_t size() const { return count; }
  size_t held() const { return table.size() + bytes.held(); }
};

// The fingerprints, counts and pickles of every live compound of one
// database, read in stretches on every core by a loader thread of its own.
// A search may take the compounds of each stretch as soon as they are read,
// a few thousand at a time, so that it screens and matches while the rest
// is read.  The last holder ends a load still running.
struct Screen {
  store::FileIdentity identity;
  std::filesystem::path file;
  store::Connection reader;  // the loader's first connection
  int64_t dataVersion = -1;  // the keeper's change count when the load began
  size_t capacity = 0;       // at most this many compounds
  std::vector<ScreenPart> parts;

  // Per part, how many of its compounds are read: those below the count
  // are whole and stay as they are.  Stored with release by the part's
  // reader, read with acquire by the searches.
  std::unique_ptr<std::atomic<size_t>[]> readRows;

  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint8_t> ready;   // per part, under lock: read to its end
  bool done = false;            // under lock
  std::string error;            // under lock: why the load failed
  std::atomic<bool> cancel{false};
  std::atomic<bool> dropped{false};
  std::thread loader;

  ~Screen() {
    cancel = true;
    if (loader.joinable()) loader.join();
  }
  bool finished() {
    std::lock_guard<std::mutex> l(lock);
    return done;
  }
};

// The screen of the session's database: current, being read, or begun anew
// when the file changed since its load began.
std::shared_ptr<Screen> ScreenOf(store::Database& db);

// The last search's figures (see ScreenFigures).
void NoteSearchFigures(unsigned workers, size_t candidates);

}  // namespace zt1::search
