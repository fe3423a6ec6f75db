/*
 * Creates the starting contents of a data folder from texts held in the program.
 * WriteMissingQAFiles makes the folder, then offers each file's bytes to WriteIfMissing, which
 * writes only where nothing exists. Files already there are left as they are, so running it again
 * only fills gaps.
 */
#include "app/qa_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

#include "platform/ui/rich_document.h"
#include "platform/ui/rich_styles.h"
#include "platform/ui/rtf_writer.h"

namespace norvik {
namespace {

// The pointers refer to UTF-8 string literals, which live as long as the program; PageRTF decodes
// them with fromUtf8.
struct TPage {
  const char* FileName;
  const char* Heading;
  const char* Body;  // paragraphs separated by line feeds
};

const TPage kPages[] = {
    {INTRODUCTION_PAGE, "معرفی",
     "این نرم افزار بانکی از پرسش‌ها و پاسخ‌هاست که در درختی از موضوعات "
     "دسته‌بندی "
     "شده‌اند.\n"
     "برای دیدن پرسش‌های هر موضوع، آن را در درخت موضوعات برگزینید و با دوبار کلیک "
     "روی "
     "هر "
     "پرسش، متن کامل پرسش و پاسخ را ببینید.\n"
     "با جستجو می‌توانید در متن همه پرسش‌ها و پاسخ‌ها یا در یک شاخه از موضوعات "
     "جستجو "
     "کنید."},
    {SITES_PAGE, "سایتها",
     "نشانی سایت‌های مرتبط با این مجموعه در این صفحه "
     "آمده "
     "است.\n"
     "مدیر مجموعه می‌تواند این صفحه را با هر ویرایشگر متن غنی (RTF) "
     "تغییر "
     "دهد."},
    {FIELDS_PAGE, "عرصه های پاسخگویی",
     "پرسش‌های این مجموعه در زمینه‌های علوم، ادبیات و تاریخ پاسخ "
     "داده "
     "شده‌اند.\n"
     "پرسش‌های تازه را مدیر مجموعه از فایل‌های متنی یا با ویرایشگر "
     "پرسش "
     "می‌افزاید."},
};

// Three questions in the import format: a line with the word "پرسش:" starts a question, one
// with "پاسخ:" an answer; the lines after it belong to it.
constexpr const char* kSampleImport =
    "پرسش: آب در چه دمایی می‌جوشد؟\n"
    "پاسخ: آب خالص در فشار یک اتمسفر در دمای ۱۰۰ درجه سلسیوس "
    "می‌جوشد.\n"
    "در ارتفاعات که فشار هوا کمتر است، آب در دمای پایین‌تری به "
    "جوش "
    "می‌آید.\n"
    "پرسش: چرا آسمان آبی است؟\n"
    "پاسخ: نور خورشید از رنگ‌های گوناگون ساخته شده است و مولکول‌های هوا نور آبی را "
    "بیش "
    "از\n"
    "رنگ‌های دیگر پراکنده می‌کنند؛ از این رو آسمان آبی "
    "دیده "
    "می‌شود.\n"
    "پرسش: سرودن شاهنامه\n"
    "چند سال به درازا کشید؟\n"
    "پاسخ: فردوسی نزدیک به سی سال از عمر خود را صرف سرودن شاهنامه کرد.\n";

// Existence alone decides, so even an empty file is kept. QSaveFile writes to a temporary file and
// puts it in place on commit; a failed write therefore leaves no half file that the next run would
// take for a finished one.
void WriteIfMissing(const QString& path, const QByteArray& bytes) {
  if (QFileInfo::exists(path)) return;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw std::runtime_error("Cannot write " + path.toStdString());
  }
}

// The document is built without the style sheet, so the sheet filled here has to be handed to
// WriteRTF together with it.
QByteArray PageRTF(const TPage& page) {
  TRichStyleSheet styles;
  SetQuestionViewStyles(styles);
  TRichDocument document;
  document.AddText(QString::fromUtf8(page.Heading), 1, 1);
  document.AddText(QString::fromUtf8(page.Body), 0, 0);
  return WriteRTF(document, styles);
}

}  // namespace

QString DefaultFontIniText() {
  return QStringLiteral(
      "[NormalText]\nFont=B Koodak\nColor=clBlack\nSize=13\n"
      "[Titr]\nFont=B Davat\nColor=clBlue\nSize=14\n"
      "[List]\nFont=Tahoma\nColor=clBlack\nSize=8\n"
      "[Tree]\nFont=Tahoma\nColor=clBlack\nSize=8\n");
}

void WriteMissingQAFiles(const QString& folder) {
  // mkpath also succeeds when the folder already exists, so an exception here means that it could
  // not be made.
  if (!QDir().mkpath(folder)) throw std::runtime_error("Cannot create " + folder.toStdString());
  const QString base = folder + '/';
  WriteIfMissing(base + FONT_INI, DefaultFontIniText().toUtf8());
  // PageRTF runs before the existence check, so the pages are rendered on each call even if
  // nothing is written. The first failure throws and skips the remaining files; those written
  // before it stay, and a later call continues with the missing ones.
  for (const TPage& page : kPages) WriteIfMissing(base + page.FileName, PageRTF(page));
  // With a byte-order mark, so that the import reads it as UTF-8 on any machine.
  WriteIfMissing(base + SAMPLE_IMPORT_FILE, "\xEF\xBB\xBF" + QByteArray(kSampleImport));
}

}  // namespace norvik
