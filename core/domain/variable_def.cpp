/*
 * Folds every field of one data-dictionary row into a single hash, one Hasher call per field in
 * declaration order, all 19 of them.
 */
#include "core/domain/variable_def.h"

#include "core/kernel/hasher.h"

namespace sarvel::domain {

uint64_t VariableDef::hash() const {
  kernel::Hasher h;
  // Feeders for addOptional: texts and parsed expressions enter by their own hash, bounds as
  // doubles through addDouble.
  const auto text = [](kernel::Hasher& hh, const Text& t) { hh.add(t.hash()); };
  const auto number = [](kernel::Hasher& hh, double x) { hh.addDouble(x); };
  const auto parsed = [](kernel::Hasher& hh, const ParsedExpressionText& p) { hh.add(p.hash()); };
  h.add(variableName.hash()).add(domain.hash());
  h.addOptional(formRedcap, text).addOptional(eventRedcap, text);
  // The field type enters as its numeric value, so the enumerator's number, not its name, decides
  // the hash.
  h.add(fieldLabel.hash()).add(static_cast<uint64_t>(fieldType));
  h.addOptional(choicesCatalog, text).addOptional(textMin, number).addOptional(textMax, number);
  h.addOptional(unit, text).addOptional(branchingLogic, parsed).addOptional(calcFormula, parsed);
  h.addBool(isLongitudinal).addBool(isBasalOnly);
  h.addOptional(fieldNote, text).addOptional(source, text).addOptional(addedInVersion, text);
  h.addOptional(spssLabel, text).addBool(isIdentifier);
  return h.finish();
}

}  // namespace sarvel::domain
