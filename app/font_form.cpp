/*
 * Edits the four font sections of an ini file as rows of a grid. Showing the form reads the file
 * into the controls through ShowSettings, which also puts in the defaults. Confirming collects the
 * rows into a fresh TFontSettings, checks each value and only then writes the file, calls OnApply
 * and closes. The control arrays, the row labels and TFontSettings share one index, the section,
 * so their orders must match.
 */
#include "app/font_form.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/main_form.h"
#include "app/qa_files.h"
#include "platform/ui/color_box.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/persian_fonts.h"

namespace norvik {
namespace {

// The closing colon is part of each label; RzBitBtn1Click cuts off the last character to name the
// row in its messages.
const char* const kRowLabels[FONT_SECTION_COUNT] = {"متن:", "تيتر:", "ليست:", "درخت:"};

// The font names offered: the Persian names the settings use, then the installed families.
QStringList FontNames() {
  QStringList names;
  for (const TFontSubstitute& substitute : FontSubstitutes()) {
    names.append(QString::fromUtf8(substitute.Name));
  }
  names.append(QFontDatabase::families());
  // Keeps the first of equal names, so an installed family that is also a settings name stays in
  // the upper group.
  names.removeDuplicates();
  return names;
}

}  // namespace

TfFont::TfFont(QString fontIniFile, QWidget* parent)
    : TForm(parent), FFileName(std::move(fontIniFile)) {
  setObjectName("fFont");
  setWindowTitle(QStringLiteral("تنظيمات فونت"));
  setLayoutDirection(Qt::RightToLeft);
  SetBorderStyle(TBorderStyle::bsDialog);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("نام فونت"), this), 0, 1, Qt::AlignCenter);
  grid->addWidget(new QLabel(QStringLiteral("سايز"), this), 0, 2, Qt::AlignCenter);
  grid->addWidget(new QLabel(QStringLiteral("رنگ"), this), 0, 3, Qt::AlignCenter);
  const QStringList names = FontNames();
  for (int i = 0; i < FONT_SECTION_COUNT; ++i) {
    const auto row = static_cast<size_t>(i);
    auto* label = new QLabel(QString::fromUtf8(kRowLabels[i]), this);
    auto* font = new QComboBox(this);
    font->setObjectName(QStringLiteral("FontBox%1").arg(i + 1));
    // Editable, so a font from the file that is not in the list can still be shown and kept.
    // NoInsert stops Enter from adding typed text to the list.
    font->setEditable(true);
    font->setInsertPolicy(QComboBox::NoInsert);
    font->addItems(names);
    font->setMinimumWidth(180);
    // Only a starting value; FormShow replaces it when the form is shown.
    auto* size = new QLineEdit(QStringLiteral("9"), this);
    size->setObjectName(QStringLiteral("SizeEdit%1").arg(i + 1));
    size->setMaximumWidth(50);
    auto* color = new TColorBox(this);
    color->setObjectName(QStringLiteral("ColorBox%1").arg(i + 1));
    label->setBuddy(font);
    grid->addWidget(label, i + 1, 0);
    grid->addWidget(font, i + 1, 1);
    grid->addWidget(size, i + 1, 2);
    grid->addWidget(color, i + 1, 3);
    FontBoxes[row] = font;
    SizeEdits[row] = size;
    ColorBoxes[row] = color;
  }
  RzBitBtn1 = new QPushButton(QStringLiteral("تائيد"), this);
  RzBitBtn1->setObjectName("RzBitBtn1");
  RzBitBtn1->setDefault(true);
  RzBitBtn2 = new QPushButton(QStringLiteral("تنظيمات اوليه"), this);
  RzBitBtn2->setObjectName("RzBitBtn2");
  // Otherwise this button would become the default one while it has the focus, and Enter would
  // reset the rows.
  RzBitBtn2->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(RzBitBtn1);
  buttons->addWidget(RzBitBtn2);
  buttons->addStretch(1);
  // Row 0 holds the headings and rows 1 to 4 the sections, so the buttons go to row 5, across all
  // 4 columns.
  grid->addLayout(buttons, FONT_SECTION_COUNT + 1, 0, 1, 4);
  // Writing the file can throw, so the click runs inside RunReported; filling in the defaults
  // touches no file.
  connect(RzBitBtn1, &QPushButton::clicked, this,
          [this] { RunReported([this] { RzBitBtn1Click(); }, this); });
  connect(RzBitBtn2, &QPushButton::clicked, this, [this] { RzBitBtn2Click(); });
}

void TfFont::showEvent(QShowEvent* event) {
  // Runs at each show, so values left unconfirmed in the controls are replaced by the file's.
  RunReported([this] { FormShow(); }, this);
  TForm::showEvent(event);
}

void TfFont::FormShow() {
  ShowSettings(ReadFontSettings(FFileName));
}

void TfFont::ShowSettings(const TFontSettings& settings) {
  for (size_t i = 0; i < settings.size(); ++i) {
    // Sets the text itself and does not look for a list entry, so an unknown name appears as it
    // is.
    FontBoxes[i]->setEditText(settings[i].Font);
    SizeEdits[i]->setText(QString::number(settings[i].Size));
    ColorBoxes[i]->SetColor(settings[i].Color);
  }
}

void TfFont::RzBitBtn2Click() {
  ShowSettings(DefaultFontSettings());
}

// Works on a local copy and stops at the first refused value with the focus on its control, so a
// bad last row leaves the file as it was even when the rows before it were good.
bool TfFont::RzBitBtn1Click() {
  TFontSettings settings;
  for (size_t i = 0; i < settings.size(); ++i) {
    const QString row = QString::fromUtf8(kRowLabels[i]).chopped(1);
    settings[i].Font = FontBoxes[i]->currentText().trimmed();
    if (settings[i].Font.isEmpty()) {
      ShowMessage(QStringLiteral("نام فونت %1 را وارد کنید").arg(row), this);
      FontBoxes[i]->setFocus();
      return false;
    }
    // Empty for text that is no whole number or is out of range: "12.5" and "73" are refused, " 72
    // " gives 72.
    const std::optional<int> size = FontSizeOf(SizeEdits[i]->text());
    if (!size) {
      ShowMessage(QStringLiteral("سايز %1 باید عددی از %2 تا %3 باشد")
                      .arg(row)
                      .arg(MIN_FONT_SIZE)
                      .arg(MAX_FONT_SIZE),
                  this);
      SizeEdits[i]->setFocus();
      SizeEdits[i]->selectAll();
      return false;
    }
    settings[i].Size = *size;
    settings[i].Color = ColorBoxes[i]->Color();
    if (!settings[i].Color.isValid()) {
      ShowMessage(QStringLiteral("رنگ %1 را انتخاب کنید").arg(row), this);
      ColorBoxes[i]->setFocus();
      return false;
    }
  }
  // The order matters: when the write throws, OnApply is not called and the dialog stays open with
  // its values.
  WriteFontSettings(FFileName, settings);
  if (OnApply) OnApply(settings);
  accept();
  return true;
}

void ShowFontDialog(TfMain& main) {
  TfFont dialog(main.Folders().Files + QLatin1Char('/') + QString::fromLatin1(FONT_INI), &main);
  // The settings passed are ignored and the main window is told to apply its own, which relies on
  // the file being written before OnApply.
  dialog.OnApply = [&main](const TFontSettings&) { main.ApplyFontSettings(); };
  dialog.ShowModal();
}

}  // namespace norvik
