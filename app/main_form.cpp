/*
 * Builds and runs a question-and-answer window: a subject tree beside a pager that holds the
 * question list, the open question and a picture for an empty subject. The constructor creates the
 * widgets, opens the tables and then joins the two, because the handlers read both. Selecting a
 * subject refilters tbMain, after which UpdateCount picks the page and sets the count. After a
 * change to the data, RefreshSubjects and RefreshQuestions reload the tables and put the selection
 * or page back. Other dialogs arrive as callbacks in FCommands; an empty callback disables or
 * hides its control. Run turns exceptions from commands into messages.
 */
#include "app/main_form.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/app_text.h"
#include "app/error_texts.h"
#include "app/qa_files.h"
#include "app/qa_pictures.h"
#include "app/question_view.h"
#include "app/subject_order.h"
#include "app/view_form.h"
#include "engine/components/table_component.h"
#include "platform/data/data_source.h"
#include "platform/ui/color_text.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_tree.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/ini_file.h"
#include "platform/ui/pager.h"
#include "platform/ui/persian_fonts.h"
#include "platform/ui/picture.h"
#include "platform/ui/rich_styles.h"
#include "platform/ui/rich_view.h"

namespace norvik {
namespace {

const QString kNoQuestionTitle = QStringLiteral("بدون       سوال");
const QString kListTitle = QStringLiteral("لیست سوالات");
const QString kViewTitle = QStringLiteral("نمایش  سوال");
const QString kCountText = QStringLiteral("تعداد سوالات : ");
const QString kNotFound = QStringLiteral("عبارت مورد نظر يافت نشد!");
const QString kSelectSubject = QStringLiteral("شاخه موردنظر را انتخاب نمایید");
// The text before the bar is the caption shown to the user, and the patterns after it are
// separated by semicolons.
const QString kJpegFilter = QStringLiteral("JPEG Image File (*.jpg;*.jpeg)|*.jpg;*.jpeg");
const QString kPngFilter = QStringLiteral("PNG Image File (*.png)|*.png");
const QString kRTFFilter = QStringLiteral("Rich Text Format(*.rtf)|*.rtf");

// The pictures of tbPic: the size the windows show each at (the administrator's menu names
// it), and whether it is kept as PNG (the logos) or JPEG.
struct TPictureField {
  // Serves both as the key PictureField looks up and as the name of the tbPic field that holds the
  // picture, so the two must stay spelled alike.
  const char* Field;
  QSize Size;
  // Decides the file dialog's filter in SavePic and the encoding in StorePictureFile. PNG keeps
  // transparency, which JPEG cannot store.
  bool Png;
};
// Sizes are width by height. PictureField falls back to the entry at index 1, so Main has to stay
// second if entries are added or reordered.
constexpr TPictureField kPictureFields[] = {
    {"Login", {600, 525}, false}, {"Main", {950, 742}, false}, {"NullPage", {495, 340}, false},
    {"About", {870, 210}, false}, {"Logo1", {220, 164}, true}, {"Logo2", {220, 164}, true},
};
// Compares the text of the names, not the pointers, so a literal from another place matches. An
// unknown name yields the Main entry, 950 by 742 and JPEG, instead of failing; a misspelt name
// therefore goes unnoticed here.
const TPictureField& PictureField(const char* name) {
  for (const TPictureField& field : kPictureFields) {
    if (qstrcmp(field.Field, name) == 0) return field;
  }
  return kPictureFields[1];
}
// A picture file larger than this is refused before it is read; a picture is scaled down to
// at most twice the size it is shown at (sharp on high-density screens), and its stored form
// may not pass kMaxStoredPicture.
constexpr qint64 kMaxPictureFile = 32 << 20;
// 4 << 20 is 4,194,304 bytes. The limit applies to the re-encoded picture after scaling, not to
// the chosen file, which has its own limit of 33,554,432 bytes.
constexpr qsizetype kMaxStoredPicture = 4 << 20;
constexpr int kMaxPictureScale = 2;

// Font sizes a settings file may give; others keep the default.
constexpr int kMinSettingsFontSize = 6;
// Both bounds are accepted: 6 and 72 pass, 5 and 73 fall back to the default.
constexpr int kMaxSettingsFontSize = 72;

// Half of the 220 by 164 listed for Logo1 and Logo2, so the header button has the same proportions
// as those pictures.
constexpr QSize kLogoSize(110, 82);

// The parent given here owns the button, as Qt deletes children with their parent. The caption
// doubles as the tooltip.
QToolButton* ToolButton(const QString& caption, const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(caption);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setAutoRaise(true);
  return button;
}

QPushButton* GlowButton(const QString& caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setToolTip(caption);
  return button;
}

// Made without a parent; BuildPageSide hands each page to the pager through AddPage.
QWidget* Page(const char* name) {
  auto* page = new QWidget;
  page->setObjectName(name);
  return page;
}

// A font section of Font.ini: its font, colour and size, each falling back to the default
// with a warning when unusable.
struct TFontSetting {
  QString Font;
  QColor Color;
  int Size;
};
// Each value falls back on its own, so one bad entry does not discard the rest of the section.
// Only an out-of-range size adds to warnings here; ini keeps its own list, and ApplyFontSettings
// collects both.
TFontSetting ReadFontSetting(const TIniFile& ini, const QString& section,
                             const TFontSetting& defaults, QStringList& warnings) {
  TFontSetting setting;
  setting.Font = ini.ReadString(section, QStringLiteral("Font"), defaults.Font).trimmed();
  // Covers an entry that is present but blank, where ReadString may give back blank text instead
  // of the default.
  if (setting.Font.isEmpty()) setting.Font = defaults.Font;
  setting.Color = ini.ReadColor(section, QStringLiteral("Color"), defaults.Color);
  // A fully transparent colour is valid to Qt but would make the text invisible, so it is treated
  // like an unreadable one.
  if (!setting.Color.isValid() || setting.Color.alpha() == 0) setting.Color = defaults.Color;
  setting.Size = ini.ReadInteger(section, QStringLiteral("Size"), defaults.Size);
  // With a default of 10, Size=5 gives a warning that names 5 and 10, and 10 is used. The warning
  // is built before setting.Size is overwritten, since it quotes the rejected value.
  if (setting.Size < kMinSettingsFontSize || setting.Size > kMaxSettingsFontSize) {
    warnings << QStringLiteral("Font.ini [%1] Size=%2 is out of range; %3 is used")
                    .arg(section)
                    .arg(setting.Size)
                    .arg(defaults.Size);
    setting.Size = defaults.Size;
  }
  return setting;
}

void ApplyWidgetFont(QWidget& widget, const TFontSetting& setting) {
  widget.setFont(FontFor(setting.Font, setting.Size));
  // palette() gives a copy, so the changed palette has to be set back. The other colour roles keep
  // their values, which lets ApplyColors change the tree's Base colour independently.
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Text, setting.Color);
  widget.setPalette(palette);
}

}  // namespace

// The order matters. The style sheet exists before BuildPageSide gives it to RichView1, the
// widgets exist before fonts and pictures are applied to them, and the tables are open before the
// tree and grid are attached. FDM is kept by reference, so it must outlive the window.
TfMain::TfMain(TDM& dm, const TDataFolders& folders, TMainFormCommands commands, QWidget* parent)
    : TForm(parent), FDM(dm), FFolders(folders), FCommands(std::move(commands)) {
  setObjectName("fMain");
  setWindowTitle(QStringLiteral("پرسش و پاسخ"));
  setLayoutDirection(Qt::RightToLeft);
  setWindowFlag(Qt::WindowMinMaxButtonsHint);
  setAutoFillBackground(true);
  RVStyle1 = new TRichStyleSheet(this);
  RVStyle1->setObjectName("RVStyle1");
  SetQuestionViewStyles(*RVStyle1);

  ImageMain = new TImage(this);
  ImageMain->setObjectName("ImageMain");
  ImageMain->SetFit(TPictureFit::Stretch);
  // The picture is a plain child outside the layout. Lowering it puts it behind the other
  // controls, and resizeEvent and showEvent keep it at the window's size.
  ImageMain->lower();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 8);
  BuildMenu();
  layout->setMenuBar(MainMenu);
  auto* header = new QWidget(this);
  BuildHeader(header);
  layout->addWidget(header);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName("Splitter");
  splitter->addWidget(BuildTreeSide(splitter));
  splitter->addWidget(BuildPageSide(splitter));
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  layout->addWidget(splitter, 1);

  fView = new TfView(this);
  FSubjectSearch = std::make_unique<TSubjectSearch>(*FDM.QryTreeSearch);
  // The data module now holds a pointer to this window; the destructor takes it back.
  FDM.SetQuestionViewHost(this);

  // FormCreate.
  ApplyFontSettings();
  FDM.tbMain->Open();
  FDM.tbSubject->Open();
  FDM.SubHTable->Open();
  dxDBTreeView1->SetDataSource(FDM.tbSubjectDS);
  DBGrid1->SetDataSource(FDM.tbMainDS);
  LoadPictures();
  ApplyColors();
  // AdminUser is read once, here, so a later change of it does not show or hide the
  // administrator's controls in an open window.
  if (FDM.AdminUser) ShowAdminControls();
  // Hides only the tab. UpdateCount still makes TabNull the active page when a subject has no
  // questions.
  AdvOfficePager1->SetTabVisible(TabNull, false);
  setWindowState(Qt::WindowMaximized);
  // Called directly so that the filter, count, page and title match the current subject from the
  // start, whether or not attaching the data source made the tree signal a change.
  dxDBTreeView1Change();
}

// Clears the host pointer set in the constructor. The data module is only referenced here and can
// outlive the window, so it would otherwise be left pointing at a destroyed object.
TfMain::~TfMain() {
  FDM.SetQuestionViewHost(nullptr);
}

// --- Building the window
// ---------------------------------------------------------------------------

void TfMain::BuildMenu() {
  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName("MainMenu");
  auto* settings = new QMenu(QStringLiteral("تظیمات"), MainMenu);
  settings->setObjectName("N7Menu");
  QMenu* graphics = settings->addMenu(QStringLiteral("گرافیک"));
  graphics->setObjectName("GraphicsMenu");
  // In these captions the height comes first: 525*600 belongs to the Login entry whose Size is
  // {600, 525}. The captions are plain text, so a change in kPictureFields has to be repeated
  // here.
  const struct {
    const char* Caption;
    const char* Field;
  } pictureItems[] = {
      {"صفحه ورودی (525*600)", "Login"},  {"صفحه اصلی (742*950)", "Main"},
      {"صفحه 404 (340*495)", "NullPage"}, {"درباره نرم افزار (210*870)", "About"},
      {"لوگو (164*220)", "Logo1"},        {"افکت لوگو (164*220)", "Logo2"},
  };
  for (const auto& item : pictureItems) {
    QAction* action = graphics->addAction(QString::fromUtf8(item.Caption));
    // Copies the pointer out of the table, because the table is a local that is gone when the
    // action fires. The string literal it points to lasts for the whole program.
    const char* field = item.Field;
    connect(action, &QAction::triggered, this, [this, field] { Run([&] { SavePic(field); }); });
  }
  graphics->addSeparator();
  QAction* colors = graphics->addAction(QStringLiteral("تنظیمات رنگ"));
  // Calling an empty std::function throws, so the action is enabled only when a command was
  // supplied. The same test guards the other FCommands entries.
  colors->setEnabled(static_cast<bool>(FCommands.Colors));
  connect(colors, &QAction::triggered, this, [this] { Run([this] { FCommands.Colors(*this); }); });
  QAction* password = settings->addAction(QStringLiteral("تغییر کلمه عبور"));
  password->setEnabled(static_cast<bool>(FCommands.ChangePassword));
  connect(password, &QAction::triggered, this,
          [this] { Run([this] { FCommands.ChangePassword(*this); }); });
  QAction* exit = settings->addAction(QStringLiteral("خروج"));
  connect(exit, &QAction::triggered, this, &TfMain::close);
  N7 = MainMenu->addMenu(settings);
  N7->setObjectName("N7");
  N7->setVisible(false);
  // The bar stays hidden until ShowAdminControls shows it, so its exit entry is out of sight too;
  // AdvGlowButton7 in the header closes the window for everyone.
  MainMenu->setVisible(false);
}

void TfMain::BuildHeader(QWidget* header) {
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  Image1 = new TPictureButton(header);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(kLogoSize);
  row->addWidget(Image1);
  row->addStretch(1);

  AdvGlowButton2 = GlowButton(QStringLiteral("جستجو"), "AdvGlowButton2", header);
  AdvGlowButton3 = GlowButton(QStringLiteral("فونت"), "AdvGlowButton3", header);
  AdvGlowButton1 = GlowButton(QStringLiteral("درباره نرم افزار"), "AdvGlowButton1", header);
  RzMenuButton1 = GlowButton(QStringLiteral("درباره   Tolvan"), "RzMenuButton1", header);
  auto* pages = new QMenu(RzMenuButton1);
  pages->setObjectName("ContentMenu");
  const struct {
    const char* Item;
    const char* File;
    const char* Caption;
  } contentPages[] = {
      {"معرفی Tolvan", INTRODUCTION_PAGE, "معرفی Zarvand"},
      {"سایتهای Tolvan", SITES_PAGE, "سایتهای Tolvan"},
      {"عرصه های پاسخگویی", FIELDS_PAGE, "عرصه های پاسخگویی"},
  };
  for (const auto& page : contentPages) {
    QAction* action = pages->addAction(QString::fromUtf8(page.Item));
    // The file name and caption are copied into QStrings and captured by value, since the table of
    // pages ends with this method. ShowContentPage reports a page that fails to load, so the call
    // is not wrapped in Run.
    const QString file = QString::fromUtf8(page.File);
    const QString caption = QString::fromUtf8(page.Caption);
    connect(action, &QAction::triggered, this,
            [this, file, caption] { ShowContentPage(FFolders.Files + "/" + file, caption); });
  }
  RzMenuButton1->setMenu(pages);
  // Room for the menu's arrow beside the caption.
  RzMenuButton1->setMinimumWidth(RzMenuButton1->sizeHint().width() + 24);
  AdvGlowButton4 = GlowButton(QStringLiteral("Zarvand"), "AdvGlowButton4", header);
  AdvGlowButton5 = GlowButton(QStringLiteral("Quorvane"), "AdvGlowButton5", header);
  AdvGlowButton8 = GlowButton(QStringLiteral("کوچک نمایی"), "AdvGlowButton8", header);
  AdvGlowButton7 = GlowButton(QStringLiteral("خروج"), "AdvGlowButton7", header);
  for (QWidget* button :
       {static_cast<QWidget*>(AdvGlowButton2), static_cast<QWidget*>(AdvGlowButton3),
        static_cast<QWidget*>(AdvGlowButton1), static_cast<QWidget*>(RzMenuButton1),
        static_cast<QWidget*>(AdvGlowButton4), static_cast<QWidget*>(AdvGlowButton5),
        static_cast<QWidget*>(AdvGlowButton8), static_cast<QWidget*>(AdvGlowButton7)}) {
    row->addWidget(button, 0, Qt::AlignBottom);
  }

  // Enables the button only if its command is set, and runs the command through Run. The
  // connection keeps a reference to the command instead of a copy, so hook must be given members
  // of FCommands, which live as long as the window; a temporary would dangle after this method
  // returns.
  const auto hook = [this](QPushButton* button, const std::function<void(TfMain&)>& command) {
    button->setEnabled(static_cast<bool>(command));
    connect(button, &QPushButton::clicked, this,
            [this, &command] { Run([&] { command(*this); }); });
  };
  hook(AdvGlowButton2, FCommands.Search);
  hook(AdvGlowButton3, FCommands.Fonts);
  hook(AdvGlowButton1, FCommands.About);
  connect(AdvGlowButton4, &QPushButton::clicked, this,
          [this] { OpenUrl(QUrl(QString::fromLatin1(FIRST_SITE_URL))); });
  connect(AdvGlowButton5, &QPushButton::clicked, this,
          [this] { OpenUrl(QUrl(QString::fromLatin1(SECOND_SITE_URL))); });
  connect(AdvGlowButton8, &QPushButton::clicked, this, &TfMain::showMinimized);
  connect(AdvGlowButton7, &QPushButton::clicked, this, &TfMain::close);
}

QWidget* TfMain::BuildTreeSide(QWidget* parent) {
  auto* side = new QWidget(parent);
  side->setObjectName("TreeSide");
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(0, 0, 0, 0);

  auto* searchRow = new QHBoxLayout;
  SearchEdit = new QLineEdit(side);
  SearchEdit->setObjectName("SearchEdit");
  SearchEdit->setPlaceholderText(QStringLiteral("جستجو در موضوعات"));
  // Input methods that honour the field's language offer Persian here.
  SearchEdit->setLocale(QLocale(QLocale::Persian, QLocale::Iran));
  column->addWidget(SearchEdit);
  AdvGlowButton6 = GlowButton(QStringLiteral("جستجو در موضوعات"), "AdvGlowButton6", side);
  RzToolbarButton1 = ToolButton(QStringLiteral("بعدی"), "RzToolbarButton1", side);
  RzToolbarButton2 = ToolButton(QStringLiteral("قبلی"), "RzToolbarButton2", side);
  searchRow->addWidget(AdvGlowButton6);
  searchRow->addWidget(RzToolbarButton1);
  searchRow->addWidget(RzToolbarButton2);
  searchRow->addStretch(1);
  column->addLayout(searchRow);
  // Enter in the field and the search button share one handler, so both start a new search; the
  // next two buttons step through its results.
  connect(SearchEdit, &QLineEdit::returnPressed, this, &TfMain::AdvGlowButton6Click);
  connect(AdvGlowButton6, &QPushButton::clicked, this, &TfMain::AdvGlowButton6Click);
  connect(RzToolbarButton1, &QToolButton::clicked, this, &TfMain::RzToolbarButton1Click);
  connect(RzToolbarButton2, &QToolButton::clicked, this, &TfMain::RzToolbarButton2Click);

  // The subject tools in two rows.
  TreePanel = new QWidget(side);
  TreePanel->setObjectName("TreePanel");
  auto* rows = new QVBoxLayout(TreePanel);
  rows->setContentsMargins(0, 0, 0, 0);
  auto* firstRow = new QHBoxLayout;
  auto* secondRow = new QHBoxLayout;
  rows->addLayout(firstRow);
  rows->addLayout(secondRow);
  RzToolbarButton8 = ToolButton(QStringLiteral("حذف شاخه"), "RzToolbarButton8", TreePanel);
  RzToolbarButton9 = ToolButton(QStringLiteral("ویرایش"), "RzToolbarButton9", TreePanel);
  RzToolbarButton10 =
      ToolButton(QStringLiteral("انتقال به شاخه دیگر"), "RzToolbarButton10", TreePanel);
  RzMenuToolbarButton1 = ToolButton(QStringLiteral("درج شاخه"), "RzMenuToolbarButton1", TreePanel);
  RzMenuToolbarButton1->setPopupMode(QToolButton::InstantPopup);
  auto* insertMenu = new QMenu(RzMenuToolbarButton1);
  QAction* insertRoot = insertMenu->addAction(QStringLiteral("درج در ریشه"));
  QAction* insertChild = insertMenu->addAction(QStringLiteral("درج در زیرشاخه"));
  RzMenuToolbarButton1->setMenu(insertMenu);
  RzToolbarButton7 = ToolButton(QStringLiteral("انتقال به ریشه"), "RzToolbarButton7", TreePanel);
  RzToolbarButton11 = ToolButton(QStringLiteral("انتقال به بالا"), "RzToolbarButton11", TreePanel);
  RzToolbarButton12 = ToolButton(QStringLiteral("انتقال به پایین"), "RzToolbarButton12", TreePanel);
  for (QToolButton* button :
       {RzToolbarButton8, RzToolbarButton9, RzToolbarButton10, RzMenuToolbarButton1}) {
    firstRow->addWidget(button);
  }
  firstRow->addStretch(1);
  for (QToolButton* button : {RzToolbarButton7, RzToolbarButton11, RzToolbarButton12}) {
    secondRow->addWidget(button);
  }
  secondRow->addStretch(1);
  // Hidden until ShowAdminControls. The buttons inside are still created and connected for every
  // user.
  TreePanel->setVisible(false);
  column->addWidget(TreePanel);

  dxDBTreeView1 = new TDBTreeView(side);
  dxDBTreeView1->setObjectName("dxDBTreeView1");
  // The tree is built from flat rows: each row's Parent holds the SubID of the row above it, and a
  // Parent of 0 marks a root, as MoveSubjectToRoot relies on.
  dxDBTreeView1->SetKeyField("SubID");
  dxDBTreeView1->SetParentField("Parent");
  dxDBTreeView1->SetDisplayField("Title");
  dxDBTreeView1->SetReadOnly(true);
  column->addWidget(dxDBTreeView1, 1);
  connect(dxDBTreeView1, &TDBTreeView::Change, this,
          [this] { Run([this] { dxDBTreeView1Change(); }); });

  connect(RzToolbarButton8, &QToolButton::clicked, this,
          [this] { Run([this] { DeleteSubject(); }); });
  connect(RzToolbarButton9, &QToolButton::clicked, this,
          [this] { Run([this] { RenameSubject(); }); });
  RzToolbarButton10->setEnabled(static_cast<bool>(FCommands.PickBranch));
  connect(RzToolbarButton10, &QToolButton::clicked, this, [this] {
    Run([this] {
      // With no subjects there is no branch to move, so the picker is not opened.
      if (FDM.tbSubject->IsEmpty()) return;
      FCommands.PickBranch(*this, TBranchAction::MoveTree);
      // Runs after the callback returns whatever the user did in it, since the callback reports no
      // result.
      RefreshSubjects();
    });
  });
  RzMenuToolbarButton1->setEnabled(static_cast<bool>(FCommands.InsertSubject));
  // A local lambda shared by the two menu entries. They capture it by value, because the original
  // goes away when this method returns while the connections remain.
  const auto insert = [this](TSubjectInsertType type) {
    Run([this, type] {
      FCommands.InsertSubject(*this, type);
      RefreshSubjects();
    });
  };
  connect(insertRoot, &QAction::triggered, this, [insert] { insert(TSubjectInsertType::Root); });
  connect(insertChild, &QAction::triggered, this, [insert] { insert(TSubjectInsertType::Child); });
  connect(RzToolbarButton7, &QToolButton::clicked, this,
          [this] { Run([this] { MoveSubjectToRoot(); }); });
  connect(RzToolbarButton11, &QToolButton::clicked, this,
          [this] { Run([this] { MoveSubjectUp(); }); });
  connect(RzToolbarButton12, &QToolButton::clicked, this,
          [this] { Run([this] { MoveSubjectDown(); }); });
  return side;
}

QWidget* TfMain::BuildPageSide(QWidget* parent) {
  auto* side = new QWidget(parent);
  side->setObjectName("PageSide");
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(0, 0, 0, 0);
  TitleLabel = new QLabel(kNoQuestionTitle, side);
  TitleLabel->setObjectName("TitleLabel");
  QFont titleFont = TitleLabel->font();
  titleFont.setPointSize(titleFont.pointSize() + 4);
  titleFont.setBold(true);
  TitleLabel->setFont(titleFont);
  column->addWidget(TitleLabel);

  ToolsPanel = new QWidget(side);
  ToolsPanel->setObjectName("ToolsPanel");
  auto* tools = new QHBoxLayout(ToolsPanel);
  tools->setContentsMargins(0, 0, 0, 0);
  RzToolbarButton3 = ToolButton(QStringLiteral("سوال جدید"), "RzToolbarButton3", ToolsPanel);
  RzToolbarButton4 = ToolButton(QStringLiteral("حذف سوال"), "RzToolbarButton4", ToolsPanel);
  RzToolbarButton5 = ToolButton(QStringLiteral("ویرایش"), "RzToolbarButton5", ToolsPanel);
  RzToolbarButton6 =
      ToolButton(QStringLiteral("انتقال به شاخه دیگر"), "RzToolbarButton6", ToolsPanel);
  RzToolbarButton17 =
      ToolButton(QStringLiteral("درج سوال از فایلهای خارجی"), "RzToolbarButton17", ToolsPanel);
  for (QToolButton* button : {RzToolbarButton3, RzToolbarButton4, RzToolbarButton5,
                              RzToolbarButton6, RzToolbarButton17}) {
    tools->addWidget(button);
  }
  tools->addStretch(1);
  // Hidden until ShowAdminControls shows it, like TreePanel on the other side.
  ToolsPanel->setVisible(false);
  column->addWidget(ToolsPanel);

  AdvOfficePager1 = new TPager(side);
  AdvOfficePager1->setObjectName("AdvOfficePager1");
  TabList = Page("TabList");
  TabView = Page("TabView");
  TabNull = Page("TabNull");

  auto* list = new QVBoxLayout(TabList);
  DBGrid1 = new TDBGrid(TabList);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->SetColumns({TColumn{"Q2", QStringLiteral("پرسش"), Qt::AlignCenter, Qt::AlignCenter}});
  DBGrid1->SetStretchLastColumn(true);
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetAlternateRowColor(ODD_ROW_COLOR);
  DBGrid1->SetSelectedColor(SELECTED_CELL_COLOR);
  list->addWidget(DBGrid1);
  // Double click and Enter both open the selected question in the view page, so the list can be
  // used from the keyboard.
  connect(DBGrid1, &TDBGrid::DblClick, this, &TfMain::DBGrid1DblClick);
  connect(DBGrid1, &TDBGrid::EnterPressed, this, &TfMain::DBGrid1DblClick);

  auto* view = new QVBoxLayout(TabView);
  auto* viewButtons = new QHBoxLayout;
  RzToolbarButton14 = ToolButton(QStringLiteral("سوال بعدی"), "RzToolbarButton14", TabView);
  RzToolbarButton15 = ToolButton(QStringLiteral("سوال قبلی"), "RzToolbarButton15", TabView);
  RzToolbarButton16 = ToolButton(QStringLiteral("ليست سوالات"), "RzToolbarButton16", TabView);
  RzToolbarButton13 = ToolButton(QStringLiteral("نمایش"), "RzToolbarButton13", TabView);
  for (QToolButton* button :
       {RzToolbarButton14, RzToolbarButton15, RzToolbarButton16, RzToolbarButton13}) {
    viewButtons->addWidget(button);
  }
  viewButtons->addStretch(1);
  view->addLayout(viewButtons);
  RichView1 = new TRichView(TabView);
  RichView1->setObjectName("RichView1");
  RichView1->SetStyle(RVStyle1);
  // Makes the view send customContextMenuRequested instead of handling the right click itself; the
  // connection below opens ViewMenu from that signal. The position arrives in the view's own
  // coordinates and must be mapped to the screen for exec.
  RichView1->setContextMenuPolicy(Qt::CustomContextMenu);
  view->addWidget(RichView1, 1);

  ViewMenu = new QMenu(RichView1);
  ViewMenu->setObjectName("ViewMenu");
  CopyItem = ViewMenu->addAction(QStringLiteral("کپی"));
  SaveRTFItem = ViewMenu->addAction(QStringLiteral("ذخیره rtf"));
  PrintItem = ViewMenu->addAction(QStringLiteral("چاپ"));
  // Without a print command the entry is hidden, not greyed out as the buttons are.
  PrintItem->setVisible(static_cast<bool>(FCommands.PrintPreview));
  connect(CopyItem, &QAction::triggered, this, &TfMain::CopyView);
  connect(SaveRTFItem, &QAction::triggered, this, [this] { Run([this] { SaveViewAs(); }); });
  connect(PrintItem, &QAction::triggered, this,
          [this] { Run([this] { FCommands.PrintPreview(*this, *RichView1); }); });
  connect(RichView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ViewMenu->exec(RichView1->mapToGlobal(at)); });

  connect(RzToolbarButton14, &QToolButton::clicked, this,
          [this] { Run([this] { NextQuestion(); }); });
  connect(RzToolbarButton15, &QToolButton::clicked, this,
          [this] { Run([this] { PriorQuestion(); }); });
  // Only the page changes; the current record of tbMain stays, and the pager's Changed signal
  // updates the title.
  connect(RzToolbarButton16, &QToolButton::clicked, this,
          [this] { AdvOfficePager1->SetActivePage(TabList); });
  RzToolbarButton13->setEnabled(static_cast<bool>(FCommands.EditQuestion));
  connect(RzToolbarButton13, &QToolButton::clicked, this, [this] {
    Run([this] {
      // Opens the question in View mode and, unlike Insert and Edit below, is not followed by a
      // refresh.
      if (!FDM.tbMain->IsEmpty()) FCommands.EditQuestion(*this, TQuestionEditMode::View);
    });
  });

  auto* empty = new QVBoxLayout(TabNull);
  ImageNull = new TImage(TabNull);
  ImageNull->setObjectName("ImageNull");
  ImageNull->SetFit(TPictureFit::Proportional);
  empty->addWidget(ImageNull);

  AdvOfficePager1->AddPage(TabList, kListTitle);
  AdvOfficePager1->AddPage(TabView, QStringLiteral("نمایش سوال"));
  AdvOfficePager1->AddPage(TabNull, QStringLiteral("TabNull"));
  column->addWidget(AdvOfficePager1, 1);
  // Connected after the pages are added, so signals sent while adding them do not reach
  // AdvOfficePager1Change, which reads tbMain before the constructor has opened it.
  connect(AdvOfficePager1, &TPager::Changed, this,
          [this] { Run([this] { AdvOfficePager1Change(); }); });

  CountLabel = new QLabel(kCountText + "0", side);
  CountLabel->setObjectName("CountLabel");
  column->addWidget(CountLabel);

  // Question commands of the administrator.
  RzToolbarButton3->setEnabled(static_cast<bool>(FCommands.EditQuestion));
  connect(RzToolbarButton3, &QToolButton::clicked, this, [this] {
    Run([this] {
      FCommands.EditQuestion(*this, TQuestionEditMode::Insert);
      RefreshQuestions();
    });
  });
  RzToolbarButton5->setEnabled(static_cast<bool>(FCommands.EditQuestion));
  connect(RzToolbarButton5, &QToolButton::clicked, this, [this] {
    Run([this] {
      // Edit needs a current question, while Insert above works on an empty list too.
      if (FDM.tbMain->IsEmpty()) return;
      FCommands.EditQuestion(*this, TQuestionEditMode::Edit);
      RefreshQuestions();
    });
  });
  connect(RzToolbarButton4, &QToolButton::clicked, this,
          [this] { Run([this] { DeleteQuestion(); }); });
  RzToolbarButton6->setEnabled(static_cast<bool>(FCommands.PickBranch));
  connect(RzToolbarButton6, &QToolButton::clicked, this, [this] {
    Run([this] {
      if (FDM.tbMain->IsEmpty()) return;
      FCommands.PickBranch(*this, TBranchAction::MoveQA);
      RefreshQuestions();
    });
  });
  RzToolbarButton17->setEnabled(static_cast<bool>(FCommands.ImportText));
  connect(RzToolbarButton17, &QToolButton::clicked, this, [this] {
    Run([this] {
      FCommands.ImportText(*this);
      // The subjects are reloaded first, so the selection, and with it the question filter, is
      // settled before the questions are reloaded and counted.
      RefreshSubjects();
      RefreshQuestions();
    });
  });
  return side;
}

// Shows what the build methods left hidden. It goes one way: nothing here hides the controls
// again.
void TfMain::ShowAdminControls() {
  MainMenu->setVisible(true);
  N7->setVisible(true);
  ToolsPanel->setVisible(true);
  TreePanel->setVisible(true);
}

void TfMain::resizeEvent(QResizeEvent* event) {
  TForm::resizeEvent(event);
  // ImageMain is not in the layout, so its size has to follow the window by hand. Without this the
  // background would keep its old size after a resize.
  ImageMain->setGeometry(rect());
  ImageMain->lower();
}

void TfMain::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  ImageMain->setGeometry(rect());
  ImageMain->lower();
}

// --- Helpers
// ------------------------------------------------------------------------------------------

void TfMain::Run(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    Message(ErrorTextFor(error));
  }
}

// A handler set in FDM.OnMessage replaces the message box entirely, so callers must not count on a
// dialog having been shown and closed.
void TfMain::Message(const QString& text) {
  if (FDM.OnMessage) {
    FDM.OnMessage(text);
  } else {
    ShowMessage(text, this);
  }
}

// OnOpenUrl, when set, takes the place of the system browser.
void TfMain::OpenUrl(const QUrl& url) {
  if (OnOpenUrl) {
    OnOpenUrl(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

// Has three outcomes. An empty field gives a null image and no warning, as having no picture is a
// normal state. A readable picture is returned as stored. One that is too large or cannot be
// decoded adds a warning and gives a grey placeholder of the given size.
QImage TfMain::PictureOf(const char* fieldName, QSize placeholderSize) {
  TField* field = FDM.tbPic->FieldByName(fieldName);
  const QByteArray bytes = ReadBlobBytes(*FDM.tbPic, *field);
  if (bytes.isEmpty()) return {};
  QImage image;
  // An oversized blob is not decoded at all; image stays null and takes the same path as damaged
  // data.
  if (bytes.size() <= kMaxPictureBytes) image = QImage::fromData(bytes);
  if (!image.isNull()) return image;
  FStartupWarnings << QStringLiteral("The picture %1 cannot be read").arg(QLatin1String(fieldName));
  return QImage::fromData(MakeTitledPicture(placeholderSize, QStringLiteral("تصویر خوانده نشد"),
                                            QColor(0x90, 0x90, 0x90), QColor(0x50, 0x50, 0x50),
                                            "png"));
}

// --- Shown again after a change --------------------------------------------------------------

void TfMain::ApplyFontSettings() {
  const TIniFile ini(FFolders.Files + "/" + QString::fromLatin1(FONT_INI));
  QStringList warnings;
  // The defaults come from a fresh style sheet, not from RVStyle1, which may already carry earlier
  // settings. If Size=14 was applied and the entry is then removed, a second call returns to the
  // built-in size instead of keeping 14. The styles are copied out because the sheet ends with the
  // block.
  TTextStyle defaults[2];
  {
    TRichStyleSheet sheet;
    SetQuestionViewStyles(sheet);
    defaults[0] = sheet.TextStyle(STYLE_NORMAL);
    defaults[1] = sheet.TextStyle(STYLE_HEADING);
  }
  const TFontSetting normal =
      ReadFontSetting(ini, QStringLiteral("NormalText"),
                      {defaults[0].FontName, defaults[0].Color, defaults[0].Size}, warnings);
  const TFontSetting heading =
      ReadFontSetting(ini, QStringLiteral("Titr"),
                      {defaults[1].FontName, defaults[1].Color, defaults[1].Size}, warnings);
  RVStyle1->SetFont(STYLE_NORMAL, normal.Font, normal.Color, normal.Size);
  RVStyle1->SetFont(STYLE_HEADING, heading.Font, heading.Color, heading.Size);
  const TFontSetting listDefaults{QStringLiteral("Tahoma"), Qt::black, 10};
  ApplyWidgetFont(*DBGrid1, ReadFontSetting(ini, QStringLiteral("List"), listDefaults, warnings));
  ApplyWidgetFont(*dxDBTreeView1,
                  ReadFontSetting(ini, QStringLiteral("Tree"), listDefaults, warnings));
  // Appends, so calling this again adds to the warnings already gathered from the settings and
  // pictures.
  FStartupWarnings << ini.Warnings() << warnings;
}

void TfMain::ApplyColors() {
  // Passes an invalid QColor as the fallback, so text that gives no colour can be told apart from
  // a real one. The palettes below are then left as they are, not reset.
  const auto colorOf = [this](const char* field) {
    return ColorFromText(FromEngineText(FDM.tbPic->FieldByName(field)->AsString()), QColor());
  };
  if (const QColor tree = colorOf("TreeColor"); tree.isValid()) {
    QPalette palette = dxDBTreeView1->palette();
    palette.setColor(QPalette::Base, tree);
    dxDBTreeView1->setPalette(palette);
  }
  if (const QColor window = colorOf("MainColor"); window.isValid()) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, window);
    setPalette(palette);
  }
}

void TfMain::LoadPictures() {
  ImageMain->SetPicture(PictureOf("Main", PictureField("Main").Size));
  ImageNull->SetPicture(PictureOf("NullPage", PictureField("NullPage").Size));
  Image1->SetPicture(PictureOf("Logo1", PictureField("Logo1").Size));
  Image1->SetHoverPicture(PictureOf("Logo2", PictureField("Logo2").Size));
}

// The selected key is read before the reload and selected again afterwards, because rebuilding the
// items can lose the selection. If that subject no longer exists, SelectKey's result is ignored
// and the tree keeps whatever selection it has.
void TfMain::RefreshSubjects() {
  const std::optional<int64_t> key = dxDBTreeView1->SelectedKey();
  FDM.tbSubject->Refresh();
  FDM.SubHTable->Refresh();
  dxDBTreeView1->RefreshItems();
  if (key) dxDBTreeView1->SelectKey(*key);
}

// UpdateCount switches to the list or the empty page, so the page is remembered first and restored
// last. For a user on the view page, the switch to the list and back is a real page change, so the
// question is shown afresh through AdvOfficePager1Change. If the subject was empty before, the
// list stays open; if it is empty now, the empty page does.
void TfMain::RefreshQuestions() {
  QWidget* page = AdvOfficePager1->ActivePage();
  FDM.tbMain->Refresh();
  UpdateCount();
  if (FQuestionCount > 0 && page != TabNull) AdvOfficePager1->SetActivePage(page);
}

// Recounts the filtered questions and makes the tabs, page, label and title agree. With 12
// questions both tabs show, the list opens and the label ends in 12; with none both tabs hide and
// TabNull opens. It leaves the view page, so callers that want to stay there must restore it, as
// RefreshQuestions does.
void TfMain::UpdateCount() {
  TNORVIKTable& questions = *FDM.tbMain;
  // Stored before the page is changed, since DBGrid1DblClick and RefreshQuestions decide by this
  // count.
  FQuestionCount = questions.IsEmpty() ? 0 : questions.GetRecordCount();
  const bool any = FQuestionCount > 0;
  AdvOfficePager1->SetTabVisible(TabList, any);
  AdvOfficePager1->SetTabVisible(TabView, any);
  AdvOfficePager1->SetActivePage(any ? TabList : TabNull);
  CountLabel->setText(kCountText + QString::number(FQuestionCount));
  // The page may have stayed the same, which the pager does not signal.
  AdvOfficePager1Change();
}

// --- Event handlers -------------------------------------------------------------------------

void TfMain::dxDBTreeView1Change() {
  TNORVIKTable& subjects = *FDM.tbSubject;
  // -1 stands for no subject, when the table is closed or empty. A SubID of 7 gives the filter "P
  // = 7"; without a subject it is "P = -1", and the new question button is disabled.
  const int32_t subID =
      subjects.Active() && !subjects.IsEmpty() ? subjects.FieldByName("SubID")->AsInteger() : -1;
  FDM.tbMain->SetFilterText("P = " + std::to_string(subID));
  // A new question needs a subject.
  RzToolbarButton3->setEnabled(static_cast<bool>(FCommands.EditQuestion) && subID >= 0);
  // The filter has changed which rows tbMain shows, so the count and page must follow. Selecting a
  // subject therefore leads back to the list, even from the view page.
  UpdateCount();
}

void TfMain::AdvOfficePager1Change() {
  QWidget* page = AdvOfficePager1->ActivePage();
  if (page == TabView) {
    TitleLabel->setText(kViewTitle);
    // Opening the page does not move the table, so no scroll event would come by itself. Calling
    // the after-scroll handler directly brings the view up to date with the current question.
    if (!FDM.tbMain->IsEmpty()) FDM.tbMainAfterScroll(*FDM.tbMain);
  } else if (page == TabList) {
    TitleLabel->setText(kListTitle);
  } else {
    TitleLabel->setText(kNoQuestionTitle);
  }
}

void TfMain::DBGrid1DblClick() {
  // An empty list has no question to open, and its view tab is hidden.
  if (FQuestionCount > 0) AdvOfficePager1->SetActivePage(TabView);
}

bool TfMain::ListPageShowing() const {
  return AdvOfficePager1->ActivePage() == TabList;
}

bool TfMain::ViewPageShowing() const {
  return AdvOfficePager1->ActivePage() == TabView;
}

void TfMain::SetQuestionHint(const QString& hint) {
  DBGrid1->SetHint(hint);
}

void TfMain::NextQuestion() {
  FDM.tbMain->Next();
}

void TfMain::PriorQuestion() {
  FDM.tbMain->Prior();
}

// --- Subject search ---------------------------------------------------------------------------

void TfMain::LocateSubject(std::optional<int32_t> subID) {
  if (!subID || !dxDBTreeView1->SelectKey(*subID)) {
    Message(kNotFound);
  }
}

void TfMain::AdvGlowButton6Click() {
  Run([this] { LocateSubject(FSubjectSearch->Find(SearchEdit->text())); });
}

void TfMain::RzToolbarButton1Click() {
  Run([this] {
    // Before a search is active this does nothing, without a message. Once active, running out of
    // results gives the not-found message through LocateSubject.
    if (FSubjectSearch->Active()) LocateSubject(FSubjectSearch->Next());
  });
}

void TfMain::RzToolbarButton2Click() {
  Run([this] {
    if (FSubjectSearch->Active()) LocateSubject(FSubjectSearch->Prior());
  });
}

// --- Content pages and the view -------------------------------------------------------------

void TfMain::ShowContentPage(const QString& fileName, const QString& caption) {
  try {
    fView->LoadPage(fileName, caption);
  } catch (const std::exception&) {
    // The exception's own text is dropped in favour of a message naming the page and its file.
    // Returning here keeps the dialog from opening with an old or empty page.
    Message(QStringLiteral("صفحه «%1» خوانده نشد. پرونده %2 را بررسی کنید.")
                .arg(caption, QDir::toNativeSeparators(fileName)));
    return;
  }
  fView->ShowModal();
}

void TfMain::CopyView() {
  RichView1->CopySelection();
}

void TfMain::SaveViewAs() {
  TSaveDialog dialog;
  dialog.Filter = kRTFFilter;
  if (!dialog.Execute(this)) return;
  QFileInfo info(dialog.FileName);
  // Replaces the last extension with .rtf, so "notes.v2.txt" is saved as "notes.v2.rtf" and
  // "notes" as "notes.rtf".
  SaveViewRTF(info.path() + "/" + info.completeBaseName() + ".rtf");
}

void TfMain::SaveViewRTF(const QString& fileName) {
  RichView1->SaveRTF(fileName);
}

// --- Questions (administrator) ----------------------------------------------------------------

void TfMain::DeleteQuestion() {
  // Checked before the question is put to the user, as there is no current record to delete.
  // Deleting the last question of a subject leads to the empty page through RefreshQuestions.
  if (FDM.tbMain->IsEmpty()) return;
  if (!ConfirmYesNo(QStringLiteral("آیا از حذف سوال اطمینان دارید؟"), this)) return;
  FDM.tbMain->Delete();
  RefreshQuestions();
}

// --- Subjects (administrator) -----------------------------------------------------------------

void TfMain::DeleteSubject() {
  if (FDM.tbSubject->IsEmpty()) return;
  if (!ConfirmYesNo(QStringLiteral("آیا از حذف شاخه اطمینان دارید؟"), this)) return;
  const TSubjectDeletion deletion = FDM.DeleteSubject();
  // A subject with children is refused, and the message gives their number. With 3 children
  // nothing is refreshed, because nothing changed.
  if (!deletion.Deleted && deletion.ChildCount > 0) {
    Message(QStringLiteral("این شاخه %1 زیرشاخه دارد؛ نخست زیرشاخه‌ها را حذف "
                           "یا "
                           "جابجا "
                           "کنید.")
                .arg(deletion.ChildCount));
    return;
  }
  RefreshSubjects();
  // The current subject is now another one, or none. The filter is set again here without relying
  // on the tree to signal it; after the last subject is gone it becomes "P = -1".
  dxDBTreeView1Change();
}

void TfMain::RenameSubject() {
  if (FDM.tbSubject->IsEmpty()) return;
  dxDBTreeView1->EditSelected();
}

void TfMain::MoveSubjectToRoot() {
  if (FDM.tbSubject->IsEmpty()) return;
  const int32_t subID = FDM.tbSubject->FieldByName("SubID")->AsInteger();
  // A Parent of 0 means the subject is already a root, so there is nothing to move or reload.
  if (FDM.tbSubject->FieldByName("Parent")->AsInteger() == 0) return;
  if (MoveSubjectTo(FDM, subID, 0)) RefreshSubjects();
}

void TfMain::MoveSubjectUp() {
  const std::optional<int64_t> key = dxDBTreeView1->SelectedKey();
  if (!key) return Message(kSelectSubject);
  // The norvik:: prefix is required: inside the class the plain name finds this member, which
  // hides the free function that does the move. The tree is reloaded only if that function reports
  // a change, so a move that has no effect costs no refresh.
  if (norvik::MoveSubjectUp(FDM, static_cast<int32_t>(*key))) RefreshSubjects();
}

void TfMain::MoveSubjectDown() {
  const std::optional<int64_t> key = dxDBTreeView1->SelectedKey();
  if (!key) return Message(kSelectSubject);
  if (norvik::MoveSubjectDown(FDM, static_cast<int32_t>(*key))) RefreshSubjects();
}

// --- Pictures (administrator) -----------------------------------------------------------------

void TfMain::SavePic(const char* fieldName) {
  const TPictureField& field = PictureField(fieldName);
  TOpenDialog dialog;
  dialog.Filter = field.Png ? kPngFilter : kJpegFilter;
  if (!dialog.Execute(this)) return;
  // False means the user has already been told why, so the pictures are simply left as they are. A
  // database error arrives as an exception instead and is reported by Run.
  if (!StorePictureFile(fieldName, dialog.FileName)) return;
  LoadPictures();
}

// Checks, decodes, shrinks and re-encodes the file, then writes it to the field. What is stored is
// a new encoding, never the file's own bytes. It returns false after showing a message when the
// file is refused, and throws when writing the record fails.
bool TfMain::StorePictureFile(const char* fieldName, const QString& fileName) {
  const TPictureField& field = PictureField(fieldName);
  const QString refused = QStringLiteral("پرونده «%1» تصویر JPEG یا PNG خوانا نیست و ذخیره نشد.")
                              .arg(QFileInfo(fileName).fileName());
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureFile) {
    Message(refused);
    return false;
  }
  QByteArray bytes = file.read(kMaxPictureFile + 1);
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  // The reader sees a nameless buffer, so the format comes from the content, not the extension. A
  // PNG named .jpg is accepted and then stored in the field's own format; other formats leave
  // image null and are refused.
  const QByteArray format = reader.format();
  QImage image;
  if (format == "jpeg" || format == "png") image = reader.read();
  if (image.isNull()) {
    Message(refused);
    return false;
  }
  // For Main, 950 by 742 gives a limit of 1900 by 1484. A picture of 3800 by 2000 becomes 1900 by
  // 1000, keeping its proportions. Smaller pictures are not enlarged.
  const QSize largest = field.Size * kMaxPictureScale;
  if (image.width() > largest.width() || image.height() > largest.height()) {
    image = image.scaled(largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QByteArray stored;
  QBuffer out(&stored);
  out.open(QIODevice::WriteOnly);
  // For JPEG 90 is the quality; -1 lets Qt use its default for PNG. If nothing could be encoded,
  // stored stays empty and the next test refuses the picture.
  image.save(&out, field.Png ? "PNG" : "JPEG", field.Png ? -1 : 90);
  if (stored.isEmpty() || stored.size() > kMaxStoredPicture) {
    Message(refused);
    return false;
  }
  TNORVIKTable& pictures = *FDM.tbPic;
  pictures.Edit();
  try {
    WriteBlobBytes(pictures, *pictures.FieldByName(fieldName), stored);
    pictures.Post();
  } catch (...) {
    // Leaves edit mode and drops the half-made change, so the shared table can be used again. The
    // exception is thrown on for the caller to report.
    pictures.Cancel();
    throw;
  }
  return true;
}

}  // namespace norvik
