// Helpers of the user-interface tests: the one application object the widgets need
// (offscreen), a scratch folder, and running the command-line tools the tests compare with.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

class QWidget;

// Shows a QString as UTF-8 in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace norvik::testing {

// Creates the process's application object on the offscreen platform, once.
void EnsureApplication();

// A base of test fixtures whose members are widgets: the application comes first.
struct TWithApplication {
  TWithApplication() { EnsureApplication(); }
};

// Runs Program with Arguments and returns its exit code (-1 when it could not start or ran
// longer than TimeoutMs); its output goes to *Output when given.
int RunProgram(const QString& program, const QStringList& arguments, int timeoutMs,
               QByteArray* output = nullptr);

// True when Program is found on the search path.
bool HasProgram(const QString& program);

QByteArray ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const QByteArray& bytes);

// A small JPEG picture of the given size and colour.
QByteArray MakeJpeg(int width, int height, unsigned rgb);
// The same as PNG.
QByteArray MakePng(int width, int height, unsigned rgb);

// Runs Action on the next modal window once it shows (a message box, a file dialog), from the
// event loop of that window; a test that opens a modal window sets its answer up first. The
// window is rejected when Action leaves it open, and when none shows within TimeoutMs.
void WhenModalShows(std::function<void(QWidget& modal)> action, int timeoutMs = 10000);

// Shows a window and makes it the active one (keys and the focus reach only the active
// window).
void ShowActive(QWidget& window);

// The widget inside Widget (or Widget itself) that has its window's focus: the editor a view
// opened, for one.
QWidget* FocusIn(QWidget* widget);
// Types Text into FocusIn(Widget) one character at a time, as a keyboard of any layout would
// (QTest's key clicks take Latin-1 only).
void TypeText(QWidget* widget, const QString& text);

// Clicks the button with this caption in Modal (a message box's button).
void ClickButton(QWidget& modal, const QString& caption);

// Saves a picture of the widget, as shown, as screenshots/<name>.png beside the test program,
// and returns the file's path.
QString SaveScreenshot(QWidget& widget, const QString& name);

// Every label with a buddy lies to the right of its buddy (for right-to-left forms): the
// failures, one line each, or empty.
QStringList LabelsNotRightOfBuddies(QWidget& form);

}  // namespace norvik::testing
