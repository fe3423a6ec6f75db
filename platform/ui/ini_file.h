// TIniFile: a settings file of sections ("[Name]") holding "Key=Value" lines, as the
// application keeps its fonts (Files/Font.ini). Section and key names are matched without
// regard to case; blanks around names and values are dropped, and so is one pair of double
// quotes around a whole value. Lines starting with ";" or "#" are comments.
//
// Reading never fails: a missing file reads as empty, and every read of a key that is absent
// gives the caller's default. A value that is present but unusable (a size that is not a
// whole number, a colour that is neither a name nor a number) gives the default too, and
// leaves a warning in Warnings() (also sent to Qt's warning log), as does a file that exists
// but cannot be read.
//
// Text: a file starting with a UTF-8 or UTF-16 byte-order mark is read in that encoding;
// otherwise valid UTF-8 is read as UTF-8 and anything else as the process code page
// (windows-1256 by default), the encoding of settings files written on Windows. Writes go to
// memory and reach the disk in UpdateFile, which replaces the file atomically (a crash leaves
// the old file or the new one, never half of one) and keeps its comments, its other lines,
// its order and its encoding (lines end in CR LF, as settings files of Windows do); a new file, or
// one whose encoding cannot hold a new value, is written as the process code page when every
// character has a byte there and as UTF-8 with a byte-order mark otherwise.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <vector>

namespace norvik {

class TIniFile {
 public:
  // Reads the file (a missing file is empty).
  explicit TIniFile(QString fileName);

  const QString& FileName() const { return FFileName; }

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;
  // Section names in file order, and one section's key names.
  QStringList ReadSections() const;
  QStringList ReadSection(const QString& section) const;

  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // Decimal digits with an optional sign, or "$" and hex digits.
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  // A colour text (color_text.h).
  QColor ReadColor(const QString& section, const QString& key, const QColor& defaultValue) const;

  // Sets a value (adding the key at the end of its section, or the section at the end of the
  // file); nothing is written until UpdateFile.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteColor(const QString& section, const QString& key, const QColor& value);
  void EraseSection(const QString& section);
  void DeleteKey(const QString& section, const QString& key);

  // Writes the file when anything changed since it was read or last written; raises
  // std::runtime_error naming the file when it cannot be written (the old file stays).
  void UpdateFile();

  // What was found wrong while reading, one sentence each.
  const QStringList& Warnings() const { return FWarnings; }

 private:
  enum class TEncoding { CodePage, Utf8, Utf8Bom, Utf16Bom };
  struct TLine {
    QString Text;  // the line as read or written
    QString Key;   // empty for headers, comments and blank lines
    QString Value;
  };
  struct TSection {
    QString Name;  // empty for the lines before the first header
    std::vector<TLine> Lines;
  };

  void Load();
  void Parse(const QString& text);
  QByteArray Encode(const QString& text);
  const TSection* FindSection(const QString& section) const;
  TSection* FindSection(const QString& section);
  const TLine* FindLine(const QString& section, const QString& key) const;
  void Warn(const QString& warning) const;

  QString FFileName;
  TEncoding FEncoding = TEncoding::CodePage;
  std::vector<TSection> FSections;
  bool FModified = false;
  mutable QStringList FWarnings;
};

}  // namespace norvik
