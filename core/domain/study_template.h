#pragma once
// The built-in templates a new study starts from: an empty study or a ready-made design for
// one clinical area, offered by the create-study wizard in the order of kAllStudyTemplates.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/domain/catalog.h"
#include "core/domain/study_blueprint.h"
#include "core/domain/timepoint.h"
#include "core/domain/variable_def.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

enum class StudyTemplate { blank, crswnpBiologics, aavGeneric, raBiologics, hfRef, oncologySolidTumor };

inline constexpr std::array<StudyTemplate, 6> kAllStudyTemplates = {
    StudyTemplate::blank,       StudyTemplate::crswnpBiologics, StudyTemplate::aavGeneric,
    StudyTemplate::raBiologics, StudyTemplate::hfRef,           StudyTemplate::oncologySolidTumor};

// The case name, which is also the template's identifier.
std::string_view rawValue(StudyTemplate t);
inline std::string_view id(StudyTemplate t) { return rawValue(t); }
// The template whose case name equals the text exactly (case-sensitive), otherwise none.
std::optional<StudyTemplate> studyTemplateFromRaw(std::string_view raw);

std::string_view displayName(StudyTemplate t);
std::string_view specialty(StudyTemplate t);
std::string_view summary(StudyTemplate t);

// The template's own follow-up schedule, catalogs and data dictionary (the last two empty for
// the blank template).
const std::vector<Timepoint>& timepoints(StudyTemplate t);
const std::vector<Catalog>& catalogs(StudyTemplate t);
const std::vector<VariableDef>& dictionary(StudyTemplate t);

// The template's blueprint with the texts exactly as passed: no trimming, no check.
StudyBlueprint blueprint(StudyTemplate t, kernel::Text name, std::optional<kernel::Text> author,
                         std::optional<kernel::Text> descriptionText);

}  // namespace sarvel::domain
