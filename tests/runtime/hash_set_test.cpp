// The flat set of hashes: what was put in is found, what was not is told
// apart while the hashes differ, and it keeps at most 16 bytes a hash however
// far it has grown, each growth a small part of the whole.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/base/hash_set.h"
#include "runtime/test_hooks.h"

namespace rt {
namespace {

uint64_t HashOf(uint64_t n) { return Hasher64().Add(n).Value(); }

TEST(HashSet64, FindsWhatWasPutInAndNothingElseAtEverySize) {
  HashSet64 set;
  EXPECT_FALSE(set.Contains(HashOf(0)));
  constexpr uint64_t kCount = 300000;
  for (uint64_t n = 0; n < kCount; ++n) {
    const size_t before = set.bytes();
    ASSERT_TRUE(set.Insert(HashOf(n))) << "at " << n;
    ASSERT_FALSE(set.Insert(HashOf(n))) << "at " << n;  // once only
    if (n < 1000) continue;
    ASSERT_LE(set.bytes(), 16 * set.size()) << "at " << set.size() << " hashes";
    // A growth adds a small part of the whole: the old and the new slots of
    // it are held at once, not those of the whole set.
    ASSERT_LE(set.bytes() - before, before / 16) << "at " << set.size() << " hashes";
  }
  EXPECT_EQ(set.size(), kCount);
  uint64_t missing = 0, extra = 0;
  for (uint64_t n = 0; n < kCount; ++n) {
    missing += !set.Contains(HashOf(n));
    extra += set.Contains(HashOf(kCount + n));
  }
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(extra, 0u);
  // Hashes 0 and the empty slot's mark are kept too.
  EXPECT_TRUE(set.Insert(0));
  EXPECT_TRUE(set.Contains(0));
  set.clear();
  EXPECT_EQ(set.size(), 0u);
  EXPECT_FALSE(set.Contains(HashOf(1)));
}

TEST(HashSet64, TheTestMaskMakesEveryHashMeetAnother) {
  SetHashSetMaskForTesting(0);
  HashSet64 set;
  set.Insert(HashOf(1));
  const bool met = set.Contains(HashOf(2));
  SetHashSetMaskForTesting(~uint64_t{0});
  EXPECT_TRUE(met);
  EXPECT_FALSE(set.Contains(HashOf(2)));
}

// Each part of a hash is told apart from the next: the same bytes cut in two
// places, or numbers in another order, hash apart.
TEST(Hasher64, PartsAreToldApart) {
  EXPECT_NE(Hasher64().Add("ab").Add("c").Value(), Hasher64().Add("a").Add("bc").Value());
  EXPECT_NE(Hasher64().Add(1).Add(2).Value(), Hasher64().Add(2).Add(1).Value());
  EXPECT_NE(Hasher64().Add("").Value(), Hasher64().Value());
  EXPECT_EQ(Hasher64().Add("abcdefghij").Value(), Hasher64().Add("abcdefghij").Value());
}

}  // namespace
}  // namespace rt
