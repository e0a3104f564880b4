// A set of 64-bit hashes kept flat, for sets that grow with the rows of a
// table: one array of 8-byte slots, at most 7/8 full and grown by half, so
// from about 9 to 14 bytes a hash (a node-based set takes some 40).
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
  void Insert(uint64_t hash);
  size_t size() const { return count_; }
  // The memory the slots take.
  size_t bytes() const { return slots_.capacity() * sizeof(uint64_t); }
  void clear();

 private:
  size_t Home(uint64_t stored) const;
  // The slot of stored, or the empty slot where it would go.
  size_t Find(uint64_t stored) const;
  void Grow();

  std::vector<uint64_t> slots_;  // 0 marks an empty slot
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
