/*
 * Turns an exception into the text shown to the user. ErrorTextFor tells engine errors from others
 * by their type, lets EngineErrorText choose a sentence by error code, and adds the exception's
 * own message after a blank line. Any other exception gets one general sentence.
 */
#include "app/error_texts.h"

#include "app/app_text.h"
#include "engine/library/engine_errors.h"
#include "engine/library/error_codes.h"

namespace norvik {
namespace {

// The first matching group decides, and a code in none of them gets the general database sentence
// at the end.
QString EngineErrorText(const ENORVIKEngineError& error, const QString& settingsFile) {
  const QString table = FromEngineText(error.ErrorTableName());
  const TErrorCode code = error.ErrorCode();
  if (code == NORVIK_INVALIDPASSWORD || code == NORVIK_NOTSUFFTABLERIGHTS) {
    return QStringLiteral(
               "جدول‌های پایگاه داده با کلمه عبور دیگری رمزگذاری شده‌اند. کلمه "
               "عبور "
               "جدول‌ها "
               "(TablePassword در بخش [Database] فایل %1) را درست کنید و برنامه را دوباره اجرا "
               "کنید.")
        .arg(settingsFile);
  }
  if (code == NORVIK_HEADERCORRUPT || code == NORVIK_FILECORRUPT || code == NORVIK_MEMOCORRUPT ||
      code == NORVIK_INDEXCORRUPT || code == NORVIK_BADSIGNATURE || code == NORVIK_READERR) {
    return QStringLiteral(
               "جدول «%1» آسیب دیده است. برنامه را ببندید و جدول را تعمیر کنید یا پایگاه داده را "
               "از نسخه پشتیبان برگردانید.")
        .arg(table);
  }
  // The range tests here and below depend on the numeric order of the codes: a code added or
  // renumbered between the ends changes its sentence.
  if (code >= NORVIK_OSENOENT && code <= NORVIK_OSUNKNOWN) {
    return QStringLiteral(
        "پرونده‌های پایگاه داده خوانده یا نوشته نمی‌شوند. بودن پوشه پایگاه داده و دسترسی "
        "به "
        "آن "
        "را بررسی کنید.");
  }
  if (code == NORVIK_LOCKED || (code >= NORVIK_LOCKREADLOCK && code <= NORVIK_TRANSUNLOCK) ||
      code == NORVIK_RECLOCKFAILED || code == NORVIK_NEEDEXCLACCESS) {
    return QStringLiteral(
        "پایگاه داده در دست کاربر یا برنامه دیگری است. کمی بعد دوباره تلاش کنید.");
  }
  return QStringLiteral("خطایی در پایگاه داده رخ داد.");
}

}  // namespace

QString ErrorTextFor(const std::exception& error, const QString& settingsFile) {
  // The pointer form of dynamic_cast gives null for another type and does not throw.
  const auto* engineError = dynamic_cast<const ENORVIKEngineError*>(&error);
  const QString head = engineError ? EngineErrorText(*engineError, settingsFile)
                                   : QStringLiteral("خطایی در برنامه رخ داد.");
  // Engine messages come in the engine's own text form and need FromEngineText; others are read as
  // UTF-8.
  const QString detail =
      engineError ? FromEngineText(error.what()) : QString::fromUtf8(error.what());
  return head + QStringLiteral("\n\n") + detail;
}

}  // namespace norvik
