/*
 * Converts field text between the process code page's bytes and QString by way of UTF-16, and memo
 * line ends between CR LF and LF.
 */
#include "platform/ui/field_text.h"

#include "engine/library/code_page.h"
#include "platform/data/field.h"

namespace norvik {

QString FromAnsi(std::string_view bytes) {
  return QString::fromStdU16String(ProcessCodePage().ToUnicode(bytes));
}

std::string ToAnsi(const QString& text) {
  return ProcessCodePage().FromUnicode(text.toStdU16String());
}

QString FieldText(const TField& field) {
  return FromAnsi(field.Text());
}

QString FieldDisplayText(const TField& field) {
  return FromAnsi(field.DisplayText());
}

void SetFieldText(TField& field, const QString& text) {
  field.SetText(ToAnsi(text));
}

QString MemoToWidget(const QString& stored) {
  QString shown = stored;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return shown;
}

QString MemoFromWidget(const QString& shown) {
  // Mixed line ends such as "a\r\nb\nc" first become "a\nb\nc" and so leave as "a\r\nb\r\nc"; a
  // lone CR passes unchanged.
  QString stored = MemoToWidget(shown);  // no CR LF pair may double its CR
  stored.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return stored;
}

}  // namespace norvik
