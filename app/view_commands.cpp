/*
 * Gives a rich-text view its right-click menu and the RTF save behind it. InstallViewMenu connects
 * a handler that builds a fresh menu for each request, waits for the choice and runs the matching
 * action. Saving goes through SaveViewAsRTF, which takes its file name from WithRTFExtension.
 */
#include "app/view_commands.h"

#include <QFileInfo>
#include <QMenu>

#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/rich_view.h"

namespace norvik {

QString WithRTFExtension(const QString& fileName) {
  const QFileInfo info(fileName);
  const QString suffix = info.suffix();
  // The extra 1 drops the dot: "a.b.txt" becomes "a.b.rtf".
  const QString base =
      suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size() - 1);
  return base + QStringLiteral(".rtf");
}

bool SaveViewAsRTF(TRichView& view, TSaveDialog& dialog) {
  dialog.Filter = RTF_FILE_FILTER;
  if (!dialog.Execute(&view)) return false;
  view.SaveRTF(WithRTFExtension(dialog.FileName));
  return true;
}

void InstallViewMenu(TRichView& view, TSaveDialog& dialog, const TViewPrint* print) {
  view.setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(&view, &QWidget::customContextMenuRequested, &view,
                   [&view, &dialog, print](const QPoint& position) {
                     QMenu menu(&view);
                     menu.setLayoutDirection(Qt::RightToLeft);
                     QAction* copy = menu.addAction(QStringLiteral("کپی"));
                     QAction* save = menu.addAction(QStringLiteral("ذخیره rtf"));
                     QAction* preview =
                         print && *print ? menu.addAction(QStringLiteral("چاپ")) : nullptr;
                     QAction* chosen = menu.exec(view.viewport()->mapToGlobal(position));
                     // A dismissed menu returns null, and an absent print item is null too;
                     // without this return the two would compare equal below and call a missing
                     // print command.
                     if (!chosen) return;
                     if (chosen == copy) view.CopySelection();
                     if (chosen == save) RunReported([&] { SaveViewAsRTF(view, dialog); }, &view);
                     if (chosen == preview) RunReported([&] { (*print)(view); }, &view);
                   });
}

}  // namespace norvik
