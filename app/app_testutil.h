// Helpers of the application's tests: a data folder of its own per test, databases made with
// cheap password hashes, the engine put back to inactive after each test, and the texts a test
// compares.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "app/data_folders.h"
#include "app/qa_database.h"
#include "platform/ui/ui_testutil.h"

class QWidget;

namespace norvik::testing {

// Hashes of the tests' users: the fewest iterations a stored hash may name.
inline constexpr uint32_t kTestIterations = 1000;
inline const QString kAdminName = QStringLiteral("admin");
inline const QString kAdminPassword = QStringLiteral("رمز-مدیر");

class TAppTest : public ::testing::Test, public TWithApplication {
 protected:
  void TearDown() override;

  // The test's data folder.
  TDataFolders Folders() const { return TDataFolders::At(FRoot.path()); }
  // Makes the sample database (Generated: a generated one) with the administrator above.
  void MakeDatabase(std::optional<TGeneratedContent> generated = std::nullopt);

  QTemporaryDir FRoot;
};

// The text of a message box (its label).
QString MessageText(QWidget& box);

// A text as the tables give it back: the stored letter forms, through the code page (the
// Persian yeh comes back as the Arabic one).
QString Stored(const QString& text);

}  // namespace norvik::testing
