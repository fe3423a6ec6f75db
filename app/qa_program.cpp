/*
 * Takes the program from its arguments to its exit code. Login makes a missing database before it
 * opens the login window, and RunQAProgram goes on to ShowMain only when Login returned true. Both
 * windows work on the one data module that TQAProgram owns. Errors raised while a window is being
 * built are caught here, reported and turned into false; those raised later in event handlers are
 * caught in notify.
 */
#include "app/qa_program.h"

#include <QApplication>
#include <QFont>
#include <QTimer>
#include <exception>

#include "app/data_module.h"
#include "app/enter_form.h"
#include "app/error_texts.h"
#include "app/first_run_dialog.h"
#include "app/main_form.h"
#include "app/qa_database.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/persian_fonts.h"

namespace norvik {
namespace {

// The application object: an exception that leaves an event handler is reported to the user
// instead of ending the program.
class TQAApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      ShowMessage(ErrorTextFor(error), activeWindow());
    } catch (...) {
      ShowMessage(QStringLiteral("خطایی در برنامه رخ داد."), activeWindow());
    }
    // The event counts as not handled once its handler has raised.
    return false;
  }
};

}  // namespace

TQAProgram::TQAProgram(const TDataFolders& folders)
    : FFolders(folders),
      FSettings(ReadAppSettings(folders.Settings)),
      FDM(std::make_unique<TDM>()) {}

// Defined here because TDM is complete in this file; the header only declares it, and unique_ptr
// needs the full type to delete it.
TQAProgram::~TQAProgram() = default;

void TQAProgram::Report(const std::exception& error) const {
  ShowMessage(ErrorTextFor(error, FFolders.Settings), nullptr);
}

bool TQAProgram::EnsureDatabase() {
  if (QADatabaseExists(FFolders.Database)) return true;
  TfFirstRun dialog(FFolders.Root);
  if (dialog.ShowModal() != mrOk) return false;
  TNewDatabaseSettings settings;
  settings.AdminName = dialog.UserName();
  settings.AdminPassword = dialog.Password();
  // Read at this moment, so a value set through DM() before Login takes effect.
  settings.PasswordIterations = FDM->PasswordIterations;
  settings.TablePassword = FSettings.TablePassword;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    CreateQADatabase(FFolders, settings);
  } catch (const std::exception& error) {
    // The cursor is restored before the report, or the message box would show under the wait
    // cursor.
    QApplication::restoreOverrideCursor();
    Report(error);
    return false;
  }
  QApplication::restoreOverrideCursor();
  return true;
}

bool TQAProgram::Login() {
  if (!EnsureDatabase()) return false;
  std::unique_ptr<TfEnter> enter;
  try {
    enter = std::make_unique<TfEnter>(*FDM, FFolders.Database, FSettings.TablePassword);
  } catch (const std::exception& error) {
    Report(error);
    return false;
  }
  return enter->ShowModal() == mrOk;
}

bool TQAProgram::ShowMain() {
  std::unique_ptr<TfMain> main;
  try {
    main = std::make_unique<TfMain>(*FDM, FFolders, DefaultMainFormCommands());
  } catch (const std::exception& error) {
    Report(error);
    return false;
  }
  // What could not be read is told once the window shows.
  const QStringList warnings = main->StartupWarnings();
  if (!warnings.isEmpty()) {
    // The zero timer fires once ShowModal runs its event loop. The window is the timer's context,
    // so the call is dropped if the window is gone first.
    QTimer::singleShot(0, main.get(), [window = main.get(), warnings] {
      ShowMessage(QStringLiteral("برخی تنظیمات خوانده نشد و پیش‌فرض به کار "
                                 "رفت:\n") +
                      warnings.join(QLatin1Char('\n')),
                  window);
    });
  }
  main->ShowModal();
  return true;
}

int RunQAProgram(int argc, char** argv) {
  TQAApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("norvik-qa"));
  QApplication::setLayoutDirection(Qt::RightToLeft);
  QFont font = QApplication::font();
  font.setFamilies(FontFamiliesFor(QStringLiteral("Tahoma")));
  QApplication::setFont(font);
  // Made after the application and therefore destroyed before it, since windows need a living
  // QApplication.
  TQAProgram program(ChooseDataFolders(ProcessDataFolderSources(application.arguments())));
  if (!program.Login()) return 1;
  return program.ShowMain() ? 0 : 1;
}

}  // namespace norvik
