#include "app/shell/settings_presentation.h"

#include <gtest/gtest.h>

namespace sarvel::app {
namespace {

TEST(SettingsPresentation, VersionWithBuildAndTheAcceptedCaption) {
  struct Case {
    std::optional<QString> version, build;
    QString text;
  };
  const Case cases[] = {{"1.4.0", "27", "1.4.0 (27)"},
                        {std::nullopt, std::nullopt, "0.0 (0)"},
                        {std::nullopt, "31", "0.0 (31)"},
                        {"2.0", std::nullopt, "2.0 (0)"}};
  for (const Case& c : cases) EXPECT_EQ(SettingsPresentation::versionString(c.version, c.build), c.text);
  EXPECT_EQ(SettingsPresentation::acceptedNoticeCaption(QStringLiteral("Has aceptado el aviso versión"), 2),
            QStringLiteral("Has aceptado el aviso versión 2."));
  EXPECT_EQ(SettingsPresentation::acceptedNoticeCaption(QStringLiteral("Accepted notice version"), -1),
            QStringLiteral("Accepted notice version -1."));
  EXPECT_EQ(SettingsPresentation::coreVersionLine(), QStringLiteral("SarvelCore 0.10.0"));
}

}  // namespace
}  // namespace sarvel::app
