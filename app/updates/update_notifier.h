#pragma once
// The process-wide channel of the update service: its status posts and the install request
// that the update control sends. Everything is delivered synchronously on the UI thread.
#include <QObject>
#include <QVariantMap>

namespace sarvel::app {

class UpdateNotifier : public QObject {
  Q_OBJECT
 public:
  static UpdateNotifier& shared();

  // User-information keys of a status post.
  static constexpr const char* kState = "state";
  static constexpr const char* kVersion = "version";
  static constexpr const char* kProgress = "progress";
  static constexpr const char* kMessage = "message";

  void postStatus(const QVariantMap& userInfo) { Q_EMIT directUpdateStatusDidChange(userInfo); }
  void postInstallRequest() { Q_EMIT directUpdateInstallRequested(); }

 Q_SIGNALS:
  void directUpdateStatusDidChange(const QVariantMap& userInfo);
  void directUpdateInstallRequested();
};

}  // namespace sarvel::app
