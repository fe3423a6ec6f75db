// The colour dialog: filled from tbPic, a picked colour as colour text, only the login colour
// changed, a text that is no colour refused, and cancel.
#include "app/color_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/app_settings.h"
#include "app/app_testutil.h"
#include "app/data_module.h"
#include "engine/components/table_component.h"

namespace norvik {
namespace {

// The form is shown without ShowModal, so a test can act on it directly. The applied list records
// each OnApply call and so tells whether a save went through.
class ColorFormTest : public testing::TAppTest {
 protected:
  void SetUp() override {
    MakeDatabase();
    dm = std::make_unique<TDM>();
    dm->Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
    form = std::make_unique<TfColor>(*dm);
    form->OnApply = [this](const QColor& tree, const QColor& main) {
      applied.push_back({tree, main});
    };
    form->FillFromTable();
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  void TearDown() override {
    // The form refers to the data module, and the module's tables need the engine, so they are
    // released in that order.
    form.reset();
    dm.reset();
    TAppTest::TearDown();
  }
  std::string Stored(const char* field) {
    // Refreshes first, so that the value comes from the stored table and not from a record read
    // earlier.
    dm->tbPic->Refresh();
    return dm->tbPic->FieldByName(field)->AsString();
  }

  std::unique_ptr<TDM> dm;
  std::unique_ptr<TfColor> form;
  std::vector<std::pair<QColor, QColor>> applied;
};

TEST_F(ColorFormTest, ChangingOnlyTheLoginColourStoresItAndKeepsTheOthers) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("انتخاب رنگ"));
  // Read before any change, as the values the two untouched fields must still have at the end.
  const std::string tree = Stored("TreeColor"), main = Stored("MainColor");
  EXPECT_EQ(form->TreeEdit->text().toStdString(), tree);
  EXPECT_EQ(form->MainEdit->text().toStdString(), main);
  EXPECT_TRUE(testing::LabelsNotRightOfBuddies(*form).isEmpty());
  testing::SaveScreenshot(*form, QStringLiteral("color-dialog"));
  // The replaced picker answers at once, so no modal window opens during the click.
  form->PickColor = [](const QColor&) { return std::optional<QColor>(QColor(0x12, 0x34, 0x56)); };
  QTest::mouseClick(form->LoginEditButton, Qt::LeftButton);
  // The colour text puts blue first and red last: red 12, green 34 and blue 56 give $00563412.
  EXPECT_EQ(form->LoginEdit->text(), QStringLiteral("$00563412"));
  EXPECT_TRUE(form->AdvGlowButton1Click());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Stored("LoginColor"), "$00563412");
  EXPECT_EQ(Stored("TreeColor"), tree);
  EXPECT_EQ(Stored("MainColor"), main);
  // OnApply is called once although only the login colour changed, which it does not carry.
  ASSERT_EQ(applied.size(), 1u);
}

TEST_F(ColorFormTest, ACancelledPickerChangesNothing) {
  const QString before = form->TreeEdit->text();
  // An empty optional is what the picker returns on cancel.
  form->PickColor = [](const QColor&) { return std::optional<QColor>(); };
  form->TreeEditButtonClick();
  EXPECT_EQ(form->TreeEdit->text(), before);
}

TEST_F(ColorFormTest, OnlyColoursThatConvertAreStored) {
  const std::string login = Stored("LoginColor");
  // The good main colour is parsed before the refused login text, so the refusal comes after one
  // row has already passed.
  form->MainEdit->setText(QStringLiteral("clblue"));
  form->LoginEdit->setText(QStringLiteral("not a colour"));
  QString message;
  // Set up before the save, because the message is modal and holds the call until it is closed.
  testing::WhenModalShows([&](QWidget& box) { message = testing::MessageText(box); });
  EXPECT_FALSE(form->AdvGlowButton1Click());
  EXPECT_TRUE(message.contains(QStringLiteral("not a colour"))) << message.toStdString();
  EXPECT_EQ(Stored("LoginColor"), login);
  EXPECT_TRUE(applied.empty());
  // A refusal leaves the dialog open, so the same form can be corrected and saved. Only the blue
  // byte is set here, which makes this the same colour as clBlue.
  form->LoginEdit->setText(QStringLiteral("$00FF0000"));
  EXPECT_TRUE(form->AdvGlowButton1Click());
  // Stored in the canonical colour text.
  EXPECT_EQ(Stored("MainColor"), "clBlue");
  EXPECT_EQ(Stored("LoginColor"), "clBlue");
  EXPECT_EQ(applied.at(0).second, QColor(Qt::blue));
}

TEST_F(ColorFormTest, CancelChangesNothing) {
  const std::string tree = Stored("TreeColor");
  // This is a valid colour, so nothing but the cancel button keeps it from being stored.
  form->TreeEdit->setText(QStringLiteral("clRed"));
  QTest::mouseClick(form->AdvGlowButton2, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Stored("TreeColor"), tree);
}

}  // namespace
}  // namespace norvik
