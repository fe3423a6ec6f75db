// The about window: the about picture at 870 x 210, Escape and the close button, a new
// picture shown at the next showing, a null one showing none.
#include "app/about_form.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "app/app_settings.h"
#include "app/app_testutil.h"
#include "app/data_module.h"
#include "engine/components/table_component.h"
#include "platform/ui/picture.h"

namespace norvik {
namespace {

// Each test gets a new sample database and a data module opened on it with the default table
// password, the one MakeDatabase gives the tables.
class AboutFormTest : public testing::TAppTest {
 protected:
  void SetUp() override {
    MakeDatabase();
    dm = std::make_unique<TDM>();
    dm->Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
  }
  void TearDown() override {
    // The data module must go before the base teardown, which deactivates the engine its tables
    // run on.
    dm.reset();
    TAppTest::TearDown();
  }

  std::unique_ptr<TDM> dm;
};

TEST_F(AboutFormTest, ShowsTheAboutPictureAndClosesByEscapeOrItsButton) {
  TfAbout about(*dm);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  EXPECT_EQ(about.size(), QSize(870, 210));
  EXPECT_TRUE(about.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(about.layoutDirection(), Qt::LeftToRight);
  // This is the size of the picture itself, not of the stretched image, so it also shows that the
  // sample database holds one of 870 x 210.
  EXPECT_EQ(about.Image1->Picture().size(), QSize(870, 210));
  EXPECT_EQ(about.RzToolbarButton1->toolTip(), QStringLiteral("بستن"));
  testing::SaveScreenshot(about, QStringLiteral("about-window"));
  QTest::keyClick(&about, Qt::Key_Escape);
  EXPECT_FALSE(about.isVisible());
  // Escape only hid the window, so the same object can be shown again to try the button.
  about.show();
  QTest::mouseClick(about.RzToolbarButton1, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
}

TEST_F(AboutFormTest, ANewAboutPictureShowsAtTheNextShowingAndANullOneShowsNone) {
  TfAbout about(*dm);
  // 400 x 100 differs from the sample picture's 870 x 210, so the size alone tells which one is
  // shown. The window was built before the new picture is stored, so only the reading done at
  // showing can find it.
  const QByteArray jpeg = testing::MakeJpeg(400, 100, 0x336699);
  dm->tbPic->Edit();
  WriteBlobBytes(*dm->tbPic, *dm->tbPic->FieldByName("About"), jpeg);
  dm->tbPic->Post();
  about.show();
  EXPECT_EQ(about.Image1->Picture().size(), QSize(400, 100));
  about.close();
  dm->tbPic->Edit();
  dm->tbPic->FieldByName("About")->Clear();
  dm->tbPic->Post();
  about.show();
  EXPECT_TRUE(about.Image1->Picture().isNull());
}

}  // namespace
}  // namespace norvik
