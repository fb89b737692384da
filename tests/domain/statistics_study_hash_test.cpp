/*
 * Checks that Study equality and hash() move together. Any single edit that can change a report
 * makes the study unequal and changes its hash. Equal content hashes alike, whatever the sign of
 * zero or the order in which map entries were inserted. base builds a fixed study from a parsed
 * id. replaceVisitValue rewrites one visit observation through withVisits, so each case differs
 * from base in one place only.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/domain/study.h"
#include "tests/domain/statistics_fixtures.h"

namespace sarvel::domain {
namespace {

using namespace statistics_fixtures;

// The statistics cache keys on the study's hash: any change that can change a report must
// change the hash, and equal studies must hash alike.
Study base() {
  // The fixed id keeps two calls to base() equal. The 6M visit's peso of 0 is the value that the
  // signed-zero and changed-kind cases rewrite.
  return Study(Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC964FF").value(), "Estudio",
               {variable("peso", Collected::longitudinal), variable("edad", Collected::basal)},
               {Catalog{"sino", {"Sí", "No"}}}, Timepoint::standard(),
               {subject("P1", {{"edad", OV::numeric(60)}, {"sexo", OV::text("F")}},
                        {visit(Timepoint::basal, {{"peso", OV::numeric(70)}}),
                         visit(Timepoint::m6, {{"peso", OV::numeric(0)}})}),
                subject("P2", {{"edad", OV::missing(MissingCode::refused)}})});
}

Subject replaceVisitValue(const Subject& s, std::size_t visitIndex, const char* name, OV value) {
  std::vector<Visit> visits = s.visits();
  // insert_or_assign overwrites the key if it already exists. visitIndex must be within the
  // subject's visits.
  visits[visitIndex].observations.insert_or_assign(Text(name), std::move(value));
  return s.withVisits(std::move(visits));
}

TEST(StatisticsStudyHash, ChangesThatMatterChangeTheHash) {
  const Study study = base();
  const auto& subjects = study.subjects();
  struct Case {
    const char* what;
    std::function<Study()> change;
  };
  const Case cases[] = {
      {"timepoints reordered",
       [&] {
         std::vector<Timepoint> tps = Timepoint::standard();
         // Swapping two entries keeps their order fields, so only the sequence differs. List
         // position must therefore be part of the hash.
         std::swap(tps[1], tps[2]);
         return study.withTimepoints(tps);
       }},
      {"one visit value changed",
       [&] { return study.withSubjects({replaceVisitValue(subjects[0], 1, "peso", OV::numeric(1)), subjects[1]}); }},
      {"one value changed kind",
       [&] { return study.withSubjects({replaceVisitValue(subjects[0], 1, "peso", OV::text("0")), subjects[1]}); }},
      {"one baseline value changed",
       [&] {
         return study.withSubjects(
             {subjects[0], subjects[1].withBasalObservations({{"edad", OV::missing(MissingCode::notRecorded)}})});
       }},
      {"subjects reordered", [&] { return study.withSubjects({subjects[1], subjects[0]}); }},
      {"a variable's flag", [&] { return study.updatingVariable("edad", [](VariableDef v) {
                                   v.isBasalOnly = true;
                                   return v;
                                 }); }},
      {"a catalog value", [&] { return study.upsertingCatalog(Catalog{"sino", {"No", "Sí"}}); }},
      {"the name", [&] { return study.withName("Otro"); }},
      {"a timepoint's label", [&] {
         std::vector<Timepoint> tps = Timepoint::standard();
         // Drops only the label; the id and order stay the same.
         tps[0].label.reset();
         return study.withTimepoints(tps);
       }},
  };
  for (const Case& c : cases) {
    const Study changed = c.change();
    // Both checks are needed. An edit that compares equal but hashes differently, or the reverse,
    // would let the statistics cache serve a stale report.
    EXPECT_NE(changed, study) << c.what;
    EXPECT_NE(changed.hash(), study.hash()) << c.what;
  }
}

TEST(StatisticsStudyHash, EqualStudiesHashAlike) {
  const Study study = base();
  EXPECT_EQ(base(), study);
  EXPECT_EQ(base().hash(), study.hash());

  // Negative zero is zero, in values and in bounds.
  const auto& subjects = study.subjects();
  const Study negativeZero =
      study.withSubjects({replaceVisitValue(subjects[0], 1, "peso", OV::numeric(-0.0)), subjects[1]});
  EXPECT_EQ(negativeZero, study);
  EXPECT_EQ(negativeZero.hash(), study.hash());
  const auto withMin = [&](double x) {
    return study.updatingVariable("peso", [x](VariableDef v) {
      v.textMin = x;
      return v;
    });
  };
  // Bounds follow the same rule: -0.0 and 0.0 as textMin must hash the same.
  EXPECT_EQ(withMin(-0.0).hash(), withMin(0.0).hash());

  // Maps do not depend on insertion order.
  ObservationMap forward;
  ObservationMap backward;
  std::vector<std::string> keys;
  // Forty keys are inserted in opposite orders. Equality and hash must depend only on the keys and
  // values.
  for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string(i));
  for (std::size_t i = 0; i < keys.size(); ++i) forward.emplace(Text(keys[i]), OV::numeric(double(i)));
  for (std::size_t i = keys.size(); i-- > 0;) backward.emplace(Text(keys[i]), OV::numeric(double(i)));
  const Study a = study.withSubjects({subjects[0].withBasalObservations(forward)});
  const Study b = study.withSubjects({subjects[0].withBasalObservations(backward)});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
}

}  // namespace
}  // namespace sarvel::domain
