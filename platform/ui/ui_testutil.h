// Helpers of the user-interface tests: the one application object the widgets need
// (offscreen), a scratch folder, and running the command-line tools the tests compare with.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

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

}  // namespace norvik::testing
