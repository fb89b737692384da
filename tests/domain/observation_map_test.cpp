/*
 * Checks ObservationMap, an insertion-ordered map from Text keys to observation values, across
 * sizes both below and above the point where it adds a hash index to its linear scan. Insert,
 * emplace, find (with or without a precomputed hash), erase, rename and reserve are each compared
 * against the expected contents and iteration order. Keys that are canonically equivalent count as
 * one key. Equality and hashing ignore order, and copies do not share state. A seeded random run
 * compares every step against std::map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/domain/observation_value.h"

namespace sarvel::domain {
namespace {

using V = ObservationValue;

// Gives a distinct key for each index, so position i and key(i) can be matched in checks.
Text key(std::size_t i) { return Text("var_" + std::to_string(i)); }

// Lists the keys in iteration order for comparison with an expected order.
std::vector<std::string> keysInOrder(const ObservationMap& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k.str());
  return out;
}

// Sizes on both sides of the point where a map stops being scanned and gains an index, and
// past several doublings of the index.
const std::size_t kSizes[] = {1, 7, 8, 9, 13, 40, 200, 3000};

// For each size, insert_or_assign reports a new key with true and returns an iterator to it, as
// std::map does.
TEST(ObservationMap, InsertOverwriteAndFindAtEverySize) {
  for (const std::size_t n : kSizes) {
    ObservationMap m;
    for (std::size_t i = 0; i < n; ++i) {
      const auto [it, inserted] = m.insert_or_assign(key(i), V::numeric(static_cast<double>(i)));
      ASSERT_TRUE(inserted) << n;
      EXPECT_EQ(it->first, key(i));
    }
    // Overwriting keeps the key's place and the size.
    for (std::size_t i = 0; i < n; i += 2) {
      const auto [it, inserted] = m.insert_or_assign(key(i), V::text(Text("x" + std::to_string(i))));
      EXPECT_FALSE(inserted);
      // Iterators subtract, so the difference from begin is the key's place. An overwrite leaves
      // key(i) at place i.
      EXPECT_EQ(it - m.begin(), static_cast<std::ptrdiff_t>(i));
    }
    ASSERT_EQ(m.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto it = m.find(key(i));
      ASSERT_NE(it, m.end()) << n << " " << i;
      const V expected = i % 2 == 0 ? V::text(Text("x" + std::to_string(i))) : V::numeric(static_cast<double>(i));
      EXPECT_EQ(it->second, expected) << n << " " << i;
      // Looking up with a precomputed hash must reach the same entry as a plain find.
      EXPECT_EQ(m.find(key(i), key(i).hash()), it);
    }
    EXPECT_EQ(m.find(key(n)), m.end());
    // Lookup is case-sensitive.
    EXPECT_EQ(m.find("VAR_0"), m.end());
    EXPECT_EQ(m.count(key(0)), 1u);
    EXPECT_THROW((void)m.at(key(n)), std::out_of_range);
    // Iteration is insertion order.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < n; ++i) expected.push_back(key(i).str());
    EXPECT_EQ(keysInOrder(m), expected);
  }
}

TEST(ObservationMap, InsertAndEmplaceKeepTheFirstValue) {
  // The initializer list repeats "a", and the first value, 1, is kept. insert and emplace also
  // leave an existing value untouched.
  ObservationMap m{{"a", V::numeric(1)}, {"b", V::numeric(2)}, {"a", V::numeric(3)}};
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at("a"), V::numeric(1));
  EXPECT_FALSE(m.emplace("b", V::numeric(9)).second);
  EXPECT_EQ(m.at("b"), V::numeric(2));
  EXPECT_TRUE(m.insert({"c", V::boolean(true)}).second);
  EXPECT_EQ(keysInOrder(m), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ObservationMap, CanonicallyEquivalentKeysAreOneKey) {
  const Text composed("caf\xC3\xA9");     // é as one code point
  const Text decomposed("cafe\xCC\x81");  // e + combining acute accent
  ASSERT_NE(composed.str(), decomposed.str());
  // Filler 0 keeps the map small and 50 pushes it past the indexed size, so both lookup paths must
  // treat the two spellings as one key.
  for (const std::size_t filler : {std::size_t{0}, std::size_t{50}}) {
    ObservationMap m;
    for (std::size_t i = 0; i < filler; ++i) m.insert_or_assign(key(i), V::empty());
    EXPECT_TRUE(m.insert_or_assign(composed, V::numeric(1)).second);
    EXPECT_FALSE(m.insert_or_assign(decomposed, V::numeric(2)).second) << filler;
    EXPECT_EQ(m.size(), filler + 1);
    ASSERT_NE(m.find(decomposed), m.end());
    EXPECT_EQ(m.find(composed)->second, V::numeric(2));
    // An overwrite through the other spelling keeps the stored key's original spelling.
    EXPECT_EQ(m.find(composed)->first.str(), composed.str());  // the stored spelling stays
    EXPECT_EQ(m.erase(decomposed), 1u);
    EXPECT_EQ(m.find(composed), m.end());
    EXPECT_EQ(m.size(), filler);
  }
}

// Erases every third key by key, working from the back, then erases key(1) by iterator. For n=9
// that removes 6, 3, 0 and 1 and leaves 2, 4, 5, 7, 8 in order.
TEST(ObservationMap, EraseKeepsOrderAndLookups) {
  for (const std::size_t n : kSizes) {
    ObservationMap m;
    for (std::size_t i = 0; i < n; ++i) m.insert_or_assign(key(i), V::numeric(static_cast<double>(i)));
    // Erase every third key, from the back and by key, then by iterator from the front.
    for (std::size_t i = n; i-- > 0;) {
      if (i % 3 == 0) {
        EXPECT_EQ(m.erase(key(i)), 1u);
      }
    }
    // A second erase of the same key reports zero.
    EXPECT_EQ(m.erase(key(0)), 0u);
    if (n > 1) {
      // Erasing by iterator returns the next entry still present; key(2) survives the first pass,
      // so it is next.
      const auto next = m.erase(m.find(key(1)));
      ASSERT_NE(next, m.end()) << n;
      EXPECT_EQ(next->first, key(2));
    }
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < n; ++i) {
      const auto it = m.find(key(i));
      if (i % 3 == 0 || i == 1) {
        EXPECT_EQ(it, m.end()) << n << " " << i;
        continue;
      }
      expected.push_back(key(i).str());
      ASSERT_NE(it, m.end()) << n << " " << i;
      EXPECT_EQ(it->second, V::numeric(static_cast<double>(i)));
    }
    EXPECT_EQ(keysInOrder(m), expected);
    // Erased keys can come back, at the end.
    m.insert_or_assign(key(0), V::boolean(false));
    // A key that comes back after being erased goes to the end.
    EXPECT_EQ(std::prev(m.end())->first, key(0));
    EXPECT_EQ(m.find(key(0))->second, V::boolean(false));
  }
}

// Rename returns false when the source is absent. Renaming to a new key keeps the value in the
// source's place. Renaming onto an existing key overwrites that key's value and removes the
// source, so the size drops by one.
TEST(ObservationMap, RenameKeepsThePlaceOrReplacesTheTarget) {
  for (const std::size_t n : {std::size_t{4}, std::size_t{100}}) {
    ObservationMap m;
    for (std::size_t i = 0; i < n; ++i) m.insert_or_assign(key(i), V::numeric(static_cast<double>(i)));
    EXPECT_FALSE(m.rename("absent", "other"));
    // To a new key: the value stays where it was.
    EXPECT_TRUE(m.rename(key(1), "renamed"));
    EXPECT_EQ(m.find(key(1)), m.end());
    EXPECT_EQ(m.find("renamed") - m.begin(), 1);
    EXPECT_EQ(m.at("renamed"), V::numeric(1));
    // Onto a key present: that key takes the value and the source goes.
    EXPECT_TRUE(m.rename(key(0), key(3)));
    EXPECT_EQ(m.find(key(0)), m.end());
    EXPECT_EQ(m.at(key(3)), V::numeric(0));
    EXPECT_EQ(m.size(), n - 1);
    for (std::size_t i = 2; i < n; ++i) {
      if (i != 3) {
        EXPECT_EQ(m.at(key(i)), V::numeric(static_cast<double>(i))) << n << " " << i;
      }
    }
  }
}

// Built forward and backward, the two maps iterate differently yet must compare and hash equal.
TEST(ObservationMap, EqualityAndHashIgnoreInsertionOrder) {
  for (const std::size_t n : {std::size_t{5}, std::size_t{120}}) {
    ObservationMap forward, backward;
    for (std::size_t i = 0; i < n; ++i) forward.insert_or_assign(key(i), V::numeric(static_cast<double>(i)));
    for (std::size_t i = n; i-- > 0;) backward.insert_or_assign(key(i), V::numeric(static_cast<double>(i)));
    ASSERT_NE(keysInOrder(forward), keysInOrder(backward));
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(observationMapHash(forward), observationMapHash(backward));

    ObservationMap changed = backward;
    changed.insert_or_assign(key(n / 2), V::text("other"));
    EXPECT_NE(forward, changed);
    EXPECT_NE(observationMapHash(forward), observationMapHash(changed));

    // Keeps the size but changes one key, so equality has to compare the keys and not only counts
    // and values.
    ObservationMap other = forward;  // same size, one key different
    other.rename(key(0), "zzz");
    EXPECT_NE(forward, other);
  }
  EXPECT_EQ(ObservationMap{}, ObservationMap{});
  EXPECT_NE(ObservationMap{}, (ObservationMap{{"a", V::empty()}}));
}

TEST(ObservationMap, GrowsPastItsIndexWithAndWithoutReserve) {
  // 70000 keys is past 65536, so the index must grow beyond 2^16 slots. The second map reserves up
  // front and inserts with a precomputed hash, so both growth paths are exercised.
  const std::size_t n = 70000;  // past an index of 2^16 slots
  ObservationMap grown, reserved;
  reserved.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    grown.insert_or_assign(key(i), V::numeric(static_cast<double>(i)));
    const Text k = key(i);
    reserved.insert_or_assign(k, k.hash(), V::numeric(static_cast<double>(i)));
  }
  for (const ObservationMap* m : {&grown, &reserved}) {
    ASSERT_EQ(m->size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto it = m->find(key(i));
      ASSERT_NE(it, m->end()) << i;
      ASSERT_EQ(it->second, V::numeric(static_cast<double>(i))) << i;
    }
    EXPECT_EQ(m->find(key(n)), m->end());
  }
  // Erasing and renaming in an index this large re-places every key.
  EXPECT_EQ(grown.erase(key(10)), 1u);
  EXPECT_TRUE(grown.rename(key(20), "moved"));
  for (std::size_t i = 0; i < n; ++i) {
    const bool gone = i == 10 || i == 20;
    EXPECT_EQ(grown.find(key(i)) == grown.end(), gone) << i;
  }
  EXPECT_EQ(grown.at("moved"), V::numeric(20));
  EXPECT_EQ(grown, [&] {
    ObservationMap expected = reserved;
    expected.erase(key(10));
    expected.rename(key(20), "moved");
    return expected;
  }());
}

// Changes to the copy must not reach the original. Assigning and moving must give equal maps.
TEST(ObservationMap, CopiesAreIndependent) {
  ObservationMap original;
  for (std::size_t i = 0; i < 30; ++i) original.insert_or_assign(key(i), V::numeric(static_cast<double>(i)));
  ObservationMap copy = original;
  copy.insert_or_assign(key(0), V::text("changed"));
  copy.erase(key(1));
  copy.insert_or_assign("new", V::empty());
  EXPECT_EQ(original.size(), 30u);
  EXPECT_EQ(original.at(key(0)), V::numeric(0));
  EXPECT_EQ(original.at(key(1)), V::numeric(1));
  EXPECT_EQ(original.find("new"), original.end());
  EXPECT_EQ(copy.at(key(0)), V::text("changed"));

  ObservationMap assigned;
  assigned = copy;
  ObservationMap moved = std::move(copy);
  EXPECT_EQ(assigned, moved);
  EXPECT_EQ(moved.at("new"), V::empty());
}

// Random inserts, overwrites, erases and renames checked against an ordered map after each
// step: every key present is found with its value, and absent keys are not.
TEST(ObservationMap, MatchesAReferenceMapUnderRandomEdits) {
  // A fixed seed makes every run take the same steps. Half the steps insert or overwrite, a
  // quarter erase and a quarter rename. The 12-key space makes renames onto present keys and
  // erases of present keys frequent, while 300 keys keep the map large.
  std::mt19937 random(20261214);
  for (const std::size_t keySpace : {std::size_t{12}, std::size_t{300}}) {
    ObservationMap m;
    std::map<std::string, double> reference;
    for (int step = 0; step < 4000; ++step) {
      const std::size_t a = random() % keySpace;
      const std::size_t b = random() % keySpace;
      const double x = static_cast<double>(step);
      switch (random() % 4) {
        case 0:
        case 1:
          m.insert_or_assign(key(a), V::numeric(x));
          reference[key(a).str()] = x;
          break;
        case 2:
          EXPECT_EQ(m.erase(key(a)), reference.erase(key(a).str()));
          break;
        case 3: {
          const auto from = reference.find(key(a).str());
          // Rename succeeds exactly when the source is present. When a equals b, the reference
          // re-stores the same value, so the map must keep the key unchanged.
          EXPECT_EQ(m.rename(key(a), key(b)), from != reference.end());
          if (from != reference.end()) {
            const double value = from->second;
            reference.erase(from);
            reference[key(b).str()] = value;
          }
          break;
        }
      }
      // After each step the size and every key's presence and value must match the reference.
      ASSERT_EQ(m.size(), reference.size()) << step;
      for (std::size_t i = 0; i < keySpace; ++i) {
        const auto it = m.find(key(i));
        const auto want = reference.find(key(i).str());
        ASSERT_EQ(it == m.end(), want == reference.end()) << step << " " << i;
        if (it != m.end()) {
          ASSERT_EQ(it->second, V::numeric(want->second)) << step << " " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sarvel::domain
