#pragma once
// A two-way link between one form field and one stored value of the live document. It keeps
// no copy of the value: every read asks the document, every write goes through the
// document's labelled edit ("Editar <variable>"), which records nothing when the value is
// already stored or the subject is gone.
#include <optional>

#include "core/application/study_document.h"
#include "core/domain/observation_value.h"
#include "core/domain/record_id.h"
#include "core/domain/timepoint.h"

namespace sarvel::app {

class ObservationBinding {
 public:
  // No timepoint: the subject's baseline observations; a timepoint: that timepoint's visit.
  ObservationBinding(application::StudyDocument& document, kernel::Text variable, domain::RecordID subject,
                     std::optional<domain::Timepoint> timepoint)
      : document_(&document),
        variable_(std::move(variable)),
        subject_(std::move(subject)),
        timepoint_(std::move(timepoint)) {}

  domain::ObservationValue read() const { return document_->observation(variable_, subject_, timepoint_); }
  void write(const domain::ObservationValue& value) const {
    document_->setObservation(value, variable_, subject_, timepoint_);
  }

  application::StudyDocument& document() const { return *document_; }
  const kernel::Text& variable() const { return variable_; }
  const std::optional<domain::Timepoint>& timepoint() const { return timepoint_; }

 private:
  application::StudyDocument* document_;
  kernel::Text variable_;
  domain::RecordID subject_;
  std::optional<domain::Timepoint> timepoint_;
};

}  // namespace sarvel::app
