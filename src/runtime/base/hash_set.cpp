#include "runtime/base/hash_set.h"

#include <cstring>

#include "runtime/test_hooks.h"

namespace rt {

namespace {

uint64_t g_hashMask = ~uint64_t{0};

// A full avalanche of the bits of x (the finaliser of splitmix64).
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A hash as a slot keeps it: the bits a test leaves, and never 0, the empty
// slot's mark (0 and 1 are then one hash, which a user tells apart anyway).
uint64_t Stored(uint64_t hash) {
  const uint64_t h = hash & g_hashMask;
  return h == 0 ? 1 : h;
}

}  // namespace

void SetHashSetMaskForTesting(uint64_t mask) { g_hashMask = mask; }

size_t HashSet64::Home(uint64_t stored) const {
  // The high bits of the hash scaled to the slots, for any number of slots.
  return static_cast<size_t>((static_cast<unsigned __int128>(Mix(stored)) * slots_.size()) >> 64);
}

size_t HashSet64::Find(uint64_t stored) const {
  size_t i = Home(stored);
  while (slots_[i] != 0 && slots_[i] != stored) i = i + 1 == slots_.size() ? 0 : i + 1;
  return i;
}

bool HashSet64::Contains(uint64_t hash) const {
  if (count_ == 0) return false;
  const uint64_t stored = Stored(hash);
  return slots_[Find(stored)] == stored;
}

void HashSet64::Insert(uint64_t hash) {
  if ((count_ + 1) * 8 > slots_.size() * 7) Grow();
  const uint64_t stored = Stored(hash);
  uint64_t& slot = slots_[Find(stored)];
  if (slot == stored) return;
  slot = stored;
  ++count_;
}

void HashSet64::Grow() {
  std::vector<uint64_t> old(slots_.size() < 16 ? 16 : slots_.size() + slots_.size() / 2, 0);
  old.swap(slots_);
  for (uint64_t stored : old)
    if (stored != 0) slots_[Find(stored)] = stored;
}

void HashSet64::clear() {
  std::vector<uint64_t>().swap(slots_);
  count_ = 0;
}

Hasher64& Hasher64::Add(uint64_t value) {
  state_ = Mix(state_ ^ Mix(value + 0x632BE59BD9B4E019ull));
  return *this;
}

Hasher64& Hasher64::Add(std::string_view bytes) {
  Add(bytes.size());
  while (bytes.size() >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data(), 8);
    Add(word);
    bytes.remove_prefix(8);
  }
  if (!bytes.empty()) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data(), bytes.size());
    Add(word);
  }
  return *this;
}

uint64_t Hasher64::Value() const { return Mix(state_); }

}  // namespace rt
