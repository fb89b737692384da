/*
 * Checks the dialog service against real Qt widgets. It covers which button Return and Escape
 * press, and that an alert that rose on its own refuses keys until a quiet moment with no key
 * held. It also checks that dismissing by tag closes only matching alerts, that a short title
 * leaves the message a reading width, and that a save panel shows its message as plain text. Each
 * test shows a parent window, opens a dialog through QtDialogService, finds the QMessageBox or
 * QFileDialog among the parent's children, and catches the answer from the callback in a
 * std::optional. The unasked-alert test gives the key guard a ManualClock through
 * UnaskedAlertKeys::setClock and clears it after each case.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <optional>

#include "app/platform/alert_key_guard.h"
#include "app/platform/dialog_service.h"
#include "app/platform/unasked_alert_keys.h"
#include "core/kernel/clock.h"

namespace sarvel::app {
namespace {

using Role = AlertButton::Role;

// Title and message carry markup so the tests can see it shown literally. The destructive button
// comes first, so the button that keeps the user's edits is index 1.
AlertRequest reloadOverEdits() {
  return {QStringLiteral("<i>cambió</i>"), QStringLiteral("<b>CAT</b>"),
          {{QStringLiteral("Recargar desde disco"), Role::destructive}, {QStringLiteral("Seguir editando"), Role::cancel}}};
}

// The cancel button is index 0 and the destructive one index 1, the reverse of reloadOverEdits.
AlertRequest removal() {
  return {QStringLiteral("¿Eliminar?"), QStringLiteral("<b>CAT</b>"),
          {{QStringLiteral("Cancelar"), Role::cancel}, {QStringLiteral("Eliminar"), Role::destructive}}};
}

// Polls with QTest::qWaitFor's default timeout until the parent has a visible QMessageBox child.
// It returns that box, or null if none showed in time, so every caller asserts on the result.
QMessageBox* openBox(QWidget& parent) {
  QMessageBox* box = nullptr;
  const bool shown = QTest::qWaitFor([&] {
    box = parent.findChild<QMessageBox*>();
    return box != nullptr && box->isVisible();
  });
  return shown ? box : nullptr;
}

// Return and Escape both go to the cancel button wherever it stands: index 0 in removal and index
// 1 when the destructive button is first. No buttons, or a single accept button, gives 0. A lone
// destructive button gives -1 for both keys, not its own index.
TEST(AlertKeys, ReturnAndEscapeKeepTheUsersWork) {
  struct Case {
    const char* name;
    AlertRequest request;
    int returnButton;
    int escapeButton;
  };
  const Case cases[] = {
      {"removal", removal(), 0, 0},
      {"destructive first",
       {QStringLiteral("t"), QStringLiteral("m"),
        {{QStringLiteral("Recargar desde disco"), Role::destructive}, {QStringLiteral("Seguir editando"), Role::cancel}}},
       1, 1},
      {"plain OK", {QStringLiteral("t"), QStringLiteral("m"), {}}, 0, 0},
      {"one accept", {QStringLiteral("t"), QStringLiteral("m"), {{QStringLiteral("OK"), Role::accept}}}, 0, 0},
      {"destructive only",
       {QStringLiteral("t"), QStringLiteral("m"), {{QStringLiteral("Borrar"), Role::destructive}}}, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(alertDefaultButton(c.request), c.returnButton) << c.name;
    EXPECT_EQ(alertEscapeButton(c.request), c.escapeButton) << c.name;
  }
}

TEST(AlertKeys, ReturnOnTheRealAlertPressesTheKeepingButtonAndNamesStayText) {
  // The same round runs for Return and for Escape. Each round builds its own parent and service,
  // so openBox cannot find the previous round's alert.
  for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
    QWidget parent;
    parent.show();
    std::optional<int> answer;
    QtDialogService service;
    service.alert(&parent, reloadOverEdits(), [&](int pressed) { answer = pressed; });
    QMessageBox* box = openBox(parent);
    ASSERT_NE(box, nullptr);
    // The informative label is found by Qt's internal object name. Both it and the main text must
    // be plain text, so the markup in reloadOverEdits is never rendered.
    const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    QTest::keyClick(box, static_cast<Qt::Key>(key));
    // The answer comes through the callback, possibly only after the event loop runs, so the test
    // waits for it instead of reading it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    // Index 1 is the cancel button "Seguir editando", the one that keeps the edits.
    EXPECT_EQ(*answer, 1) << key;
  }
}

// Keys over an alert that rose by itself, and what they answered. Each step moves the clock
// the guard reads, then presses or lets go of a key where the keyboard is: in the window
// beneath before the alert rises, in the alert after.
TEST(UnaskedAlert, TakesKeysOnlyAfterAQuietMomentWithNoKeyHeld) {
  using namespace std::chrono_literals;
  struct Step {
    std::chrono::milliseconds after;  // since the step before
    // `heldClick`: a press and release with `modifiers` down, and no press of those modifier
    // keys of its own, as when they went down before the alert rose.
    enum { click, press, release, rise, heldClick } what;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  };
  struct Case {
    const char* name;
    bool unasked;
    std::vector<Step> steps;
    std::optional<int> answer;  // the button pressed by the end; none: still standing
  };
  // rise opens the alert with no delay; click builds a press-and-release step after the given
  // delay.
  const auto rise = Step{0ms, Step::rise};
  const auto click = [](std::chrono::milliseconds after, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    return Step{after, Step::click, key, modifiers};
  };
  // In "Return and Space right after it rose", keys 50ms apart fall inside the guard's quiet, so
  // the alert is still standing at the end. In the typing cases each key restarts the quiet, so
  // Return 400ms after X is refused, while 800ms of silence before Return lets it through. A key
  // held down as the alert rose blocks Return until that key is let go and a quiet follows.
  const Case cases[] = {
      {"asked for: Return answers at once", false, {rise, click(0ms, Qt::Key_Return)}, 1},
      {"Return and Space right after it rose", true, {rise, click(50ms, Qt::Key_Space), click(50ms, Qt::Key_Return)},
       std::nullopt},
      {"Escape after the quiet", true, {rise, click(800ms, Qt::Key_Escape)}, 1},
      {"typing that goes on past the quiet, then Return before a pause", true,
       {rise, click(300ms, Qt::Key_O), click(300ms, Qt::Key_S), click(300ms, Qt::Key_Space), click(300ms, Qt::Key_X),
        click(400ms, Qt::Key_Return)},
       std::nullopt},
      {"typing that stops, then Return after a pause", true,
       {rise, click(300ms, Qt::Key_O), click(300ms, Qt::Key_Space), click(800ms, Qt::Key_Return)}, 1},
      {"Space with a Shift held down since before it rose", true,
       {rise, Step{900ms, Step::heldClick, Qt::Key_Space, Qt::ShiftModifier}}, std::nullopt},
      {"Shift pressed after the quiet, then Shift+Space", true,
       {rise, click(900ms, Qt::Key_Space, Qt::ShiftModifier)}, 1},
      {"a key held down as it rose, then Return", true,
       {Step{0ms, Step::press, Qt::Key_A}, rise, click(800ms, Qt::Key_Return), Step{0ms, Step::release, Qt::Key_A}},
       std::nullopt},
      {"that key let go, then Return after the quiet", true,
       {Step{0ms, Step::press, Qt::Key_A}, rise, click(800ms, Qt::Key_Return), Step{100ms, Step::release, Qt::Key_A},
        click(800ms, Qt::Key_Return)},
       1},
  };
  // Installed once for all cases. Each case then hands the guard its own ManualClock, so time
  // moves only by the steps' delays.
  UnaskedAlertKeys::install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel::ManualClock clock;
    UnaskedAlertKeys::setClock(&clock);
    QWidget parent;
    parent.show();
    // Every case starts with the parent as the active window before any key is sent or the alert
    // rises.
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    QtDialogService service;
    std::optional<int> answer;
    QPointer<QMessageBox> box;
    for (const Step& step : c.steps) {
      clock.advance(step.after);
      // The QPointer is null until the rise step. After it, keys go to the alert's focused widget,
      // or to the box when nothing has focus; before it, they go to the parent window.
      QWidget* target = box ? (box->focusWidget() ? box->focusWidget() : box.data()) : &parent;
      switch (step.what) {
        case Step::rise: {
          AlertRequest request = reloadOverEdits();
          request.unasked = c.unasked;
          service.alert(&parent, request, [&](int pressed) { answer = pressed; });
          box = openBox(parent);
          ASSERT_NE(box, nullptr);
          break;
        }
        case Step::click: QTest::keyClick(target, step.key, step.modifiers); break;
        case Step::press: QTest::keyPress(target, step.key, step.modifiers); break;
        case Step::release: QTest::keyRelease(target, step.key, step.modifiers); break;
        // Raw events carry the modifier without any press of the modifier key itself, so the guard
        // sees a modifier that was already down before the alert rose. The text " " is the space
        // typed.
        case Step::heldClick:
          for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, step.key, step.modifiers, QStringLiteral(" "));
            QApplication::sendEvent(target, &event);
          }
          break;
      }
      // Runs pending events after every step, so an answer a key causes reaches the callback
      // before the clock moves again.
      QCoreApplication::processEvents();
    }
    // An expected answer is waited for. Otherwise the alert must still be visible, and done(-1)
    // closes it so it does not outlive its case.
    if (c.answer) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
      EXPECT_EQ(*answer, *c.answer);
    } else {
      EXPECT_FALSE(answer.has_value()) << "answered " << *answer;
      ASSERT_TRUE(box);
      EXPECT_TRUE(box->isVisible());
      box->done(-1);
    }
    // The clock is local to the loop body, so the guard must stop pointing at it before it is
    // destroyed.
    UnaskedAlertKeys::setClock(nullptr);
  }
}

// The quiet restarts at each refused press: 700ms after the alert rose is refused, and so is
// 1400ms. At 2500ms another key is held, so that press is refused too. A press kQuiet after 2500ms
// with nothing held opens the guard. From then on even a press with a key held is taken.
TEST(UnaskedAlert, TheGuardOpensOnceAndStaysOpen) {
  using namespace std::chrono_literals;
  const AlertKeyGuard::Time appeared{};
  AlertKeyGuard guard(appeared);
  EXPECT_FALSE(guard.takesPress(appeared + 700ms, false));
  EXPECT_FALSE(guard.takesPress(appeared + 1400ms, false)) << "the quiet starts again at each key";
  EXPECT_FALSE(guard.takesPress(appeared + 2500ms, true)) << "another key is held";
  EXPECT_FALSE(guard.isOpen());
  EXPECT_TRUE(guard.takesPress(appeared + 2500ms + AlertKeyGuard::kQuiet, false));
  EXPECT_TRUE(guard.isOpen());
  EXPECT_TRUE(guard.takesPress(appeared + 2500ms + AlertKeyGuard::kQuiet + 1ms, true)) << "open for good";
}

// A short title over a long message, shown over a 1280 by 800 parent.
TEST(AlertLayout, AShortTitleLeavesTheMessageAReadingWidthAndReadsAsATitle) {
  // The deprecation question: a short title over a long message.
  const AlertRequest request(QStringLiteral("Deprecar variable"),
                             QStringLiteral("La variable peso_kg saldrá del DICCIONARIO. Sus datos se conservarán bajo "
                                            "una clave _deprecated_."),
                             {{QStringLiteral("Cancelar"), Role::cancel}, {QStringLiteral("Deprecar"), Role::destructive}});
  QWidget parent;
  parent.resize(1280, 800);
  parent.show();
  QtDialogService service;
  service.alert(&parent, request, [](int) {});
  QMessageBox* box = openBox(parent);
  ASSERT_NE(box, nullptr);
  const auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  const auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_NE(title, nullptr);
  ASSERT_NE(message, nullptr);
  // The message wraps into a few lines, not a thin column of one or two words each.
  const int lines = message->height() / message->fontMetrics().lineSpacing();
  EXPECT_LE(lines, 3) << "message " << message->width() << " x " << message->height();
  EXPECT_GE(message->width(), 300);
  EXPECT_GE(box->width(), 380);
  // The title stands out from the message: heavier and larger.
  EXPECT_GE(title->font().weight(), QFont::DemiBold);
  // QFontInfo reports the font actually matched, so the two pixel sizes are compared as rendered.
  EXPECT_GT(QFontInfo(title->font()).pixelSize(), QFontInfo(message->font()).pixelSize());
  box->done(-1);
}

// dismiss closes only the alerts over that parent whose tag matches, and their callback receives
// -1.
TEST(AlertDismiss, ClosesOnlyTheTaggedAlertsOverThatWindow) {
  QWidget parent;
  parent.show();
  QtDialogService service;
  AlertRequest tagged = removal();
  tagged.tag = QStringLiteral("external-change");
  std::optional<int> taggedAnswer;
  service.alert(&parent, tagged, [&](int pressed) { taggedAnswer = pressed; });
  ASSERT_NE(openBox(parent), nullptr);
  // A different tag leaves the alert open and unanswered.
  service.dismiss(&parent, QStringLiteral("other"));
  QApplication::processEvents();
  EXPECT_FALSE(taggedAnswer.has_value());
  service.dismiss(&parent, QStringLiteral("external-change"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return taggedAnswer.has_value(); }));
  EXPECT_EQ(*taggedAnswer, -1);

  // The scripted service queues two alerts. Dismissing by tag answers only the tagged one with -1,
  // leaving the untagged removal pending for pressReturn to answer.
  ScriptedDialogService scripted;
  std::optional<int> scriptedAnswer;
  scripted.alert(&parent, tagged, [&](int pressed) { scriptedAnswer = pressed; });
  scripted.alert(&parent, removal(), [](int) {});
  scripted.dismiss(&parent, QStringLiteral("external-change"));
  EXPECT_EQ(scriptedAnswer, -1);
  EXPECT_EQ(scripted.pendingAlertCount(), 1u);
  EXPECT_TRUE(scripted.pressReturn());
}

TEST(FilePanel, ASavePanelShowsItsMessageAboveTheFolderAsText) {
  QWidget parent;
  parent.show();
  FilePanelRequest request;
  request.title = QStringLiteral("Crear nuevo workbook");
  request.directory = QDir::tempPath();
  request.proposedName = QStringLiteral("estudio.xlsx");
  request.message = QStringLiteral("Elige dónde guardar el archivo <b>.xlsx</b> del estudio.");
  // The outer optional records that the callback ran; the inner one is the chosen path, empty when
  // the panel is cancelled.
  std::optional<std::optional<QString>> answer;
  QtDialogService().saveFile(&parent, request, [&](std::optional<QString> path) { answer = path; });
  QFileDialog* panel = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    panel = parent.findChild<QFileDialog*>();
    return panel && panel->isVisible();
  }));
  // The message is a label found by the object name "panelMessage", and its markup must stay
  // literal.
  auto* message = panel->findChild<QLabel*>(QStringLiteral("panelMessage"));
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->text(), request.message);
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  // Above the name field and the buttons, on the panel's full width.
  auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  // Compares the label's bottom edge with the name field's top edge, both mapped into panel
  // coordinates.
  EXPECT_LT(message->mapTo(panel, QPoint(0, message->height())).y(), name->mapTo(panel, QPoint(0, 0)).y());
  EXPECT_EQ(name->text(), QStringLiteral("estudio.xlsx"));
  // The QPointer turns null once the panel is deleted, so the wait covers both the answer and the
  // panel going away after reject.
  QPointer<QFileDialog> closed(panel);
  panel->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value() && closed.isNull(); }));
  EXPECT_EQ(*answer, std::nullopt);

  // A panel without a message has no such line.
  QtDialogService().openFile(&parent, FilePanelRequest{}, [](std::optional<QString>) {});
  ASSERT_TRUE(QTest::qWaitFor([&] {
    panel = parent.findChild<QFileDialog*>();
    return panel && panel->isVisible();
  }));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("panelMessage")), nullptr);
  panel->reject();
}

}  // namespace
}  // namespace sarvel::app
