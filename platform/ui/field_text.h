// Field values as the widgets show them: the engine keeps text as bytes of the process code
// page (windows-1256 unless changed); the widgets convert at this boundary, both ways.
// Characters that the code page lacks become its nearest form or "?" when stored.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace norvik {

class TField;

QString FromAnsi(std::string_view bytes);
std::string ToAnsi(const QString& text);

// The field's text (TField::Text) and display text as Unicode.
QString FieldText(const TField& field);
QString FieldDisplayText(const TField& field);
// Writes Text into the field (TField::SetText) in the code page.
void SetFieldText(TField& field, const QString& text);

// Memo texts are stored with CR LF line ends; the widgets use LF.
QString MemoToWidget(const QString& stored);
QString MemoFromWidget(const QString& shown);

}  // namespace norvik
