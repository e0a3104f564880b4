// A set of 64-bit hashes kept flat, for sets that grow with the rows of a
// table: arrays of 8-byte slots, each at most 7/8 full and grown by half, so
// from about 9 to 14 bytes a hash (a node-based set takes some 40). The hashes
// are spread over 64 arrays, each grown on its own: a growth holds an old and
// a new array of one of them at once, not of the whole set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rt {

// What a hash stands for is not kept: a hash found may be another value's,
// and a user that must not mistake one value for another compares the values
// themselves when Contains answers true.
class HashSet64 {
 public:
  bool Contains(uint64_t hash) const;
  // Puts the hash in: true when it was not there yet.
  bool Insert(uint64_t hash);
  size_t size() const { return count_; }
  // The memory the slots take.
  size_t bytes() const;
  void clear();

 private:
  static constexpr int kShardBits = 6;
  // Slots of the hashes whose mixed value begins with one number of kShardBits bits.
  struct Shard {
    std::vector<uint64_t> slots;  // 0 marks an empty slot
    size_t count = 0;

    // The slot of stored (whose mixed value is mixed), or the empty slot where it would go.
    size_t Find(uint64_t stored, uint64_t mixed) const;
    void Grow();
  };

  std::vector<Shard> shards_;  // none until the first hash: a set left empty takes no room
  size_t count_ = 0;
};

// A 64-bit hash of a sequence of numbers and byte strings, each part told
// apart from the next (so "ab" then "c" is not "a" then "bc").
class Hasher64 {
 public:
  Hasher64& Add(uint64_t value);
  Hasher64& Add(std::string_view bytes);
  uint64_t Value() const;

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace rt
