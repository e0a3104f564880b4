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

size_t HashSet64::Shard::Find(uint64_t stored, uint64_t mixed) const {
  // The bits after the shard's, scaled to the slots, for any number of slots.
  size_t i = static_cast<size_t>((static_cast<unsigned __int128>(mixed << kShardBits) * slots.size()) >> 64);
  while (slots[i] != 0 && slots[i] != stored) i = i + 1 == slots.size() ? 0 : i + 1;
  return i;
}

void HashSet64::Shard::Grow() {
  std::vector<uint64_t> old(slots.size() < 16 ? 16 : slots.size() + slots.size() / 2, 0);
  old.swap(slots);
  for (uint64_t stored : old)
    if (stored != 0) slots[Find(stored, Mix(stored))] = stored;
}

bool HashSet64::Contains(uint64_t hash) const {
  if (count_ == 0) return false;
  const uint64_t stored = Stored(hash), mixed = Mix(stored);
  const Shard& shard = shards_[mixed >> (64 - kShardBits)];
  return shard.count != 0 && shard.slots[shard.Find(stored, mixed)] == stored;
}

bool HashSet64::Insert(uint64_t hash) {
  if (shards_.empty()) shards_.resize(size_t{1} << kShardBits);
  const uint64_t stored = Stored(hash), mixed = Mix(stored);
  Shard& shard = shards_[mixed >> (64 - kShardBits)];
  if ((shard.count + 1) * 8 > shard.slots.size() * 7) shard.Grow();
  uint64_t& slot = shard.slots[shard.Find(stored, mixed)];
  if (slot == stored) return false;
  slot = stored;
  ++shard.count;
  ++count_;
  return true;
}

size_t HashSet64::bytes() const {
  size_t total = 0;
  for (const Shard& shard : shards_) total += shard.slots.capacity() * sizeof(uint64_t);
  return total;
}

void HashSet64::clear() {
  std::vector<Shard>().swap(shards_);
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
