#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/domain/catalog.h"
#include "core/domain/mutation_error.h"
#include "core/domain/subject.h"
#include "core/domain/subject_list.h"
#include "core/domain/timepoint.h"
#include "core/domain/variable_def.h"
#include "core/kernel/uuid.h"

namespace sarvel::domain {

using kernel::Text;
using kernel::Uuid;

// The version of the core modules.
inline constexpr std::string_view kSarvelVersion = "0.10.0";

// One workbook's dictionary, catalogs, timepoints and subjects under one identity. A value:
// its collections are shared between copies, so a copy costs O(1) and an edit copies only
// the collection it changes.
class Study {
 public:
  Study(Uuid id, Text name, std::vector<VariableDef> dictionary, std::vector<Catalog> catalogs,
        std::vector<Timepoint> timepoints, SubjectList subjects);

  const Uuid& id() const { return id_; }
  const Text& name() const { return name_; }
  const std::vector<VariableDef>& dictionary() const { return *dictionary_; }
  const std::vector<Catalog>& catalogs() const { return *catalogs_; }
  const std::vector<Timepoint>& timepoints() const { return *timepoints_; }
  const SubjectList& subjects() const { return subjects_; }

  Study withName(Text name) const;
  Study withDictionary(std::vector<VariableDef> dictionary) const;
  Study withCatalogs(std::vector<Catalog> catalogs) const;
  Study withTimepoints(std::vector<Timepoint> timepoints) const;
  Study withSubjects(SubjectList subjects) const;

  const VariableDef* variable(const Text& name) const;
  const Catalog* catalog(const Text& name) const;
  // Distinct non-empty domains in order of first appearance.
  std::vector<Text> domains() const;

  // Mutations: each returns a new study or throws MutationError; the receiver never changes.
  // Adding or updating a variable never leaves a missing code under a variable whose type keeps
  // none (keepsMissingCodes): a save would turn it into an ordinary answer.
  Study addingVariable(const VariableDef& v) const;
  Study updatingVariable(const Text& name, const std::function<VariableDef(VariableDef)>& transform) const;
  Study deprecatingVariable(const Text& name, const Text& deprecatedPrefix) const;
  Study addingCatalog(const Catalog& c) const;
  Study upsertingCatalog(const Catalog& c) const;
  Study removingCatalog(const Text& name, bool force) const;
  // A rename as one change: `replacement` takes the place of the first catalog named
  // `oldName` (or, when another catalog already has its name, that catalog's place), every
  // catalog named `oldName` goes, and the variables that used `oldName` now use
  // `replacement.name`, so no reference is left pointing at a catalog that is gone. Throws
  // unknownCatalog when no catalog has `oldName`.
  Study renamingCatalog(const Text& oldName, const Catalog& replacement) const;

  // Names of the variables whose catalog reference names no catalog of this study, in
  // dictionary order (a study in this state fails validation).
  std::vector<Text> variablesWithMissingCatalog() const;
  // Names that more than one variable of the dictionary has, each once, in the order of their
  // second use (a study in this state fails validation, and no save can write it).
  std::vector<Text> repeatedVariableNames() const;

  // A strong hash of the whole value: lists order-sensitive, maps order-insensitive.
  uint64_t hash() const;
  bool sharesSubjectsWith(const Study& other) const { return subjects_.sharesStorageWith(other.subjects_); }
  friend bool operator==(const Study& a, const Study& b);

 private:
  template <typename T>
  using Shared = std::shared_ptr<const std::vector<T>>;

  // Throws missingCodeNotKept when `v`'s type keeps no missing code and a subject holds one
  // under its name.
  void refuseMissingCodesUnder(const VariableDef& v) const;

  Uuid id_;
  Text name_;
  Shared<VariableDef> dictionary_;
  Shared<Catalog> catalogs_;
  Shared<Timepoint> timepoints_;
  SubjectList subjects_;
};

}  // namespace sarvel::domain
