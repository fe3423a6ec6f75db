#include "app/app_testutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/app_settings.h"
#include "app/app_text.h"
#include "engine/components/engine_component.h"
#include "engine/components/engine_instance.h"

namespace norvik::testing {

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

void OnNextModal(const std::function<void(QWidget& modal)>& handle, int timeoutMs) {
  auto* timer = new QTimer(qApp);
  auto elapsed = std::make_shared<int>(0);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, handle, elapsed, timeoutMs] {
    *elapsed += 20;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      handle(*modal);
    } else if (*elapsed > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window opened";
    }
  });
  timer->start();
}

QString MessageText(QWidget& box) {
  if (auto* message = qobject_cast<QMessageBox*>(&box)) return message->text();
  const QList<QLabel*> labels = box.findChildren<QLabel*>();
  for (QLabel* label : labels) {
    if (!label->text().isEmpty()) return label->text();
  }
  return {};
}

void PressButton(QWidget& window, const QString& text) {
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (button->text() == text) {
      button->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << text.toStdString();
}

QString Stored(const QString& text) {
  return FromEngineText(ToEngineText(NormalizeLetterForms(text)));
}

QString SaveScreenshot(QWidget& widget, const QString& name) {
  const QString folder = QDir::currentPath() + "/screenshots";
  QDir().mkpath(folder);
  const QString path = folder + '/' + name + ".png";
  EXPECT_TRUE(widget.grab().save(path, "PNG")) << path.toStdString();
  return path;
}

}  // namespace norvik::testing
