#include "gui/form_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "vcl/codepage.h"

namespace tarnock::gui {
namespace {

QString FaceString(const std::string& text) { return QString::fromStdString(vcl::FaceText(text)); }

// The form's font where the machine has it, else the closest sans serif face.
QFont FormFont(const vcl::TForm& form) {
  const QString family = QString::fromStdString(form.FontName);
  QFont::insertSubstitutions(
      family, {"Microsoft Sans Serif", "Liberation Sans", "Arial", "Nimbus Sans", "DejaVu Sans"});
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(form.FontSize);
  return font;
}

// Gives every item of a drop-down list the same fixed height.
class FixedHeightDelegate final : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  const int height_;
};

}  // namespace

FormView::FormView(vcl::TForm& form) : form_(form) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(FormFont(form));
  setFixedSize(form.ClientWidth, form.ClientHeight);
  for (const auto& control : form.Controls()) {
    QWidget* parent = control->Parent ? widgets_.at(control->Parent) : this;
    widgets_[control.get()] = Build(*control, parent);
  }
  form_.Follow([this](const vcl::TControl& control) { Sync(control); }, [this] { SyncForm(); });
}

FormView::~FormView() { form_.OnChange = nullptr; }

QWidget* FormView::WidgetFor(const vcl::TControl* control) const {
  const auto it = widgets_.find(control);
  return it == widgets_.end() ? nullptr : it->second;
}

void FormView::ShowCentred() {
  const QRect screenArea =
      (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screenArea));
  show();
  activateWindow();
}

void FormView::closeEvent(QCloseEvent* event) {
  closing_ = true;
  event->accept();
  if (eventDepth_ == 0) QCoreApplication::quit();
}

QWidget* FormView::Build(vcl::TControl& control, QWidget* parent) {
  QWidget* widget = nullptr;
  switch (control.Kind) {
    case vcl::ControlKind::Panel: {
      auto* frame = new QFrame(parent);
      frame->setFrameStyle(control.Sunken ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
      widget = frame;
      break;
    }
    case vcl::ControlKind::Label:
    case vcl::ControlKind::StaticText: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);  // status texts are never markup
      widget = label;
      break;
    }
    case vcl::ControlKind::Button: {
      auto* button = new QPushButton(parent);
      auto& model = static_cast<vcl::TButton&>(control);
      connect(button, &QPushButton::clicked, this,
              [this, &model] { RunEvent([&model] { model.Click(); }); });
      widget = button;
      break;
    }
    case vcl::ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      auto& model = static_cast<vcl::TComboBox&>(control);
      if (model.ItemHeight > 0) {
        combo->setItemDelegate(new FixedHeightDelegate(model.ItemHeight, combo));
      }
      // Only the user's choice goes back to the model; the model's own changes arrive by Sync.
      connect(combo, &QComboBox::activated, this,
              [&model](int index) { model.SetItemIndex(index); });
      widget = combo;
      break;
    }
    case vcl::ControlKind::Gauge: {
      auto* bar = new QProgressBar(parent);
      bar->setOrientation(Qt::Horizontal);
      bar->setAlignment(Qt::AlignCenter);
      bar->setTextVisible(true);
      QPalette palette = bar->palette();
      palette.setColor(QPalette::Highlight, Qt::blue);
      palette.setColor(QPalette::HighlightedText, Qt::white);
      bar->setPalette(palette);
      widget = bar;
      break;
    }
  }
  widget->setGeometry(control.Left, control.Top, control.Width, control.Height);
  if (!control.FontName.empty() || control.FontSize > 0 || control.FontBold) {
    QFont font = widget->font();
    if (!control.FontName.empty()) font.setFamily(QString::fromStdString(control.FontName));
    if (control.FontSize > 0) font.setPointSize(control.FontSize);
    font.setBold(control.FontBold);
    widget->setFont(font);
  }
  return widget;
}

void FormView::Sync(const vcl::TControl& control) {
  QWidget* widget = widgets_.at(&control);
  switch (control.Kind) {
    case vcl::ControlKind::Panel:
      break;
    case vcl::ControlKind::Label:
    case vcl::ControlKind::StaticText: {
      auto* label = static_cast<QLabel*>(widget);
      label->setText(FaceString(control.Caption()));
      if (control.Kind == vcl::ControlKind::Label) {
        // Labels size themselves to their text: a substitute font wider than the designed one
        // must not cut it off. They stay within their parent.
        const int room = label->parentWidget()->width() - control.Left;
        const int text = label->fontMetrics().horizontalAdvance(label->text());
        label->resize(std::min(std::max(control.Width, text), room), control.Height);
      }
      break;
    }
    case vcl::ControlKind::Button:
      // The framework's mnemonic mark "&" is Qt's too.
      static_cast<QPushButton*>(widget)->setText(FaceString(control.Caption()));
      break;
    case vcl::ControlKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(widget);
      const auto& model = static_cast<const vcl::TComboBox&>(control);
      const QSignalBlocker blocker(combo);
      QStringList items;
      for (const std::string& item : model.Items()) items << FaceString(item);
      QStringList shown;
      for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
      if (items != shown) {
        combo->clear();
        combo->addItems(items);
      }
      combo->setCurrentIndex(model.ItemIndex());
      break;
    }
    case vcl::ControlKind::Gauge: {
      auto* bar = static_cast<QProgressBar*>(widget);
      const auto& model = static_cast<const vcl::TGauge&>(control);
      bar->setRange(model.MinValue, model.MaxValue);
      bar->setValue(model.Progress());
      bar->setFormat(QString::number(model.PercentDone()) + '%');
      break;
    }
  }
  widget->setEnabled(control.Enabled());
  widget->setVisible(control.Visible());
}

void FormView::SyncForm() {
  setWindowTitle(FaceString(form_.Caption()));
  if (QWidget* focus = WidgetFor(form_.ActiveControl())) focus->setFocus();
}

void FormView::RunEvent(const std::function<void()>& action) {
  ++eventDepth_;
  action();
  --eventDepth_;
  if (eventDepth_ == 0 && closing_) QCoreApplication::quit();
}

}  // namespace tarnock::gui
