#include "app/platform/dialog_service.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "app/platform/keyboard_return.h"
#include "app/platform/plain_text.h"
#include "app/platform/standing_dialogs.h"
#include "app/platform/theme.h"
#include "app/platform/unasked_alert_keys.h"

namespace sarvel::app {
namespace {
DialogService*& installed() {
  static DialogService* service = nullptr;
  return service;
}

QMessageBox::ButtonRole roleOf(AlertButton::Role role) {
  switch (role) {
    case AlertButton::Role::cancel: return QMessageBox::RejectRole;
    case AlertButton::Role::destructive: return QMessageBox::DestructiveRole;
    case AlertButton::Role::accept: return QMessageBox::AcceptRole;
    case AlertButton::Role::normal: break;
  }
  return QMessageBox::ActionRole;
}

int buttonWithRole(const AlertRequest& request, AlertButton::Role role) {
  for (std::size_t i = 0; i < request.buttons.size(); ++i)
    if (request.buttons[i].role == role) return static_cast<int>(i);
  return -1;
}

QMessageBox::Icon iconOf(AlertRequest::Kind kind) {
  switch (kind) {
    case AlertRequest::Kind::information: return QMessageBox::Information;
    case AlertRequest::Kind::critical: return QMessageBox::Critical;
    case AlertRequest::Kind::warning: break;
  }
  return QMessageBox::Warning;
}

const char* const kTagProperty = "sarvelAlertTag";
// The message's reading width (a longer message wraps at it) and the title's size.
constexpr int kAlertMessageWidth = 380;
constexpr int kAlertTitleSize = 15;

// A desktop's own file dialog has no place for a message: the panel is Qt's, with the
// message in a row of its own above everything else.
void showPanelMessage(QFileDialog* dialog, const QString& message) {
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
  if (!grid) return;
  struct Placed {
    QLayoutItem* item;
    int row, column, rowSpan, columnSpan;
  };
  std::vector<Placed> placed;
  while (grid->count() > 0) {
    Placed p{nullptr, 0, 0, 1, 1};
    grid->getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
    p.item = grid->takeAt(0);
    placed.push_back(p);
  }
  auto* label = new QLabel(message, dialog);
  label->setObjectName(QStringLiteral("panelMessage"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  grid->addWidget(label, 0, 0, 1, std::max(1, grid->columnCount()));
  for (const Placed& p : placed) grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
}

void showFileDialog(QWidget* parent, const FilePanelRequest& request, QFileDialog::AcceptMode mode,
                    std::function<void(std::optional<QString>)> done) {
  auto* dialog = new QFileDialog(parent, request.title, request.directory);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  returnKeyboardOnClose(dialog);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
  if (!request.defaultSuffix.isEmpty()) dialog->setDefaultSuffix(request.defaultSuffix);
  if (!request.proposedName.isEmpty()) dialog->selectFile(request.proposedName);
  if (!request.message.isEmpty()) showPanelMessage(dialog, request.message);
  auto answered = std::make_shared<bool>(false);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& file) {
    *answered = true;
    done(file);
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
    if (!*answered) done(std::nullopt);
  });
  dialog->open();
}
}  // namespace

int alertDefaultButton(const AlertRequest& request) {
  if (request.buttons.empty()) return 0;
  if (const int keep = buttonWithRole(request, AlertButton::Role::cancel); keep >= 0) return keep;
  if (const int accept = buttonWithRole(request, AlertButton::Role::accept); accept >= 0) return accept;
  if (request.buttons.size() == 1 && request.buttons.front().role != AlertButton::Role::destructive) return 0;
  return -1;
}

int alertEscapeButton(const AlertRequest& request) {
  if (request.buttons.empty()) return 0;
  if (const int keep = buttonWithRole(request, AlertButton::Role::cancel); keep >= 0) return keep;
  // An alert that only informs closes on Escape like on its one button.
  if (request.buttons.size() == 1 && request.buttons.front().role != AlertButton::Role::destructive) return 0;
  return -1;
}

DialogService& DialogService::current() {
  static QtDialogService qtService;
  return installed() ? *installed() : qtService;
}

void DialogService::setCurrent(DialogService* service) { installed() = service; }

void DialogService::alert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done) {
  AlertRequest shown = request;
  shown.title = shownText(request.title);
  shown.message = shownText(request.message);
  showAlert(parent, shown, std::move(done));
}

void DialogService::answerStanding(QWidget* window) {
  if (!window) return;
  answerStandingAlerts(window);
  // An answer may close more than its own dialog, or open another: the dialogs are looked up
  // again after each one, and each is answered once.
  std::vector<QPointer<QWidget>> answered;
  for (;;) {
    QWidget* top = nullptr;
    const QList<QWidget*> standing = standingDialogs(window);
    for (auto it = standing.rbegin(); it != standing.rend() && !top; ++it) {
      if (std::find(answered.begin(), answered.end(), *it) == answered.end()) top = *it;
    }
    if (!top) return;
    answered.emplace_back(top);
    if (auto* box = qobject_cast<QMessageBox*>(top)) {
      if (QAbstractButton* keep = box->escapeButton()) {
        keep->click();
      } else {
        box->done(-1);  // no choice is safe to press: closed without an answer
      }
    } else if (auto* dialog = qobject_cast<QDialog*>(top)) {
      dialog->reject();
    } else {
      top->close();
    }
  }
}

void QtDialogService::showAlert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done) {
  // Over a dialog that stands over the window (an editor), the alert stands over that dialog:
  // it shows above it, holds it until answered and takes the keyboard, which then goes back
  // to the dialog. Beside it, the keyboard could land in the window both of them block.
  QWidget* over = parent;
  if (parent) {
    const QList<QWidget*> standing = standingDialogs(parent->window());
    if (!standing.isEmpty()) over = standing.back();
  }
  auto* box = new QMessageBox(over);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  returnKeyboardOnClose(box);
  box->setIcon(iconOf(request.kind));
  box->setTextFormat(Qt::PlainText);
  box->setText(request.title);
  box->setInformativeText(request.message);
  // The first line is the alert's title: it reads as one, above the message.
  if (auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    title->setFont(Theme::uiFont(kAlertTitleSize, QFont::DemiBold));
  }
  if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    // Qt guesses rich text for the informative line; names from a workbook are shown as written.
    informative->setTextFormat(Qt::PlainText);
    // Qt sizes an alert by its title alone and wraps the message into whatever width that
    // leaves, a thin column under a short title: the message gets a reading width of its own.
    int widest = 0;
    for (const QString& paragraph : request.message.split(QLatin1Char('\n')))
      widest = std::max(widest, informative->fontMetrics().horizontalAdvance(paragraph));
    informative->setMinimumWidth(std::min(widest, kAlertMessageWidth));
  }
  if (!request.tag.isEmpty()) box->setProperty(kTagProperty, request.tag);
  std::vector<QAbstractButton*> buttons;
  if (request.buttons.empty()) {
    buttons.push_back(box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
  } else {
    for (const AlertButton& b : request.buttons) buttons.push_back(box->addButton(b.title, roleOf(b.role)));
  }
  const int defaultIndex = alertDefaultButton(request);
  const int escapeIndex = alertEscapeButton(request);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // QMessageBox makes the first accept-role button the default when none is set; every other
    // push button is made never to take Return by itself.
    if (auto* push = qobject_cast<QPushButton*>(buttons[i])) push->setAutoDefault(false);
  }
  if (defaultIndex >= 0) {
    if (auto* push = qobject_cast<QPushButton*>(buttons[static_cast<std::size_t>(defaultIndex)])) {
      box->setDefaultButton(push);
      push->setFocus();
    }
  } else {
    box->setDefaultButton(static_cast<QPushButton*>(nullptr));
  }
  if (escapeIndex >= 0) box->setEscapeButton(buttons[static_cast<std::size_t>(escapeIndex)]);
  QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done](int) {
    QAbstractButton* clicked = box->clickedButton();
    int index = -1;
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i] == clicked) index = static_cast<int>(i);
    done(index);
  });
  box->open();
  if (request.unasked) UnaskedAlertKeys::guard(box);
  // It takes the keyboard from the window it stands over and that window's dialogs, which it
  // blocks (where keys would go nowhere), never from a window the user is in elsewhere.
  QTimer::singleShot(0, box, [box, owner = QPointer<QWidget>(parent ? parent->window() : nullptr)] {
    if (!box->isVisible() || !owner) return;
    const QWidget* active = QApplication::activeWindow();
    bool ours = active == nullptr;
    for (const QWidget* w = active; w && !ours; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
      ours = w == owner;
    }
    if (!ours) return;
    box->raise();
    box->activateWindow();
  });
}

void QtDialogService::dismiss(QWidget* parent, const QString& tag) {
  if (!parent || tag.isEmpty()) return;
  // Its own alerts, also those standing over a dialog of its own.
  for (QMessageBox* box : parent->findChildren<QMessageBox*>()) {
    if (box->property(kTagProperty).toString() != tag) continue;
    box->done(-1);  // finished() reports no clicked button: done(-1)
  }
}

void QtDialogService::openFile(QWidget* parent, const FilePanelRequest& request,
                               std::function<void(std::optional<QString>)> done) {
  showFileDialog(parent, request, QFileDialog::AcceptOpen, std::move(done));
}

void QtDialogService::saveFile(QWidget* parent, const FilePanelRequest& request,
                               std::function<void(std::optional<QString>)> done) {
  showFileDialog(parent, request, QFileDialog::AcceptSave, std::move(done));
}

void ScriptedDialogService::showAlert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done) {
  alerts.push_back(request);
  if (!alertAnswers.empty()) {
    const int answer = alertAnswers.front();
    alertAnswers.pop_front();
    done(answer);
    return;
  }
  pending_.push_back({parent, request, std::move(done)});
}

void ScriptedDialogService::dismiss(QWidget* parent, const QString& tag) {
  if (tag.isEmpty()) return;
  std::vector<std::function<void(int)>> closed;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->parent == parent && it->request.tag == tag) {
      closed.push_back(std::move(it->done));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& done : closed) done(-1);
}

void ScriptedDialogService::answerStandingAlerts(QWidget* window) {
  const auto over = [window](QWidget* parent) {
    for (QWidget* w = parent; w;) {
      QWidget* beneath = w->window();
      if (beneath == window) return true;
      w = beneath->parentWidget();
    }
    return false;
  };
  // The newest first: it stands on top.
  for (std::size_t i = pending_.size(); i-- > 0;) {
    if (i >= pending_.size() || !over(pending_[i].parent)) continue;
    Pending answered = std::move(pending_[i]);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    answered.done(alertEscapeButton(answered.request));
  }
}

bool ScriptedDialogService::answerAlert(int button) {
  if (pending_.empty()) return false;
  auto done = std::move(pending_.front().done);
  pending_.pop_front();
  done(button);
  return true;
}

bool ScriptedDialogService::pressReturn() {
  if (pending_.empty()) return false;
  return answerAlert(alertDefaultButton(pending_.front().request));
}

bool ScriptedDialogService::pressEscape() {
  if (pending_.empty()) return false;
  return answerAlert(alertEscapeButton(pending_.front().request));
}

void ScriptedDialogService::openFile(QWidget*, const FilePanelRequest& request,
                                     std::function<void(std::optional<QString>)> done) {
  filePanels.push_back(request);
  std::optional<QString> answer;
  if (!fileAnswers.empty()) {
    answer = fileAnswers.front();
    fileAnswers.pop_front();
  }
  done(answer);
}

void ScriptedDialogService::saveFile(QWidget* parent, const FilePanelRequest& request,
                                     std::function<void(std::optional<QString>)> done) {
  openFile(parent, request, std::move(done));
}

}  // namespace sarvel::app
