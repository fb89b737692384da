#include "app/data_entry/patient_detail_rules.h"

#include <algorithm>

namespace sarvel::app {
using Kind = application::AutosaveCoordinator::Status::Kind;

QString PatientDetailRules::subtitle(const domain::Study& study, const domain::Subject& subject) {
  int64_t filled = subject.totalFilled();
  // The same variable the reader fills from the record-id column and the save writes back
  // into it: one named like the column's header that is not longitudinal.
  const domain::VariableDef* recordId = study.variable(kernel::Text("record_id"));
  if (recordId != nullptr && !recordId->isLongitudinal) {
    const domain::ObservationValue* value = subject.observation(recordId->variableName, std::nullopt);
    if (value != nullptr && !value->isEmpty()) --filled;
  }
  return QStringLiteral("%1 observaciones · %2 timepoints").arg(filled).arg(study.timepoints().size());
}

PatientDetailRules::SaveLabel PatientDetailRules::saveLabel(const application::AutosaveCoordinator::Status& status,
                                                            bool isDirty) {
  switch (status.kind()) {
    case Kind::saving: return {QStringLiteral("Guardando…"), {}, true, false, SaveTone::plain};
    case Kind::pending: return {QStringLiteral("Pendiente"), QStringLiteral("chronometer"), false, true, SaveTone::plain};
    case Kind::idle: return {QStringLiteral("Guardar"), QStringLiteral("document-save"), false, isDirty, SaveTone::plain};
    case Kind::saved:
      // Something newer than that save is only in memory: not "Guardado".
      if (isDirty) return {QStringLiteral("Guardar"), QStringLiteral("document-save"), false, true, SaveTone::plain};
      return {QStringLiteral("Guardado"), QStringLiteral("dialog-ok-apply"), false, false, SaveTone::success};
    case Kind::failed:
      return {QStringLiteral("Error al guardar"), QStringLiteral("dialog-warning"), false, false, SaveTone::failure};
  }
  return {QStringLiteral("Guardar"), QStringLiteral("document-save"), false, false, SaveTone::plain};
}

bool PatientDetailRules::saveEnabled(bool hasFile, const application::AutosaveCoordinator::Status& status) {
  return hasFile && status.kind() != Kind::saving;
}

}  // namespace sarvel::app
