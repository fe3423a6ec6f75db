// fuzz-libs: norvik_ui
// The settings-file reader on arbitrary bytes: reading never fails, and a file written back
// after a change reads again with every value it had and the new one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <map>
#include <utility>

#include "platform/ui/ini_file.h"

namespace {

// The value each (section, key) reads as; a repeated key reads as its first.
std::map<std::pair<QString, QString>, QString> Values(const norvik::TIniFile& ini) {
  std::map<std::pair<QString, QString>, QString> values;
  for (const QString& section : ini.ReadSections()) {
    for (const QString& key : ini.ReadSection(section)) {
      values.emplace(std::make_pair(section.toLower(), key.toLower()),
                     ini.ReadString(section, key, {}));
    }
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("Font.ini"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  norvik::TIniFile ini(path);
  auto values = Values(ini);
  (void)ini.ReadInteger(QStringLiteral("List"), QStringLiteral("Size"), 8);
  (void)ini.ReadColor(QStringLiteral("List"), QStringLiteral("Color"), Qt::black);
  const QString added = QString::fromUtf8("B Koodak \xD9\xBE");  // with a Persian letter
  ini.WriteString(QStringLiteral("FuzzAdded"), QStringLiteral("Font"), added);
  ini.UpdateFile();
  values.insert_or_assign({QStringLiteral("fuzzadded"), QStringLiteral("font")}, added);
  if (Values(norvik::TIniFile(path)) != values) std::abort();
  return 0;
}
