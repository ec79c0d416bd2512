/*
 * Builds Qt widgets for the controls of a form model and joins them to the face controller. The
 * controller changes the widgets through Native; clicks, choices and closing go back to it through
 * Pressed, Chose and CloseAsked. Both directions rest on the addresses of the model's controls,
 * which key widgets_ and are held by the signal handlers, so the controls must outlive the view. A
 * watcher on the port folders tells the controller of device changes once they have settled.
 */
#include "gui/form_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyle>
#include <QStyledItemDelegate>
#include <filesystem>

#include "ENUM/port_source.h"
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

// Returns only when the box is closed. exec runs an event loop of its own meanwhile, so timers and
// other events are still handled.
void ShowBox(QWidget* parent, const face::Box& box) {
  QMessageBox shown(
      box.icon == face::BoxIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
      FaceString(box.caption), FaceString(box.text), QMessageBox::Ok, parent);
  // Qt would otherwise guess the format and could take a text with angle brackets for markup.
  shown.setTextFormat(Qt::PlainText);
  if (!box.detail.empty()) shown.setDetailedText(FaceString(box.detail));
  shown.exec();
}

// The window as the face controller sees it: the native controls it creates and updates.
class FormView::Native final : public face::NativeWindow {
 public:
  explicit Native(FormView& view) : view_(view) {}

  int Scale(int pixels) const override { return pixels; }

  // Like the methods below, looks the widget up with at(), which throws for a control that was not
  // among the form's controls when the view was built.
  void Place(const vcl::TControl& control, int left, int top, int width, int height) override {
    view_.widgets_.at(&control)->setGeometry(left, top, width, height);
  }

  // With a text 50 wide, a button margin of 6 and a frame of 2, a button gives 50 + 6 + 2 * 2 =
  // 60. The mnemonic "&" takes no width on a button, but is measured as a character elsewhere.
  int TextWidth(const vcl::TControl& control, const std::string& text) override {
    QWidget* widget = view_.widgets_.at(&control);
    const QString shown = FaceString(text);
    auto* button = qobject_cast<QPushButton*>(widget);
    if (!button) return widget->fontMetrics().horizontalAdvance(shown);
    // The margins QPushButton's size hint puts around its text (the window's buttons are no
    // dialog's default buttons), without the least width some styles give every button.
    const QStyle* style = button->style();
    const int margins = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                        2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    return button->fontMetrics().size(Qt::TextShowMnemonic, shown).width() + margins;
  }

  void SetText(const vcl::TControl& control, const std::string& text) override {
    QWidget* widget = view_.widgets_.at(&control);
    // The framework's mnemonic mark "&" is Qt's too.
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      button->setText(FaceString(text));
    } else {
      // Whatever is no button is taken for a label without a check, so only buttons, labels and
      // static texts may come here.
      static_cast<QLabel*>(widget)->setText(FaceString(text));
    }
  }

  void SetItems(const vcl::TComboBox& combo, const std::vector<std::string>& items) override {
    auto* widget = static_cast<QComboBox*>(view_.widgets_.at(&combo));
    // Clearing and filling move the current index; blocked, the combo box sends no signal of it.
    // Qt makes the first item of a refilled list current, so another choice has to be set
    // afterwards with SetSelection.
    const QSignalBlocker blocker(widget);
    QStringList shown;
    for (const std::string& item : items) shown << FaceString(item);
    widget->clear();
    widget->addItems(shown);
  }

  void SetSelection(const vcl::TComboBox& combo, int index) override {
    auto* widget = static_cast<QComboBox*>(view_.widgets_.at(&combo));
    const QSignalBlocker blocker(widget);
    widget->setCurrentIndex(index);
  }

  void SetGauge(const vcl::TGauge& gauge, const std::string& text) override {
    auto* bar = static_cast<QProgressBar*>(view_.widgets_.at(&gauge));
    // The range goes first because QProgressBar ignores a value outside it: on a bar still at 0 to
    // 100, a progress of 300 out of 500 would be lost.
    bar->setRange(gauge.MinValue, gauge.MaxValue);
    bar->setValue(gauge.Progress());
    bar->setFormat(FaceString(text));
  }

  void SetState(const vcl::TControl& control, bool enabled, bool visible) override {
    QWidget* widget = view_.widgets_.at(&control);
    widget->setEnabled(enabled);
    widget->setVisible(visible);
  }

  void SetCaption(const std::string& caption) override {
    view_.setWindowTitle(FaceString(caption));
  }

  void SetFocus(const vcl::TControl& control) override { view_.widgets_.at(&control)->setFocus(); }

  // Waiting clicks and timers are handled before this returns, so the controller can be entered
  // again while it is still in the call that led here.
  void ProcessMessages() override { QCoreApplication::processEvents(); }

  // Needs the namespace: the bare name would find this method instead of the free function.
  void ShowBox(const face::Box& box) override { gui::ShowBox(&view_, box); }

  // Leads through closeEvent, so the controller gets CloseAsked for its own closing too.
  void CloseWindow() override { view_.close(); }

  void HideWindow() override { view_.hide(); }

  void EndProgram() override { QCoreApplication::quit(); }

 private:
  FormView& view_;
};

// The order matters: the widgets must exist before Attach, since from then on the controller can
// reach them through Native, and the folders are watched only once the controller is attached.
FormView::FormView(vcl::TForm& form, face::FaceController& face)
    : face_(face), portFolders_(new QFileSystemWatcher(this)), settle_(new QTimer(this)) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(FormFont(form));
  setFixedSize(form.ClientWidth, form.ClientHeight);
  // A parent must come before its children in the form's list, or at() throws.
  for (const auto& control : form.Controls()) {
    QWidget* parent = control->Parent ? widgets_.at(control->Parent) : this;
    widgets_[control.get()] = Build(*control, parent);
  }
  native_ = std::make_unique<Native>(*this);
  face_.Attach(form, *native_);

  // Each folder change starts the timer anew, so a burst gives one DevicesChanged. With an
  // interval of 300 ms, changes at 0 and 200 ms would give a single timeout at 500 ms.
  settle_->setSingleShot(true);
  settle_->setInterval(face::kDeviceSettleMs);
  connect(portFolders_, &QFileSystemWatcher::directoryChanged, settle_,
          qOverload<>(&QTimer::start));
  connect(settle_, &QTimer::timeout, this, [this] {
    WatchPortFolders();  // a folder made or removed meanwhile
    face_.DevicesChanged();
  });
  WatchPortFolders();
}

// Brings the watched set in line with the port folders by adding and removing only what differs,
// so it can be called again at any time.
void FormView::WatchPortFolders() {
  QStringList folders;
  for (const std::string& folder : PortFolders()) {
    std::filesystem::path path(folder);
    std::error_code error;
    // A folder that does not exist cannot be watched, so its nearest existing parent stands in:
    // for /a/b/c with only /a there, that is /a. Once /a/b is made, the change in /a leads to
    // another call, which moves the watch down. The climb ends at the root.
    while (!std::filesystem::is_directory(path, error) && path.has_relative_path()) {
      path = path.parent_path();
    }
    folders << QString::fromStdString(path.string());
  }
  // Several missing folders can end at the same parent.
  folders.removeDuplicates();
  const QStringList watched = portFolders_->directories();
  for (const QString& gone : watched) {
    if (!folders.contains(gone)) portFolders_->removePath(gone);
  }
  for (const QString& folder : folders) {
    if (!watched.contains(folder)) portFolders_->addPath(folder);
  }
}

// Detached before the members go, as the controller would otherwise keep a window that no longer
// exists. The controller must therefore outlive the view.
FormView::~FormView() { face_.Detach(); }

QWidget* FormView::WidgetFor(const vcl::TControl* control) const {
  const auto it = widgets_.find(control);
  return it == widgets_.end() ? nullptr : it->second;
}

void FormView::ShowCentred() {
  const QRect screenArea =
      (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
  // Placed before it is shown, so that it does not appear elsewhere first; the controller is told
  // last, when the window is up.
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screenArea));
  show();
  activateWindow();
  face_.Shown();
}

// The event is accepted before the controller hears of it, so the controller learns of the closing
// but does not decide on it here.
void FormView::closeEvent(QCloseEvent* event) {
  event->accept();
  face_.CloseAsked();
}

// The new widget belongs to `parent`, which deletes it. The casts go by Kind alone, so Kind must
// match the control's real class.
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
      connect(button, &QPushButton::clicked, this, [this, &model] { face_.Pressed(model); });
      widget = button;
      break;
    }
    case vcl::ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      auto& model = static_cast<vcl::TComboBox&>(control);
      if (model.ItemHeight > 0) {
        // The combo box does not take ownership of a delegate; as its child, the delegate is
        // deleted with it.
        combo->setItemDelegate(new FixedHeightDelegate(model.ItemHeight, combo));
      }
      // `activated` comes only from the user's choice, also when the same item is chosen again,
      // and not from SetItems or SetSelection.
      connect(combo, &QComboBox::activated, this,
              [this, &model](int index) { face_.Chose(model, index); });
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
  // Starts from the widget's present font, so what the control leaves unset stays: one with only
  // FontBold set keeps family and size.
  if (!control.FontName.empty() || control.FontSize > 0 || control.FontBold) {
    QFont font = widget->font();
    if (!control.FontName.empty()) font.setFamily(QString::fromStdString(control.FontName));
    if (control.FontSize > 0) font.setPointSize(control.FontSize);
    font.setBold(control.FontBold);
    widget->setFont(font);
  }
  return widget;
}

}  // namespace tarnock::gui
