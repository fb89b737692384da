/*
 * Tests StudyDocument, which holds a Study and records each edit that changes it as a labelled
 * StudyChange on an undo stack, with before and after snapshots and a creation time. Edits that
 * leave the study equal record nothing and keep the redo stack, a new edit clears the redo stack,
 * and undo and redo move the same change between the two stacks. Dirtiness is judged against the
 * snapshot last marked clean, so undoing back to that snapshot makes the document clean again, and
 * replace discards both stacks. Observers hear which fields changed, and an undo or redo ends with
 * a notice sent after the change is on the stack it moved to.
 */
#include "core/application/study_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "tests/application/study_fixtures.h"

namespace sarvel::application {
namespace {
using namespace testing;
using namespace std::chrono_literals;
using Field = StudyDocument::Field;

// 13 December 2026, 11:22:14 UTC.
const kernel::Clock::WallTime kDecember13 = kernel::Clock::WallTime(std::chrono::seconds(1797160934));

// Two variables, a catalog that the radio variable refers to, P1 with a basal weight of 70, and P2
// with nothing stored.
Study weightStudy() {
  VariableDef sex = variable("sexo", FieldType::radio);
  sex.choicesCatalog = Text("sexo_cat");
  return study({variable("weight"), sex}, {Catalog{"sexo_cat", {"Hombre", "Mujer"}}},
               {subject("P1", {{"weight", number(70)}}), subject("P2")});
}

TEST(StudyDocument, EditsThatChangeNothingRecordNothingAndKeepTheRedoStack) {
  const std::vector<std::pair<const char*, std::function<void(StudyDocument&)>>> noOps = {
      {"same value", [](StudyDocument& d) { d.setObservation(number(70), "weight", RecordID("P1"), std::nullopt); }},
      {"same catalog", [](StudyDocument& d) { d.upsertCatalog(Catalog{"sexo_cat", {"Hombre", "Mujer"}}); }},
      {"unknown subject", [](StudyDocument& d) { d.setObservation(number(1), "weight", RecordID("P9"), std::nullopt); }},
      {"empty where nothing is stored",
       [](StudyDocument& d) { d.setObservation(ObservationValue::empty(), "weight", RecordID("P2"), std::nullopt); }},
      {"empty at a timepoint without a visit",
       [](StudyDocument& d) { d.setObservation(ObservationValue::empty(), "weight", RecordID("P1"), Timepoint::m6); }},
  };
  // Each case first leaves one change on the redo stack, so the test can see that the no-op edit
  // does not clear it.
  for (const auto& [name, edit] : noOps) {
    SCOPED_TRACE(name);
    StudyDocument doc(weightStudy());
    // One edit followed by its undo leaves the document clean with exactly one redo entry.
    doc.setObservation(number(71), "weight", RecordID("P1"), std::nullopt);
    doc.undo();
    ASSERT_EQ(doc.redoStack().size(), 1u);
    edit(doc);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.redoStack().size(), 1u);
    EXPECT_FALSE(doc.isDirty());
    // performChange with a function that returns the study unchanged must also return false.
    EXPECT_FALSE(doc.performChange("nada", [](const Study& s) { return s; }));
  }
}

TEST(StudyDocument, WritingTheEmptyValueOverAStoredValueIsAnEditThatKeepsTheEntry) {
  StudyDocument doc(weightStudy());
  // P1 stores 70, so writing the empty value here is a real edit.
  doc.setObservation(ObservationValue::empty(), "weight", RecordID("P1"), std::nullopt);
  EXPECT_TRUE(doc.isDirty());
  EXPECT_EQ(doc.nextUndoLabel(), "Editar weight");
  // The key survives, holding the empty value, rather than being erased.
  const ObservationValue* stored = doc.subject(RecordID("P1"))->observation("weight", std::nullopt);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->isEmpty());
  // The subject without a value gained no entry and no visit from the no-op writes.
  doc.setObservation(ObservationValue::empty(), "weight", RecordID("P2"), Timepoint::m6);
  EXPECT_TRUE(doc.subject(RecordID("P2"))->visits().empty());
  // Only the first write was recorded.
  EXPECT_EQ(doc.undoStack().size(), 1u);
}

TEST(StudyDocument, EachEditIsLabelledAndMovesUnchangedBetweenTheStacks) {
  const std::vector<std::pair<std::string, std::function<void(StudyDocument&)>>> edits = {
      {"Editar weight", [](StudyDocument& d) { d.setObservation(number(5), "weight", RecordID("P1"), Timepoint::m6); }},
      {"Añadir variable talla", [](StudyDocument& d) { d.addVariable(variable("talla")); }},
      {"Editar variable weight", [](StudyDocument& d) { d.updateVariable("weight", variable("peso")); }},
      {"Deprecar variable weight", [](StudyDocument& d) { d.deprecateVariable("weight", kDecember13); }},
      {"Editar catálogo grado", [](StudyDocument& d) { d.upsertCatalog(Catalog{"grado", {"I", "II"}}); }},
      {"Eliminar catálogo sexo_cat", [](StudyDocument& d) { d.removeCatalog("sexo_cat", true); }},
      {"Renombrar catálogo sexo_cat", [](StudyDocument& d) { d.renameCatalog("sexo_cat", Catalog{"sexo", {"H", "M"}}); }},
  };
  for (const auto& [label, edit] : edits) {
    SCOPED_TRACE(label);
    // A manual clock fixed at kDecember13 makes createdAt predictable.
    kernel::ManualClock clock(kDecember13);
    const Study original = weightStudy();
    StudyDocument doc(original, clock);
    edit(doc);
    ASSERT_TRUE(doc.canUndo());
    EXPECT_EQ(doc.nextUndoLabel(), label);
    EXPECT_FALSE(doc.nextRedoLabel());
    // Copied so that it can still be compared after undo and redo have moved the change.
    const StudyChange recorded = doc.undoStack().back();
    EXPECT_EQ(recorded.before, original);
    EXPECT_EQ(recorded.after, doc.study());
    EXPECT_EQ(recorded.createdAt, kDecember13);

    doc.undo();
    EXPECT_EQ(doc.study(), original);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.nextRedoLabel(), label);
    EXPECT_FALSE(doc.isDirty());
    doc.redo();
    // redo must put back the very same change, timestamp included.
    EXPECT_EQ(doc.undoStack().back(), recorded);
    EXPECT_EQ(doc.study(), recorded.after);
    EXPECT_TRUE(doc.isDirty());
  }
}

TEST(StudyDocument, DeprecationReturnsTheStampOfTheOldValuesKey) {
  StudyDocument doc(weightStudy());
  // The returned stamp is the instant in UTC with hyphens in the time part, and the kept values
  // move to a key built from "_deprecated_", the stamp, "__" and the old name.
  EXPECT_EQ(doc.deprecateVariable("weight", kDecember13), "2026-12-13T11-22-14Z");
  EXPECT_EQ(doc.observation("_deprecated_2026-12-13T11-22-14Z__weight", RecordID("P1"), std::nullopt), number(70));
  // The variable itself is no longer in the dictionary.
  EXPECT_EQ(doc.study().variable("weight"), nullptr);
}

TEST(StudyDocument, RenamingACatalogIsOneStepThatCarriesItsVariables) {
  StudyDocument doc(weightStudy());
  // The rename changes the catalog's name and repoints sexo to it, as a single undo entry.
  doc.renameCatalog("sexo_cat", Catalog{"SEXO", {"Hombre", "Mujer"}});
  EXPECT_EQ(doc.undoStack().size(), 1u);
  EXPECT_EQ(doc.study().variable("sexo")->choicesCatalog, Text("SEXO"));
  // After the rename no variable refers to a catalog that does not exist.
  EXPECT_TRUE(doc.study().variablesWithMissingCatalog().empty());
  doc.undo();  // one undo brings back both the old name and the reference
  EXPECT_EQ(doc.study().variable("sexo")->choicesCatalog, Text("sexo_cat"));
  EXPECT_NE(doc.study().catalog("sexo_cat"), nullptr);
  EXPECT_FALSE(doc.isDirty());
}

TEST(StudyDocument, UndoRedoAgainstTheSavedSnapshot) {
  StudyDocument doc(weightStudy());
  auto set = [&](double x) { doc.setObservation(number(x), "weight", RecordID("P1"), std::nullopt); };

  set(71);
  doc.undo();
  set(72);  // a different edit after an undo clears the redo stack
  EXPECT_FALSE(doc.canRedo());

  // markClean with no argument takes the current study, which holds 72, as the saved snapshot.
  doc.markClean();
  EXPECT_FALSE(doc.isDirty());
  doc.undo();  // undoing a change made before the save
  EXPECT_TRUE(doc.isDirty());
  doc.redo();
  // Redo returns to the saved snapshot, so the document is clean again.
  EXPECT_FALSE(doc.isDirty());

  set(73);
  doc.undo();
  EXPECT_TRUE(doc.canUndo());
  EXPECT_TRUE(doc.canRedo());
  const Study reloaded = weightStudy();
  // replace drops both stacks and treats the new study as saved.
  doc.replace(reloaded);
  EXPECT_FALSE(doc.canUndo());
  EXPECT_FALSE(doc.canRedo());
  EXPECT_FALSE(doc.isDirty());
  EXPECT_EQ(doc.study(), reloaded);

  doc.undo();  // empty stacks: nothing happens
  doc.redo();
  EXPECT_EQ(doc.study(), reloaded);
}

TEST(StudyDocument, AnEditMadeWhileASaveRanKeepsTheDocumentDirty) {
  StudyDocument doc(weightStudy());
  doc.setObservation(number(71), "weight", RecordID("P1"), std::nullopt);
  const Study written = doc.study();  // the copy a save takes
  doc.setObservation(number(72), "weight", RecordID("P1"), std::nullopt);
  // The document stays dirty because the current study holds 72, not the 71 that was written;
  // undoing to 71 matches the snapshot.
  doc.markClean(written);
  EXPECT_TRUE(doc.isDirty());
  doc.undo();
  EXPECT_FALSE(doc.isDirty());
}

TEST(StudyDocument, UnknownAndDuplicateRecordIdentifiers) {
  // Two subjects share the ID P1.
  StudyDocument doc(study({variable("weight")}, {},
                          {subject("P1", {{"weight", number(1)}}), subject("P1", {{"weight", number(2)}})}));
  EXPECT_EQ(doc.observation("weight", RecordID("P9"), std::nullopt), ObservationValue::empty());
  // A timepoint without a visit reads as the empty value, not as an error.
  EXPECT_EQ(doc.observation("weight", RecordID("P1"), Timepoint::m12), ObservationValue::empty());
  EXPECT_EQ(doc.subject(RecordID("P9")), nullptr);
  // No evaluation context is built for an unknown subject.
  EXPECT_FALSE(doc.evaluationContext(RecordID("P9"), std::nullopt).has_value());
  const auto context = doc.evaluationContext(RecordID("P1"), std::nullopt);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->resolve("weight"), number(1));  // the first of the two

  // Lookups and edits both go to the first P1, and the second keeps its 2.
  EXPECT_EQ(doc.subject(RecordID("P1")), &doc.study().subjects()[0]);
  doc.setObservation(number(9), "weight", RecordID("P1"), std::nullopt);
  EXPECT_EQ(*doc.study().subjects()[0].observation("weight", std::nullopt), number(9));
  EXPECT_EQ(*doc.study().subjects()[1].observation("weight", std::nullopt), number(2));
}

TEST(StudyDocument, AFailingEditReachesTheCallerAndChangesNothing) {
  StudyDocument doc(weightStudy());
  doc.setObservation(number(71), "weight", RecordID("P1"), std::nullopt);
  doc.undo();
  const Study before = doc.study();
  try {
    doc.addVariable(variable("weight"));
    FAIL() << "a duplicate variable was added";
  } catch (const domain::MutationError& error) {
    // The exception's message equals the description of the matching MutationError.
    EXPECT_EQ(error.what(), domain::MutationError::duplicateVariable("weight").description());
  }
  // Removing a catalog that sexo still uses, with false as the second argument, is expected to
  // throw.
  EXPECT_THROW(doc.removeCatalog("sexo_cat", false), domain::MutationError);
  EXPECT_THROW(doc.deprecateVariable("nadie", kDecember13), domain::MutationError);
  // None of the three failed edits changed the study or either stack.
  EXPECT_EQ(doc.study(), before);
  EXPECT_FALSE(doc.canUndo());
  EXPECT_EQ(doc.redoStack().size(), 1u);
  EXPECT_FALSE(doc.isDirty());
}

TEST(StudyDocument, AnEditCopiesOnlyTheSubjectItTouches) {
  std::vector<Subject> subjects;
  // With 10000 subjects, a copy of the whole study can be told apart from a copy of one subject.
  for (int i = 0; i < 10000; ++i) subjects.push_back(subject("P" + std::to_string(i), {{"weight", number(i)}}));
  StudyDocument doc(study({variable("weight")}, {}, std::move(subjects)));
  const Study before = doc.study();

  doc.setObservation(number(-1), "weight", RecordID("P5000"), Timepoint::m6);

  const Study& after = doc.study();
  std::size_t copied = 0;
  for (std::size_t i = 0; i < after.subjects().size(); ++i) {
    // Counts the subjects whose storage is no longer shared with the snapshot taken before the
    // edit.
    if (!after.subjects()[i].sharesStorageWith(before.subjects()[i])) ++copied;
  }
  EXPECT_EQ(copied, 1u);
  EXPECT_FALSE(after.subjects()[5000].sharesStorageWith(before.subjects()[5000]));
  // The undo entry holds the same two values, not copies of them.
  EXPECT_TRUE(doc.undoStack().back().before.sharesSubjectsWith(before));
  EXPECT_TRUE(doc.undoStack().back().after.sharesSubjectsWith(after));
}

TEST(StudyDocument, ObserversHearOfChangedFieldsOnly) {
  StudyDocument doc(weightStudy());
  std::vector<Field> heard;
  // removeObserver takes the handle returned here.
  const auto id = doc.addObserver([&](Field f) { heard.push_back(f); });

  // Setting an equal study and marking an already clean document clean must send nothing.
  doc.setStudy(doc.study());
  doc.markClean();
  doc.setObservation(number(70), "weight", RecordID("P1"), std::nullopt);  // no change
  EXPECT_TRUE(heard.empty());

  doc.setObservation(number(71), "weight", RecordID("P1"), std::nullopt);
  // One edit notifies the study first, then the undo stack, then the redo stack.
  EXPECT_EQ(heard, (std::vector<Field>{Field::study, Field::undoStack, Field::redoStack}));

  doc.removeObserver(id);
  // Once removed, the observer hears nothing of this undo.
  doc.undo();
  EXPECT_EQ(heard.size(), 3u);
}

TEST(StudyDocument, AnUndoOrRedoSaysSoLastWithTheChangeOnTopOfTheStackItWentTo) {
  StudyDocument doc(weightStudy());
  doc.setObservation(number(71), "weight", RecordID("P1"), std::nullopt);
  doc.setObservation(number(72), "weight", RecordID("P2"), std::nullopt);
  const StudyChange second = doc.undoStack().back();
  std::vector<Field> heard;
  std::vector<StudyChange> stepped;
  doc.addObserver([&](Field f) {
    heard.push_back(f);
    // Reads the destination stack when the undone or redone notice arrives, which shows the move
    // is complete by then.
    if (f == Field::undone) stepped.push_back(doc.redoStack().back());
    if (f == Field::redone) stepped.push_back(doc.undoStack().back());
  });

  doc.undo();
  // Undo pops the undo stack, sets the study and pushes onto the redo stack, and undone comes
  // last; redo mirrors this.
  EXPECT_EQ(heard, (std::vector<Field>{Field::undoStack, Field::study, Field::redoStack, Field::undone}));
  heard.clear();
  doc.redo();
  EXPECT_EQ(heard, (std::vector<Field>{Field::redoStack, Field::study, Field::undoStack, Field::redone}));
  EXPECT_EQ(stepped, (std::vector<StudyChange>{second, second}));

  // An edit, a reload and a step with nothing to step over say nothing of the kind.
  heard.clear();
  // This is the only undo below that has something to step over, so it gives the single undone
  // notice counted at the end.
  doc.undo();
  doc.setObservation(number(73), "weight", RecordID("P1"), std::nullopt);  // empties the redo stack
  // replace empties both stacks, so the undo and redo after it do nothing.
  doc.replace(doc.study());
  doc.undo();
  doc.redo();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), Field::undone), 1);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), Field::redone), 0);
}

}  // namespace
}  // namespace sarvel::application
