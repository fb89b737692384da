#pragma once
// A small study for the data-entry tests: a few variables of every field type over three
// domains (and one without a domain), one catalog, and subjects with tricky record ids.
#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/domain/study.h"

namespace sarvel::app::testing {

using domain::FieldType;
using domain::ObservationValue;
using kernel::Text;

inline domain::VariableDef variable(const char* name, const char* domain, FieldType type, bool basalOnly,
                                    bool longitudinal = false) {
  domain::VariableDef v;
  v.variableName = name;
  v.domain = domain;
  v.fieldLabel = std::string("Etiqueta ") + name;
  v.fieldType = type;
  v.isBasalOnly = basalOnly;
  v.isLongitudinal = longitudinal;
  return v;
}

inline domain::Subject subject(const char* id, domain::ObservationMap basal = {},
                               std::vector<domain::Visit> visits = {}) {
  return domain::Subject(domain::RecordID(Text(id)), std::move(basal), std::move(visits));
}

// Dictionary: record_id (identifier), peso (numeric 0..120 kg), sexo (dropdown SEXO),
// embarazo (checkbox, shown only when sexo = "Mujer"), doble (calc peso * 2), fecha (date,
// longitudinal), nota (text, longitudinal), extra (text, no domain), oculto (no flags).
inline domain::Study formStudy(std::vector<domain::Subject> subjects = {}) {
  std::vector<domain::VariableDef> dictionary;
  auto id = variable("record_id", "Identificación", FieldType::text, true);
  id.isIdentifier = true;
  id.fieldLabel = "Código";
  dictionary.push_back(id);
  auto peso = variable("peso", "Antropometría", FieldType::numeric, true);
  peso.textMin = 0;
  peso.textMax = 120;
  peso.unit = Text("kg");
  dictionary.push_back(peso);
  auto sexo = variable("sexo", "Demografía", FieldType::dropdown, true);
  sexo.choicesCatalog = Text("SEXO");
  dictionary.push_back(sexo);
  auto embarazo = variable("embarazo", "Demografía", FieldType::checkbox, true);
  embarazo.branchingLogic = domain::BranchingExpression::make(Text("sexo = \"Mujer\""));
  dictionary.push_back(embarazo);
  auto doble = variable("doble", "Antropometría", FieldType::calc, true);
  doble.calcFormula = domain::CalcFormula::make(Text("peso * 2"));
  dictionary.push_back(doble);
  dictionary.push_back(variable("fecha", "Seguimiento", FieldType::date, false, true));
  dictionary.push_back(variable("nota", "Seguimiento", FieldType::text, false, true));
  dictionary.push_back(variable("extra", "", FieldType::text, true));
  dictionary.push_back(variable("oculto", "Seguimiento", FieldType::text, false, false));
  if (subjects.empty()) {
    subjects = {subject("P001"), subject("RB10"), subject("rb2"), subject("P2")};
  }
  return domain::Study(kernel::Uuid::random(), "Estudio", std::move(dictionary),
                       {domain::Catalog{Text("SEXO"), {Text("Hombre"), Text("Mujer")}}}, domain::Timepoint::standard(),
                       domain::SubjectList(std::move(subjects)));
}

}  // namespace sarvel::app::testing

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']'; }
