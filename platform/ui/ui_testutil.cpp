/*
 * Gives UI tests their surroundings: a QApplication without a screen, child processes, files,
 * generated pictures, and ways to drive and inspect widgets. EnsureApplication has to run before a
 * widget is made. WhenModalShows has to be called before code that opens a modal dialog and blocks
 * until it closes. TypeText sends its events through FocusIn, and MakeJpeg and MakePng share
 * MakePicture.
 */
#include "platform/ui/ui_testutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

// Qt and the font libraries keep caches for the life of the process on purpose.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libdbus\n";
}

namespace norvik::testing {

// The platform is set before the application is built, because Qt chooses its plugin then. argc
// and argv are static because QApplication keeps referring to them.
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: Qt cannot be torn down among the static destructors.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// Returns -1 for a failed start, a timeout or a crash; output is left alone in the first two
// cases. The limit applies to the start and the run separately, so 1000 can take about 2000 ms.
int RunProgram(const QString& program, const QStringList& arguments, int timeoutMs,
               QByteArray* output) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(1000);
    return -1;
  }
  if (output != nullptr) *output = process.readAll();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool HasProgram(const QString& program) {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

namespace {

QByteArray MakePicture(int width, int height, unsigned rgb, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(rgb));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // JPEG is lossy, so at quality 90 the decoded pixels may differ slightly from rgb.
  image.save(&buffer, format, 90);
  return bytes;
}

}  // namespace

QByteArray MakeJpeg(int width, int height, unsigned rgb) {
  return MakePicture(width, height, rgb, "JPEG");
}

QByteArray MakePng(int width, int height, unsigned rgb) {
  return MakePicture(width, height, rgb, "PNG");
}

// Polls every 10 ms from the event loop, which a modal dialog keeps running. The timer and clock
// are on the heap because they outlast this call. If the time runs out without a modal, action is
// not called.
void WhenModalShows(std::function<void(QWidget& modal)> action, int timeoutMs) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, clock, action = std::move(action), timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && clock->elapsed() < timeoutMs) return;
    // Stopped before action runs, since action may spin the event loop and another tick would use
    // the deleted clock. deleteLater is used because the timer is still emitting the signal that
    // runs this lambda.
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (!modal) return;
    action(*modal);
    // A dialog that action left open is rejected, so that a blocking exec returns.
    if (modal->isVisible()) {
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  });
  timer->start();
}

void ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) qWarning("The window did not become active");
}

// A composite widget may keep the focus in a child, which is then the one to receive the keys.
QWidget* FocusIn(QWidget* widget) {
  QWidget* focus = widget->window()->focusWidget();
  return focus && (focus == widget || widget->isAncestorOf(focus)) ? focus : widget;
}

void TypeText(QWidget* widget, const QString& text) {
  // The focus is looked up for each event, as a key press may move it. The key code is unknown, so
  // handlers have only the text to go by.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(FocusIn(widget), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(FocusIn(widget), &release);
  }
}

void ClickButton(QWidget& modal, const QString& caption) {
  for (QAbstractButton* button : modal.findChildren<QAbstractButton*>()) {
    // The caption must match exactly, including any & that marks a mnemonic. Returning at once
    // matters because the click may destroy the buttons still in the list.
    if (button->text() == caption) return button->click();
  }
}

QString SaveScreenshot(QWidget& widget, const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  widget.grab().save(path, "PNG");
  return path;
}

QStringList LabelsNotRightOfBuddies(QWidget& form) {
  QStringList failures;
  for (QLabel* label : form.findChildren<QLabel*>()) {
    QWidget* buddy = label->buddy();
    if (!buddy || !label->isVisibleTo(&form)) continue;
    const int labelLeft = label->mapTo(&form, QPoint(0, 0)).x();
    const int buddyRight = buddy->mapTo(&form, QPoint(buddy->width(), 0)).x();
    // An edit at x 10 with width 200 ends at 210, so a label starting at 210 passes and one at 205
    // is reported.
    if (labelLeft < buddyRight) {
      failures << QStringLiteral("\"%1\" starts at x %2, left of its edit's right edge %3")
                      .arg(label->text())
                      .arg(labelLeft)
                      .arg(buddyRight);
    }
  }
  return failures;
}

}  // namespace norvik::testing
