/*
 * Supplies tests with a sample database, an engine reset and texts to compare. The database is
 * made with the default table password, so tests open it with that same constant.
 */
#include "app/app_testutil.h"

#include <QLabel>
#include <QMessageBox>

#include "app/app_settings.h"
#include "app/app_text.h"
#include "engine/components/engine_component.h"
#include "engine/components/engine_instance_component.h"

namespace norvik::testing {

// A fixture that overrides this releases its tables first and then calls it, because the engine
// instance outlives the fixture.
void TAppTest::TearDown() {
  TNORVIKEngineInstance& instance = EngineInstance();
  instance.SetActive(false);
  instance.Initialize();
}

void TAppTest::MakeDatabase(std::optional<TGeneratedContent> generated) {
  TNewDatabaseSettings settings;
  settings.AdminName = kAdminName;
  settings.AdminPassword = kAdminPassword;
  settings.PasswordIterations = kTestIterations;
  settings.TablePassword = DEFAULT_TABLE_PASSWORD;
  settings.Generated = generated;
  CreateQADatabase(Folders(), settings);
}

QString MessageText(QWidget& box) {
  if (auto* message = qobject_cast<QMessageBox*>(&box)) return message->text();
  const QList<QLabel*> labels = box.findChildren<QLabel*>();
  // Labels without text, such as one holding only an icon, are skipped; with no text at all the
  // result is empty.
  for (QLabel* label : labels) {
    if (!label->text().isEmpty()) return label->text();
  }
  return {};
}

QString Stored(const QString& text) {
  return FromEngineText(ToEngineText(NormalizeLetterForms(text)));
}

}  // namespace norvik::testing
