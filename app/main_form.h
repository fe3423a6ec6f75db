// TfMain: the main window, in which the program lives after the login. At the right the
// subject tree with the subject search; at the left the pager of the selected subject: the
// list of its questions, one question with its path and answer in the question view, or the
// empty page of a subject without questions; above them the title of the page and the count
// of questions, and a row of buttons (search, fonts, about, the content pages, the two web
// sites, minimise, exit). An administrator also has the question tools, the subject tools and
// the settings menu (pictures, colours, password).
//
// The windows it opens (question editor, subject dialog, branch picker, search, import,
// settings dialogs, about, print preview) come through TMainFormCommands (app_windows.h).
//
// Every failure of a command is shown as a message and the window stays usable: a damaged
// picture shows a placeholder, a bad Font.ini value keeps the default (StartupWarnings lists
// them), a content page that cannot be read says so.
#pragma once

#include <QImage>
#include <QStringList>
#include <memory>

#include "app/app_windows.h"
#include "app/data_folders.h"
#include "app/data_module.h"
#include "app/subject_search.h"
#include "platform/ui/forms.h"

class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QToolButton;
class QUrl;
class QWidget;

namespace norvik {

class TDBGrid;
class TDBTreeView;
class TImage;
class TPager;
class TPictureButton;
class TRichStyleSheet;
class TRichView;
class TfView;

// The question grid's colours: odd rows, and the current cell (which wins).
inline const QColor ODD_ROW_COLOR(0xEE, 0xEB, 0xDD);
inline const QColor SELECTED_CELL_COLOR(0xD5, 0xCD, 0xAA);

// The two web sites of the header's buttons.
inline constexpr const char* FIRST_SITE_URL = "https://zarvand.example.org/";
inline constexpr const char* SECOND_SITE_URL = "https://quorvane.example.org/";

class TfMain : public TForm, public TQuestionViewHost {
  Q_OBJECT
 public:
  // FormCreate: fonts from Files/Font.ini, the tables opened, pictures and colours, the
  // administrator's controls when AdminUser.
  TfMain(TDM& dm, const TDataFolders& folders, TMainFormCommands commands = {},
         QWidget* parent = nullptr);
  ~TfMain() override;

  TDM& DM() const { return FDM; }
  const TDataFolders& Folders() const { return FFolders; }
  const TMainFormCommands& Commands() const { return FCommands; }
  // The style sheet of every question view (the search window's and the editor's too).
  TRichStyleSheet* RVStyle1;

  // --- Controls -------------------------------------------------------------------------------
  TImage* ImageMain;
  QLabel* TitleLabel;
  TDBTreeView* dxDBTreeView1;
  TPager* AdvOfficePager1;
  QWidget* TabList;
  QWidget* TabView;
  QWidget* TabNull;
  TDBGrid* DBGrid1;
  TRichView* RichView1;
  TImage* ImageNull;
  QLabel* CountLabel;
  QLineEdit* SearchEdit;
  QPushButton* AdvGlowButton6;     // subject search
  QToolButton* RzToolbarButton1;   // next subject found
  QToolButton* RzToolbarButton2;   // previous subject found
  TPictureButton* Image1;          // the logo, and its hover picture (Logo2)
  QPushButton* AdvGlowButton2;     // search window
  QPushButton* AdvGlowButton3;     // fonts
  QPushButton* AdvGlowButton1;     // about
  QPushButton* AdvGlowButton7;     // exit
  QPushButton* AdvGlowButton8;     // minimise
  QPushButton* AdvGlowButton4;     // first web site
  QPushButton* AdvGlowButton5;     // second web site
  QPushButton* RzMenuButton1;      // the content pages
  QToolButton* RzToolbarButton14;  // next question
  QToolButton* RzToolbarButton15;  // previous question
  QToolButton* RzToolbarButton16;  // back to the list
  QToolButton* RzToolbarButton13;  // the question in the editor's view
  QWidget* ToolsPanel;
  QToolButton* RzToolbarButton3;   // new question
  QToolButton* RzToolbarButton4;   // delete question
  QToolButton* RzToolbarButton5;   // edit question
  QToolButton* RzToolbarButton6;   // move question
  QToolButton* RzToolbarButton17;  // import
  QWidget* TreePanel;
  QToolButton* RzToolbarButton8;      // delete subject
  QToolButton* RzToolbarButton9;      // rename subject
  QToolButton* RzToolbarButton10;     // move subject
  QToolButton* RzMenuToolbarButton1;  // insert subject (root, child)
  QToolButton* RzToolbarButton7;      // move to the root
  QToolButton* RzToolbarButton11;     // up
  QToolButton* RzToolbarButton12;     // down
  QMenuBar* MainMenu;
  QAction* N7;      // the settings menu
  QMenu* ViewMenu;  // the view's context menu
  QAction* CopyItem;
  QAction* SaveRTFItem;
  QAction* PrintItem;
  TfView* fView;

  // --- Event handlers -------------------------------------------------------------------------
  void dxDBTreeView1Change();
  void AdvOfficePager1Change();
  void DBGrid1DblClick();
  // The subject search (button and Enter), next and previous found.
  void AdvGlowButton6Click();
  void RzToolbarButton1Click();
  void RzToolbarButton2Click();
  // The content pages: Tolvan.rtf, Site.rtf, Veldin.rtf of the Files folder.
  void ShowContentPage(const QString& fileName, const QString& caption);
  // The view's commands.
  void CopyView();
  // Saves the view as RTF under the name chosen (its extension made ".rtf").
  void SaveViewAs();
  void SaveViewRTF(const QString& fileName);
  // Next and previous question (refill the view while it shows).
  void NextQuestion();
  void PriorQuestion();
  // Administrator: questions.
  void DeleteQuestion();
  // Administrator: subjects.
  void DeleteSubject();
  void RenameSubject();
  void MoveSubjectToRoot();
  void MoveSubjectUp();
  void MoveSubjectDown();
  // Administrator: a picture of tbPic from a file the user picks.
  void SavePic(const char* fieldName);
  // Stores a picture file in a tbPic field after checking it; false (after a message) when the
  // file is no JPEG or PNG or cannot be read.
  bool StorePictureFile(const char* fieldName, const QString& fileName);

  // --- Shown again after a change -------------------------------------------------------------
  // Fonts of the views, the grid and the tree from Files/Font.ini.
  void ApplyFontSettings();
  // The tree's and the window's colours from tbPic.
  void ApplyColors();
  // The pictures of tbPic.
  void LoadPictures();
  // The subject tree read again (after subjects were added or moved).
  void RefreshSubjects();
  // The questions read again (after questions were added, moved or deleted): the count, and
  // the list page or the empty page.
  void RefreshQuestions();

  // Opens a web site (the default browser unless replaced).
  std::function<void(const QUrl&)> OnOpenUrl;

  // What was wrong at start-up (Font.ini values, pictures): shown once the window shows.
  const QStringList& StartupWarnings() const { return FStartupWarnings; }
  // The question count shown.
  int QuestionCount() const { return FQuestionCount; }

  // TQuestionViewHost
  bool ListPageShowing() const override;
  bool ViewPageShowing() const override;
  void SetQuestionHint(const QString& hint) override;
  TRichView& QuestionView() override { return *RichView1; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildHeader(QWidget* parent);
  QWidget* BuildTreeSide(QWidget* parent);
  QWidget* BuildPageSide(QWidget* parent);
  void BuildMenu();
  void ShowAdminControls();
  // Runs a command, showing what it raises as a message.
  void Run(const std::function<void()>& command);
  QImage PictureOf(const char* fieldName, QSize placeholderSize);
  void Message(const QString& text);
  void OpenUrl(const QUrl& url);
  void UpdateCount();
  // Selects a subject found, or says that none was.
  void LocateSubject(std::optional<int32_t> subID);

  TDM& FDM;
  TDataFolders FFolders;
  TMainFormCommands FCommands;
  std::unique_ptr<TSubjectSearch> FSubjectSearch;
  QStringList FStartupWarnings;
  int FQuestionCount = 0;
  bool FWarningsShown = false;
};

}  // namespace norvik
