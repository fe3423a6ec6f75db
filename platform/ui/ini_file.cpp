/*
 * Keeps a settings file in memory as a list of sections, each a list of lines with their original
 * text beside the parsed key and value. Load picks the encoding and hands the decoded text to
 * Parse; reads look up the first matching section and key; writes replace or add lines and set
 * FModified. UpdateFile then joins the lines again, encodes them and replaces the file. Section 0
 * holds what precedes the first header, so name lookups start at index 1.
 */
#include "platform/ui/ini_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtDebug>
#include <stdexcept>

#include "engine/library/code_page.h"
#include "platform/ui/color_text.h"

namespace norvik {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
const QByteArray kUtf16Bom("\xFF\xFE", 2);

QString FromCodePage(const QByteArray& bytes) {
  return QString::fromStdU16String(
      ProcessCodePage().ToUnicode(std::string_view(bytes.constData(), bytes.size())));
}

// Works on whole code points, so a character stored as a surrogate pair is tested once, as itself.
// A negative result from EncodeChar means the code page has no byte for it.
bool FitsCodePage(const QString& text) {
  const TCodePage& codePage = ProcessCodePage();
  for (const char32_t c : text.toUcs4()) {
    if (c >= 0x80 && codePage.EncodeChar(c, false) < 0) return false;
  }
  return true;
}

// A value without the blanks around it and one pair of double quotes around the whole.
QString Unquote(QString value) {
  value = value.trimmed();
  // The length check keeps a lone quote from counting as both the opening and the closing one.
  // Blanks inside the quotes survive, as the trimming came before.
  if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"')) {
    value = value.mid(1, value.size() - 2);
  }
  return value;
}

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {
  Load();
}

void TIniFile::Load() {
  // Section 0 must exist even for a missing file: Parse appends to the last section, and
  // UpdateFile writes this one without a header.
  FSections.assign(1, TSection{});
  QFile file(FFileName);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    Warn(QStringLiteral("%1: cannot be read (%2); the defaults are used")
             .arg(FFileName, file.errorString()));
    return;
  }
  const QByteArray bytes = file.readAll();
  if (bytes.startsWith(kUtf8Bom)) {
    FEncoding = TEncoding::Utf8Bom;
    return Parse(QString::fromUtf8(bytes.mid(kUtf8Bom.size())));
  }
  if (bytes.startsWith(kUtf16Bom)) {
    FEncoding = TEncoding::Utf16Bom;
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    return Parse(decoder(bytes.mid(kUtf16Bom.size())));
  }
  // Validity decides here, as there is no mark: the bytes D3 E1 break UTF-8's rules, so a file
  // with them is read through the code page.
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString asUtf8 = utf8(bytes);
  const bool isUtf8 = !utf8.hasError();
  bool ascii = true;
  for (const char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Plain ASCII is valid in both encodings and counts as code page, so a letter added later is
  // written in one byte where the page has it. UTF-8 is kept when the file shows a byte of 0x80 or
  // more.
  FEncoding = isUtf8 && !ascii ? TEncoding::Utf8 : TEncoding::CodePage;
  Parse(isUtf8 ? asUtf8 : FromCodePage(bytes));
}

void TIniFile::Parse(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();  // the final line end
  for (QString& line : lines) {
    // Dropping the CR lets LF and CR LF files parse alike; UpdateFile adds CR LF to each line
    // again.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
      // The header's own text is not kept but rebuilt from the name, so "[ Tree ]" is written back
      // as "[Tree]".
      FSections.push_back(TSection{trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
      continue;
    }
    TLine entry{line, {}, {}};
    // The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c". A line with no key
    // before it is kept as text alone.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    const bool comment =
        trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
    if (!comment && equals > 0 && !line.left(equals).trimmed().isEmpty()) {
      entry.Key = line.left(equals).trimmed();
      entry.Value = Unquote(line.mid(equals + 1));
    }
    FSections.back().Lines.push_back(std::move(entry));
  }
}

// The first of several sections with the same name wins, here and so in all reads and writes. The
// pointer leads into FSections and does not outlast adding or erasing a section.
const TIniFile::TSection* TIniFile::FindSection(const QString& section) const {
  // The lines before the first header (index 0) belong to no section.
  for (size_t i = 1; i < FSections.size(); ++i) {
    if (SameName(FSections[i].Name, section)) return &FSections[i];
  }
  return nullptr;
}

TIniFile::TSection* TIniFile::FindSection(const QString& section) {
  return const_cast<TSection*>(std::as_const(*this).FindSection(section));
}

const TIniFile::TLine* TIniFile::FindLine(const QString& section, const QString& key) const {
  const TSection* found = FindSection(section);
  if (!found) return nullptr;
  for (const TLine& line : found->Lines) {
    // Comments and blank lines have an empty key; skipping them keeps a search for an empty name
    // from finding one.
    if (!line.Key.isEmpty() && SameName(line.Key, key)) return &line;
  }
  return nullptr;
}

bool TIniFile::SectionExists(const QString& section) const {
  return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  return FindLine(section, key) != nullptr;
}

QStringList TIniFile::ReadSections() const {
  QStringList names;
  for (size_t i = 1; i < FSections.size(); ++i) names << FSections[i].Name;
  return names;
}

QStringList TIniFile::ReadSection(const QString& section) const {
  QStringList keys;
  if (const TSection* found = FindSection(section)) {
    for (const TLine& line : found->Lines) {
      if (!line.Key.isEmpty()) keys << line.Key;
    }
  }
  return keys;
}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
  const TLine* line = FindLine(section, key);
  return line ? line->Value : defaultValue;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  const TLine* line = FindLine(section, key);
  if (!line) return defaultValue;
  bool ok = false;
  // "$1F" gives 31. toInt also fails on "8.5", on an empty value and on a number too large for
  // int, and all of these end in the warning and the default.
  const int value = line->Value.startsWith(QLatin1Char('$')) ? line->Value.mid(1).toInt(&ok, 16)
                                                             : line->Value.toInt(&ok, 10);
  if (ok) return value;
  Warn(QStringLiteral("%1 [%2] %3: \"%4\" is not a whole number; %5 is used")
           .arg(FFileName, section, key, line->Value)
           .arg(defaultValue));
  return defaultValue;
}

QColor TIniFile::ReadColor(const QString& section, const QString& key,
                           const QColor& defaultValue) const {
  const TLine* line = FindLine(section, key);
  if (!line) return defaultValue;
  if (StringToColor(line->Value)) return ColorFromText(line->Value, defaultValue);
  Warn(QStringLiteral("%1 [%2] %3: \"%4\" is not a colour; %5 is used")
           .arg(FFileName, section, key, line->Value, ColorText(defaultValue)));
  return defaultValue;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  TSection* found = FindSection(section);
  if (!found) {
    // The pointer is taken after the push, which may move the sections in memory.
    FSections.push_back(TSection{section, {}});
    found = &FSections.back();
  }
  // The line ReadString reads: the key's first.
  TLine* target = nullptr;
  for (TLine& line : found->Lines) {
    if (!line.Key.isEmpty() && SameName(line.Key, key)) {
      target = &line;
      break;
    }
  }
  if (!target) {
    // After the section's last entry, before the blank lines that end it.
    auto at = found->Lines.end();
    while (at != found->Lines.begin() && (at - 1)->Text.trimmed().isEmpty()) --at;
    // The address comes from the iterator insert returns, since inserting may move the lines. The
    // new line's empty key tells the code below to use the caller's spelling.
    target = &*found->Lines.insert(at, TLine{});
  } else if (target->Value == value) {
    // Writing the value already there leaves the line as read, quotes and blanks included, and
    // does not mark the file as changed.
    return;
  }
  // A key that is there keeps its spelling.
  const QString name = target->Key.isEmpty() ? key : target->Key;
  *target = TLine{name + QLatin1Char('=') + value, name, value};
  FModified = true;
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteColor(const QString& section, const QString& key, const QColor& value) {
  WriteString(section, key, ColorText(value));
}

void TIniFile::EraseSection(const QString& section) {
  for (size_t i = 1; i < FSections.size(); ++i) {
    if (SameName(FSections[i].Name, section)) {
      FSections.erase(FSections.begin() + static_cast<std::ptrdiff_t>(i));
      FModified = true;
      return;
    }
  }
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
  TSection* found = FindSection(section);
  if (!found) return;
  // Removes all repeats of the key, unlike WriteString, which changes the first: a repeat left
  // behind would become the value that reads find.
  const auto removed = std::erase_if(found->Lines, [&](const TLine& line) {
    return !line.Key.isEmpty() && SameName(line.Key, key);
  });
  FModified = FModified || removed > 0;
}

QByteArray TIniFile::Encode(const QString& text) {
  // One character without a byte switches the whole file, and FEncoding stays switched for later
  // writes.
  if (FEncoding == TEncoding::CodePage && !FitsCodePage(text)) FEncoding = TEncoding::Utf8Bom;
  switch (FEncoding) {
    case TEncoding::CodePage: {
      const std::string bytes = ProcessCodePage().FromUnicode(text.toStdU16String());
      return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    case TEncoding::Utf8:
      return text.toUtf8();
    case TEncoding::Utf8Bom:
      return kUtf8Bom + text.toUtf8();
    case TEncoding::Utf16Bom: {
      QStringEncoder encoder(QStringEncoder::Utf16LE);
      return kUtf16Bom + QByteArray(encoder(text));
    }
  }
  return {};
}

void TIniFile::UpdateFile() {
  if (!FModified) return;
  QString text;
  for (size_t i = 0; i < FSections.size(); ++i) {
    if (i > 0) text += QLatin1Char('[') + FSections[i].Name + QLatin1String("]\r\n");
    for (const TLine& line : FSections[i].Lines) text += line.Text + QLatin1String("\r\n");
  }
  QSaveFile file(FFileName);
  // QSaveFile writes to a temporary file and puts it in place in commit(), so a failure in any of
  // the three steps leaves the old file as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(Encode(text)) < 0 || !file.commit()) {
    throw std::runtime_error(QStringLiteral("%1: cannot be written (%2)")
                                 .arg(FFileName, file.errorString())
                                 .toStdString());
  }
  // Reached after a successful commit; when the write raises, the changes stay marked and a later
  // call tries again.
  FModified = false;
}

// Const because the read methods call it, which is why FWarnings is mutable. Reading the same bad
// value twice records two warnings.
void TIniFile::Warn(const QString& warning) const {
  FWarnings << warning;
  qWarning().noquote() << warning;
}

}  // namespace norvik
