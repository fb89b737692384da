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

std::optional<int> PatientDetailRules::segmentWidthCap(const std::vector<int>& wanted, int room) {
  long total = 0;
  for (int w : wanted) total += w;
  if (wanted.empty() || total <= room) return std::nullopt;
  std::vector<int> sorted = wanted;
  std::sort(sorted.begin(), sorted.end());
  // Segments narrower than an even share of what is left keep their width; the rest share it.
  long left = std::max(room, 0);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const long share = left / static_cast<long>(sorted.size() - i);
    if (sorted[i] > share) return static_cast<int>(share);
    left -= sorted[i];
  }
  return sorted.back();
}

bool PatientDetailRules::saveEnabled(bool hasFile, const application::AutosaveCoordinator::Status& status) {
  return hasFile && status.kind() != Kind::saving;
}

}  // namespace sarvel::app
