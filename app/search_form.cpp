/*
 * Runs searches from the typed text and shows what they find, as a list and one question at a
 * time. A search parses the text, fills the branch table if a branch is chosen, opens the data
 * module's QrySearch and turns to the list page. The grid is bound to that result, which holds no
 * full texts: the other page takes the current QID and reads the question from Main with a query
 * of its own. Turning to that page and the four navigation buttons both end in AddRV, which does
 * this reading.
 */
#include "app/search_form.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/app_text.h"
#include "app/data_module.h"
#include "app/move_form.h"
#include "app/search_branch.h"
#include "app/search_terms.h"
#include "app/view_commands.h"
#include "engine/components/query_component.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/pager.h"
#include "platform/ui/rich_view.h"

namespace norvik {
namespace {

const QString kChooseBranch = QStringLiteral("انتخاب شاخه");

QPushButton* MakeButton(const char* name, const QString& caption) {
  auto* button = new QPushButton(caption);
  button->setObjectName(name);
  // In a Qt dialog an auto-default button can answer the Enter key. It is turned off because Enter
  // in SearchEdit has its own connection to the search and must not press some other button as
  // well.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TfSearch::TfSearch(TDM& dm, TMoveForm& picker, TRichStyleSheet* styles, QWidget* parent)
    : TForm(parent), FDM(dm), FPicker(picker) {
  setObjectName("fSearch");
  setLayoutDirection(Qt::RightToLeft);
  setWindowTitle(QStringLiteral("جستجو"));
  SetPosition(TFormPosition::poScreenCenter);
  resize(760, 600);

  SearchEdit = new QLineEdit;
  SearchEdit->setObjectName("SearchEdit");
  SearchEdit->setToolTip(SEARCH_HINT);
  RzBitBtn5 = MakeButton("RzBitBtn5", QStringLiteral("جستجو"));
  RzBitBtn4 = MakeButton("RzBitBtn4", QStringLiteral("و"));
  RzBitBtn7 = MakeButton("RzBitBtn7", QStringLiteral("بجز"));
  RzBitBtn6 = MakeButton("RzBitBtn6", QStringLiteral("يا"));
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(SearchEdit, 1);
  searchRow->addWidget(RzBitBtn5);
  searchRow->addWidget(RzBitBtn4);
  searchRow->addWidget(RzBitBtn7);
  searchRow->addWidget(RzBitBtn6);

  GroupScope = new QGroupBox(QStringLiteral("دامنه جستجو"));
  RzRadioButton1 = new QRadioButton(QStringLiteral("همه موضوعات"));
  RzRadioButton1->setObjectName("RzRadioButton1");
  RzRadioButton1->setChecked(true);
  RzRadioButton2 = new QRadioButton(kChooseBranch);
  RzRadioButton2->setObjectName("RzRadioButton2");
  auto* scope = new QHBoxLayout(GroupScope);
  scope->addWidget(RzRadioButton1);
  scope->addWidget(RzRadioButton2);
  scope->addStretch(1);

  GroupField = new QGroupBox(QStringLiteral("محل جستجو"));
  ComboBox1 = new QComboBox;
  ComboBox1->setObjectName("ComboBox1");
  // The order matters: the search casts the chosen index straight to TSearchField, so an entry
  // added or moved here needs the same change in that enum.
  ComboBox1->addItems(
      {QStringLiteral("پرسش"), QStringLiteral("پاسخ"), QStringLiteral("پرسش و پاسخ")});
  ComboBox1->setCurrentIndex(0);
  // A combo box has no signal for Enter like the line edit's returnPressed, so eventFilter watches
  // its keys.
  ComboBox1->installEventFilter(this);
  auto* field = new QHBoxLayout(GroupField);
  field->addWidget(ComboBox1, 1);
  auto* choices = new QHBoxLayout;
  choices->addWidget(GroupScope, 2);
  choices->addWidget(GroupField, 1);

  DBGrid1 = new TDBGrid;
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->SetColumns({TColumn{"Q2", QStringLiteral("پرسش")}});
  DBGrid1->SetStretchLastColumn(true);
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetAlternateRowColor(QColor(0xEE, 0xEB, 0xDD));
  DBGrid1->SetSelectedColor(QColor(0xD5, 0xCD, 0xAA));
  DBGrid1->SetDataSource(FDM.QrySearchDS);
  TabList = new QWidget;
  TabList->setObjectName("TabList");
  auto* listLayout = new QVBoxLayout(TabList);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addWidget(DBGrid1);

  RichViewEdit1 = new TRichView;
  RichViewEdit1->setObjectName("RichViewEdit1");
  if (styles) RichViewEdit1->SetStyle(styles);
  // The menu is given the address of OnPrint, not its value, so a print hook set after this
  // constructor has run can still be seen. OnPrint must therefore stay a member that lives as long
  // as the view.
  InstallViewMenu(*RichViewEdit1, RzSaveDialog1, &OnPrint);
  RzToolbarButton4 = MakeButton("RzToolbarButton4", QStringLiteral("اولين پرسش"));
  RzToolbarButton3 = MakeButton("RzToolbarButton3", QStringLiteral("پرسش قبلي"));
  RzToolbarButton2 = MakeButton("RzToolbarButton2", QStringLiteral("پرسش بعدي"));
  RzToolbarButton1 = MakeButton("RzToolbarButton1", QStringLiteral("آخرين پرسش"));
  auto* navigation = new QHBoxLayout;
  for (QPushButton* button :
       {RzToolbarButton4, RzToolbarButton3, RzToolbarButton2, RzToolbarButton1}) {
    navigation->addWidget(button);
  }
  navigation->addStretch(1);
  TabView = new QWidget;
  TabView->setObjectName("TabView");
  auto* viewLayout = new QVBoxLayout(TabView);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  viewLayout->addLayout(navigation);
  viewLayout->addWidget(RichViewEdit1, 1);

  RzPageControl1 = new TPager;
  RzPageControl1->setObjectName("RzPageControl1");
  RzPageControl1->AddPage(TabList, QStringLiteral("ليست نتايج"));
  RzPageControl1->AddPage(TabView, QStringLiteral("نمايش كامل"));

  CountLabel = new QLabel(QStringLiteral("تعداد"));
  CountLabel->setObjectName("CountLabel");

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(searchRow);
  layout->addLayout(choices);
  layout->addWidget(RzPageControl1, 1);
  layout->addWidget(CountLabel);

  // Makes a slot that runs the given handler inside RunReported, with this form as the second
  // argument. The slots that search, pick a branch, change the page or move in the results are
  // connected this way; those that only edit the search text, reset the branch or switch to the
  // view page are connected directly.
  const auto reported = [this](void (TfSearch::*handler)()) {
    return [this, handler] { RunReported([this, handler] { (this->*handler)(); }, this); };
  };
  connect(RzBitBtn5, &QPushButton::clicked, this, reported(&TfSearch::RzBitBtn5Click));
  connect(SearchEdit, &QLineEdit::returnPressed, this, reported(&TfSearch::RzBitBtn5Click));
  connect(RzBitBtn4, &QPushButton::clicked, this, &TfSearch::RzBitBtn4Click);
  connect(RzBitBtn7, &QPushButton::clicked, this, &TfSearch::RzBitBtn7Click);
  connect(RzBitBtn6, &QPushButton::clicked, this, &TfSearch::RzBitBtn6Click);
  // Both radio buttons use clicked, not toggled. Setting a button from code then runs no handler,
  // and clicking the branch button while it is already checked opens the picker again, so another
  // branch can be chosen.
  connect(RzRadioButton1, &QRadioButton::clicked, this, &TfSearch::RzRadioButton1Click);
  connect(RzRadioButton2, &QRadioButton::clicked, this, reported(&TfSearch::RzRadioButton2Click));
  connect(DBGrid1, &TDBGrid::DblClick, this, &TfSearch::DBGrid1DblClick);
  connect(RzPageControl1, &TPager::Changed, this, reported(&TfSearch::RzPageControl1Change));
  connect(RzToolbarButton4, &QPushButton::clicked, this,
          reported(&TfSearch::RzToolbarButton4Click));
  connect(RzToolbarButton3, &QPushButton::clicked, this,
          reported(&TfSearch::RzToolbarButton3Click));
  connect(RzToolbarButton2, &QPushButton::clicked, this,
          reported(&TfSearch::RzToolbarButton2Click));
  connect(RzToolbarButton1, &QPushButton::clicked, this,
          reported(&TfSearch::RzToolbarButton1Click));
}

TfSearch::~TfSearch() {
  // The data source belongs to the data module, not to this form, so the grid lets go of it before
  // the form's members and child widgets are destroyed.
  DBGrid1->SetDataSource(nullptr);
}

// Makes the query on the first call, on the same session and database as QrySearch, and leaves it
// closed. AddRV sets QID and opens it, so a caller that comes earlier gets an inactive data set.
TDataSet& TfSearch::ShownQuestion() {
  if (!FShown) {
    FShown = std::make_unique<TNORVIKQuery>();
    FShown->SetSessionName(FDM.QrySearch->SessionName());
    FShown->SetDatabaseName(FDM.QrySearch->DatabaseName());
    FShown->SetSQLText("SELECT P, Q, A FROM Main WHERE QID = :QID");
    FShown->ParamByName("QID")->SetDataType(ftInteger);
  }
  return *FShown;
}

void TfSearch::Message(const QString& text) {
  if (OnMessage) {
    OnMessage(text);
  } else {
    ShowMessage(text, this);
  }
}

bool TfSearch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ComboBox1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter. Returning true
    // keeps the key from going on to the combo box.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      RunReported([this] { RzBitBtn5Click(); }, this);
      return true;
    }
  }
  return TForm::eventFilter(watched, event);
}

void TfSearch::RzBitBtn5Click() {
  const std::vector<TSearchTerm> terms = ParseSearchTerms(NormalizeLetterForms(SearchEdit->text()));
  // Without a single term nothing is touched: the last result, its count and the page shown stay
  // as they are.
  if (terms.empty()) return;
  TNORVIKQuery& results = *FDM.QrySearch;
  results.Close();  // lets go of the branch table the last search read
  std::string branchTable;
  // The branch narrows the search only if its button is checked and a subject was picked. The
  // table object is kept for later searches but filled anew each time, so changes in the tree
  // since the last search are taken in.
  if (RzRadioButton2->isChecked() && FBranchID != 0) {
    if (!FBranch) FBranch = std::make_unique<TSearchBranchTable>(FDM);
    FBranch->Fill(FBranchID);
    branchTable = FBranch->SQLName();
  }
  const TSearchStatement statement = BuildSearchStatement(
      terms, static_cast<TSearchField>(ComboBox1->currentIndex()), branchTable);
  results.SetSQLText(statement.SQL);
  // Parameters are numbered from 1 and patterns from 0: Patterns[0] goes to T1, Patterns[2] to T3.
  // BuildSearchStatement must name them the same way.
  for (size_t i = 0; i < statement.Patterns.size(); ++i) {
    results.ParamByName("T" + std::to_string(i + 1))->SetAsString(statement.Patterns[i]);
  }
  results.Open();
  // The view page may still hold a question of the previous search; turning to the list hides it,
  // and AddRV reads afresh when the view page is opened again.
  RzPageControl1->SetActivePage(TabList);
  const QString count =
      QStringLiteral("تعداد موارد يافت شده   ") + QString::number(results.GetRecordCount());
  CountLabel->setText(count);
  Message(count);
}

void TfSearch::AppendOperator(QChar op) {
  // An empty search text gets no operator, so these buttons cannot begin a search with one; with
  // text, "+" is simply added at its end.
  if (!SearchEdit->text().isEmpty()) SearchEdit->setText(SearchEdit->text() + op);
}

void TfSearch::RzBitBtn4Click() {
  AppendOperator(SearchOperatorChar(TSearchOperator::And));
}

void TfSearch::RzBitBtn7Click() {
  AppendOperator(SearchOperatorChar(TSearchOperator::AndNot));
}

void TfSearch::RzBitBtn6Click() {
  AppendOperator(SearchOperatorChar(TSearchOperator::Or));
}

void TfSearch::RzRadioButton1Click() {
  FBranchID = 0;
  RzRadioButton2->setText(kChooseBranch);
}

// There are three outcomes. A picked subject becomes the branch and its title the button's
// caption. If the picker is left without a choice, an earlier branch stays in force; if there was
// none, the choice falls back to all subjects, so that the branch button is not left checked with
// no branch behind it.
void TfSearch::RzRadioButton2Click() {
  FPicker.ActType = QStringLiteral("Search");
  if (FPicker.ShowModal() == mrOk && FPicker.PickedID != 0) {
    FBranchID = FPicker.PickedID;
    RzRadioButton2->setText(FPicker.PickedTitle);
  } else if (FBranchID == 0) {
    RzRadioButton1->setChecked(true);
  }
}

void TfSearch::DBGrid1DblClick() {
  RzPageControl1->SetActivePage(TabView);
}

void TfSearch::RzPageControl1Change() {
  if (RzPageControl1->ActivePage() == TabView) AddRV();
}

void TfSearch::AddRV() {
  TNORVIKQuery& results = *FDM.QrySearch;
  // The cast holds because ShownQuestion returns the TNORVIKQuery in FShown and nothing else;
  // changing what it returns would break this line.
  auto& shown = static_cast<TNORVIKQuery&>(ShownQuestion());
  // Closed before anything else, so that with no current result the query stays inactive and the
  // check below clears the view instead of showing the previous question again.
  shown.Close();
  if (results.Active() && !results.IsEmpty()) {
    shown.ParamByName("QID")->SetAsInteger(results.FieldByName("QID")->AsInteger());
    shown.Open();
  }
  // A question deleted since the search shows nothing.
  if (!shown.Active() || shown.IsEmpty()) {
    RichViewEdit1->Clear();
    RichViewEdit1->Format();
    return;
  }
  FDM.ShowQuestionOf(shown, *RichViewEdit1);
}

// Does nothing before the first search. Otherwise the question is read again after the move, even
// if the row did not change. The plain function pointer accepts only lambdas without captures, so
// a move can work on nothing but the results passed to it.
void TfSearch::MoveTo(void (*move)(TDataSet& results)) {
  if (!FDM.QrySearch->Active()) return;
  move(*FDM.QrySearch);
  AddRV();
}

void TfSearch::RzToolbarButton4Click() {
  MoveTo([](TDataSet& results) { results.First(); });
}

void TfSearch::RzToolbarButton3Click() {
  MoveTo([](TDataSet& results) { results.Prior(); });
}

void TfSearch::RzToolbarButton2Click() {
  MoveTo([](TDataSet& results) { results.Next(); });
}

void TfSearch::RzToolbarButton1Click() {
  MoveTo([](TDataSet& results) { results.Last(); });
}

void TfSearch::N5Click() {
  RichViewEdit1->CopySelection();
}

void TfSearch::rtf1Click() {
  SaveViewAsRTF(*RichViewEdit1, RzSaveDialog1);
}

}  // namespace norvik
