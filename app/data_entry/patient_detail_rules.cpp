#include "app/data_entry/patient_detail_rules.h"

namespace sarvel::app {
using Kind = application::AutosaveCoordinator::Status::Kind;

QString PatientDetailRules::subtitle(const domain::Subject& subject, std::size_t timepoints) {
  return QStringLiteral("%1 observaciones · %2 timepoints").arg(subject.totalFilled()).arg(timepoints);
}

PatientDetailRules::SaveLabel PatientDetailRules::saveLabel(const application::AutosaveCoordinator::Status& status,
                                                            bool isDirty) {
  switch (status.kind()) {
    case Kind::saving: return {QStringLiteral("Guardando…"), {}, true, false, SaveTone::plain};
    case Kind::pending: return {QStringLiteral("Pendiente"), QStringLiteral("chronometer"), false, true, SaveTone::plain};
    case Kind::idle: return {QStringLiteral("Guardar"), QStringLiteral("document-save"), false, isDirty, SaveTone::plain};
    case Kind::saved:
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
