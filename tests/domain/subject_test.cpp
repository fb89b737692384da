/*
 * Checks Subject and Visit: how filled values are counted, and how an observation is found either
 * in the baseline map or in the first visit at a given timepoint. Equality and hashing must ignore
 * the insertion order of observation maps but not the order of visits.
 */
#include <gtest/gtest.h>

#include "core/domain/subject.h"

namespace sarvel::domain {
namespace {

using V = ObservationValue;

TEST(Subject, CountsFilledValues) {
  const Subject none(RecordID("P1"), {}, {});
  EXPECT_EQ(none.totalFilled(), 0);

  const Visit visit{Timepoint::m6,
                    {{"a", V::numeric(5)}, {"b", V::missing(MissingCode::notRecorded)}, {"c", V::empty()}, {"d", V::text("")}}};
  // Only the empty value is left out: a number, a missing code and even an empty text each count,
  // giving 3.
  EXPECT_EQ(visit.filledCount(), 3);

  const Subject s(RecordID("P2"), {{"flag", V::boolean(true)}},
                  {Visit{Timepoint::basal, {{"x", V::numeric(1)}, {"y", V::text("a")}}},
                   Visit{Timepoint::m6, {{"x", V::numeric(2)}, {"y", V::empty()}}}});
  // The baseline flag, both basal values and the 6M x make 4; the empty y at 6M is not counted.
  EXPECT_EQ(s.totalFilled(), 4);
}

TEST(Subject, LooksUpBaselineOrTheFirstMatchingVisit) {
  // A timepoint with id 6M but its own label and order 2.
  const Timepoint relabeled{"6M", 2, Text("seis meses")};
  const Subject s(RecordID("P1"), {{"sexo", V::text("M")}},
                  {Visit{Timepoint::basal, {{"peso", V::numeric(70)}}},
                   Visit{Timepoint::m6, {{"talla", V::numeric(170)}}},
                   Visit{Timepoint::m6, {{"peso", V::numeric(72)}}}});

  EXPECT_EQ(*s.observation("sexo", std::nullopt), V::text("M"));
  EXPECT_EQ(s.observation("peso", std::nullopt), nullptr);  // never looks into visits
  EXPECT_EQ(*s.observation("peso", Timepoint::basal), V::numeric(70));
  EXPECT_EQ(s.observation("sexo", Timepoint::basal), nullptr);  // never looks into the baseline map
  // The first 6M visit holds only talla, and the lookup stops there instead of reading peso from
  // the later 6M visit.
  EXPECT_EQ(s.observation("peso", Timepoint::m6), nullptr);  // only the first 6M visit counts
  // Visits are matched on more than the id, so this timepoint finds no visit.
  EXPECT_EQ(s.visit(relabeled), nullptr);
  EXPECT_EQ(s.observation("talla", relabeled), nullptr);
  EXPECT_EQ(s.visit(Timepoint::m6), &s.visits()[1]);
}

TEST(Subject, EqualityIgnoresMapOrderButNotVisitOrder) {
  const Visit a{Timepoint::basal, {{"x", V::numeric(1)}}}, b{Timepoint::m6, {{"x", V::numeric(2)}}};
  ObservationMap m1, m2;
  m1.emplace("p", V::numeric(1));
  m1.emplace("q", V::numeric(2));
  m2.emplace("q", V::numeric(2));
  m2.emplace("p", V::numeric(1));
  const Subject s1(RecordID("P"), m1, {a, b}), s2(RecordID("P"), m2, {a, b}), s3(RecordID("P"), m1, {b, a});
  // The maps were filled in different orders but hold the same pairs.
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(s1.hash(), s2.hash());
  // Swapping the visits makes the subjects differ and changes the hash.
  EXPECT_NE(s1, s3);
  EXPECT_NE(s1.hash(), s3.hash());
}

}  // namespace
}  // namespace sarvel::domain
