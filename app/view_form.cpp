#include "app/view_form.h"

#include <QVBoxLayout>

#include "platform/ui/rich_view.h"

namespace norvik {
namespace {

// Content pages are a few screens long; a larger file is taken for a wrong one.
constexpr TRTFLoadLimits kPageLimits{4 << 20, 20'000};

}  // namespace

TfView::TfView(QWidget* parent) : TForm(parent) {
  setObjectName("fView");
  setLayoutDirection(Qt::RightToLeft);
  SetPosition(TFormPosition::poScreenCenter);
  resize(640, 480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  RichView1 = new TRichView(this);
  RichView1->setObjectName("RichView1");
  RichView1->SetLoadLimits(kPageLimits);
  layout->addWidget(RichView1);
}

void TfView::LoadPage(const QString& fileName, const QString& caption) {
  RichView1->Clear();
  RichView1->Format();
  setWindowTitle(caption);
  RichView1->LoadRTF(fileName);
  RichView1->ScrollToTop();
}

}  // namespace norvik
