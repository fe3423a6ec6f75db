/*
 * Turns pipe-separated filter text into Qt name filters and runs one modal QFileDialog for both
 * opening and saving, with FileName carrying the preset in and the choice out.
 */
#include "platform/ui/file_dialogs.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace norvik {

QStringList NameFiltersOf(const QString& filter) {
  QStringList filters;
  const QStringList parts = filter.split(QLatin1Char('|'));
  // Stepping by pairs drops a trailing description that has no patterns; an empty filter splits
  // into one part and gives no filters.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // Anchored at the end, so "Text (old) (*.txt)" loses its last bracket group and keeps "Text
    // (old)".
    static const QRegularExpression patternList(QStringLiteral("\\s*\\([^()]*\\*[^()]*\\)\\s*$"));
    description.remove(patternList);
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) pattern = pattern.trimmed();
    filters << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

bool TFileDialog::Execute(QWidget* parent) {
  QFileDialog dialog(parent, Title, InitialDir);
  dialog.setAcceptMode(FSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(FSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QStringList filters = NameFiltersOf(Filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!FileName.isEmpty()) dialog.selectFile(FileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = dialog.selectedFiles().front();
  return true;
}

}  // namespace norvik
