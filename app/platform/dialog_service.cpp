#include "app/platform/dialog_service.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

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

void showFileDialog(QWidget* parent, const FilePanelRequest& request, QFileDialog::AcceptMode mode,
                    std::function<void(std::optional<QString>)> done) {
  auto* dialog = new QFileDialog(parent, request.title, request.directory);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
  if (!request.proposedName.isEmpty()) dialog->selectFile(request.proposedName);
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

DialogService& DialogService::current() {
  static QtDialogService qtService;
  return installed() ? *installed() : qtService;
}

void DialogService::setCurrent(DialogService* service) { installed() = service; }

void QtDialogService::alert(QWidget* parent, const AlertRequest& request, std::function<void(int)> done) {
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box->setIcon(QMessageBox::Warning);
  box->setText(request.title);
  box->setInformativeText(request.message);
  std::vector<QAbstractButton*> buttons;
  if (request.buttons.empty()) {
    buttons.push_back(box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
  } else {
    for (const AlertButton& b : request.buttons) buttons.push_back(box->addButton(b.title, roleOf(b.role)));
  }
  QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done](int) {
    QAbstractButton* clicked = box->clickedButton();
    int index = -1;
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i] == clicked) index = static_cast<int>(i);
    done(index);
  });
  box->open();
}

void QtDialogService::openFile(QWidget* parent, const FilePanelRequest& request,
                               std::function<void(std::optional<QString>)> done) {
  showFileDialog(parent, request, QFileDialog::AcceptOpen, std::move(done));
}

void QtDialogService::saveFile(QWidget* parent, const FilePanelRequest& request,
                               std::function<void(std::optional<QString>)> done) {
  showFileDialog(parent, request, QFileDialog::AcceptSave, std::move(done));
}

void ScriptedDialogService::alert(QWidget*, const AlertRequest& request, std::function<void(int)> done) {
  alerts.push_back(request);
  if (!alertAnswers.empty()) {
    const int answer = alertAnswers.front();
    alertAnswers.pop_front();
    done(answer);
    return;
  }
  pending_.push_back(std::move(done));
}

bool ScriptedDialogService::answerAlert(int button) {
  if (pending_.empty()) return false;
  auto done = std::move(pending_.front());
  pending_.pop_front();
  done(button);
  return true;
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
