// TfFont ("تنظيمات فونت"): the fonts of Files/Font.ini (font_settings.h), one row per section
// ("متن:", "تيتر:", "ليست:", "درخت:") with a font name, a size and a colour. Showing it reads
// the file; "تنظيمات اوليه" fills in the defaults without writing; "تائيد" checks every size
// (a whole number from 6 to 72) and colour, writes the file, hands the fonts to OnApply and
// closes. A value that fails the check is named in a message and nothing is written.
#pragma once

#include <QString>
#include <array>
#include <functional>

#include "app/font_settings.h"
#include "platform/ui/forms.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace norvik {

class TColorBox;
class TfMain;

class TfFont : public TForm {
  Q_OBJECT
 public:
  explicit TfFont(QString fontIniFile, QWidget* parent = nullptr);

  std::array<QComboBox*, FONT_SECTION_COUNT> FontBoxes;
  std::array<QLineEdit*, FONT_SECTION_COUNT> SizeEdits;
  std::array<TColorBox*, FONT_SECTION_COUNT> ColorBoxes;
  QPushButton* RzBitBtn1;  // "تائيد"
  QPushButton* RzBitBtn2;  // "تنظيمات اوليه"

  // The main window takes the fonts written (its views, grid and tree).
  std::function<void(const TFontSettings& settings)> OnApply;

  // Reads the file into the controls.
  void FormShow();
  // Confirm: false when a value was refused (and nothing written).
  bool RzBitBtn1Click();
  // Defaults.
  void RzBitBtn2Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowSettings(const TFontSettings& settings);

  QString FFileName;
};

// The main window's "فونت": the dialog on the data folder's Font.ini; the main window takes the
// fonts it writes.
void ShowFontDialog(TfMain& main);

}  // namespace norvik
