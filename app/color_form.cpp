/*
 * Edits three stored colours as text and writes them back to one record together. FillFromTable
 * loads the texts, the picker may replace one of them, and saving parses them all before it
 * touches the table, then posts and reports through OnApply. The constructor leaves the edits
 * empty, so FillFromTable has to run before the dialog is shown, as ShowColorDialog does.
 */
#include "app/color_form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/data_module.h"
#include "app/main_form.h"
#include "engine/components/table_component.h"
#include "platform/ui/color_box.h"
#include "platform/ui/color_text.h"
#include "platform/ui/message_dialogs.h"

namespace norvik {
namespace {

struct TColorRow {
  const char* Field;
  const char* Label;
};
// The order is tree, main, login. The edit arrays of the constructor, FillFromTable and the save
// match these rows by index, and OnApply gets values 0 and 1, so a row moved or added here needs
// the same change there.
const TColorRow kRows[] = {{"TreeColor", "پنل موضوعات"},
                           {"MainColor", "رنگ زمینه صفحه اصلی"},
                           {"LoginColor", " رنگ زمینه صفحه ورود"}};

}  // namespace

TfColor::TfColor(TDM& dm, QWidget* parent) : TForm(parent), FDM(dm) {
  setObjectName("fColor");
  setWindowTitle(QStringLiteral("انتخاب رنگ"));
  setLayoutDirection(Qt::RightToLeft);
  SetBorderStyle(TBorderStyle::bsDialog);
  // The namespace is spelled out because the member PickColor hides the function of the same name.
  PickColor = [this](const QColor& initial) { return norvik::PickColor(initial, this); };

  auto* form = new QFormLayout(this);
  QLineEdit** edits[] = {&TreeEdit, &MainEdit, &LoginEdit};
  QPushButton** buttons[] = {&TreeEditButton, &MainEditButton, &LoginEditButton};
  for (size_t i = 0; i < std::size(kRows); ++i) {
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(this);
    // The object names come from the field name: "TreeColor" gives "TreeEdit", and its button
    // becomes "TreeEditButton".
    edit->setObjectName(QString::fromLatin1(kRows[i].Field).replace("Color", "Edit"));
    edit->setMinimumWidth(140);
    auto* button = new QPushButton(QStringLiteral("..."), this);
    button->setObjectName(edit->objectName() + QStringLiteral("Button"));
    // Without this, Enter pressed with the focus here would open the picker instead of saving.
    button->setAutoDefault(false);
    button->setMaximumWidth(32);
    row->addWidget(edit, 1);
    row->addWidget(button);
    auto* label = new QLabel(QString::fromUtf8(kRows[i].Label), this);
    label->setBuddy(edit);
    form->addRow(label, row);
    *edits[i] = edit;
    *buttons[i] = button;
    connect(button, &QPushButton::clicked, this, [this, edit] { Pick(edit); });
  }
  AdvGlowButton1 = new QPushButton(QStringLiteral("ذخیره"), this);
  AdvGlowButton1->setObjectName("AdvGlowButton1");
  AdvGlowButton1->setDefault(true);
  AdvGlowButton2 = new QPushButton(QStringLiteral("صرفنظر"), this);
  AdvGlowButton2->setObjectName("AdvGlowButton2");
  AdvGlowButton2->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(AdvGlowButton1);
  row->addWidget(AdvGlowButton2);
  form->addRow(row);
  // The save rethrows a failed store, and Qt does not support exceptions leaving a slot, so the
  // click runs it inside RunReported.
  connect(AdvGlowButton1, &QPushButton::clicked, this,
          [this] { RunReported([this] { AdvGlowButton1Click(); }, this); });
  connect(AdvGlowButton2, &QPushButton::clicked, this, [this] { AdvGlowButton2Click(); });
}

void TfColor::FillFromTable() {
  QLineEdit* edits[] = {TreeEdit, MainEdit, LoginEdit};
  for (size_t i = 0; i < std::size(kRows); ++i) {
    edits[i]->setText(
        QString::fromStdString(FDM.tbPic->FieldByName(kRows[i].Field)->AsString()).trimmed());
  }
}

void TfColor::Pick(QLineEdit* edit) {
  // A text that is no colour starts the picker at white. A cancelled picker returns nothing, and
  // the edit keeps its text.
  const QColor initial = ColorFromText(edit->text().trimmed(), Qt::white);
  if (const std::optional<QColor> chosen = PickColor(initial)) edit->setText(ColorText(*chosen));
}

bool TfColor::AdvGlowButton1Click() {
  QLineEdit* edits[] = {TreeEdit, MainEdit, LoginEdit};
  // The parsed colours are collected here first, so a bad third text returns false before Edit is
  // called, even when the first two were good.
  TColor values[std::size(kRows)] = {};
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const std::optional<TColor> value = StringToColor(edits[i]->text().trimmed());
    if (!value) {
      ShowMessage(QStringLiteral("«%1» رنگ نیست: %2")
                      .arg(edits[i]->text(), QString::fromUtf8(kRows[i].Label).trimmed()),
                  this);
      edits[i]->setFocus();
      edits[i]->selectAll();
      return false;
    }
    values[i] = *value;
  }
  TNORVIKTable& pictures = *FDM.tbPic;
  pictures.Edit();
  try {
    for (size_t i = 0; i < std::size(kRows); ++i) {
      // Writes the canonical text, not the typed one: both "clblue" and "$00FF0000" are stored as
      // "clBlue".
      pictures.FieldByName(kRows[i].Field)->SetAsString(ColorToString(values[i]).toStdString());
    }
    pictures.Post();
  } catch (...) {
    // Takes the table out of its edit state and drops the fields already set, then lets the caller
    // see the error.
    pictures.Cancel();
    throw;
  }
  // Called only after the post, so a handler that reads the table finds the new colours. The login
  // colour is not passed.
  if (OnApply) OnApply(ToQColor(values[0]), ToQColor(values[1]));
  accept();
  return true;
}

void ShowColorDialog(TfMain& main) {
  TfColor dialog(main.DM(), &main);
  dialog.FillFromTable();
  // The arguments go unused because ApplyColors takes none. Capturing main by reference holds
  // since the dialog ends within this function.
  dialog.OnApply = [&main](const QColor&, const QColor&) { main.ApplyColors(); };
  dialog.ShowModal();
}

}  // namespace norvik
