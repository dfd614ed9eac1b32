// The reference of the start-up benchmark: a plain Qt program that shows the same window
// as Vorel (the same control table: sizes, texts, fonts) with Qt's own widgets and
// nothing else, titled "Reference". It ends on SIGTERM like any Qt program.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <memory>

#include "app/main_window_layout.h"

namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Makes one widget per control-table row, parented to the window so the window deletes it.
// Geometry and font are applied after the switch to every kind that reaches it.
void AddControl(QWidget& window, const vorel::ControlRow& row) {
  using vorel::ControlKind;
  QWidget* control = nullptr;
  switch (row.kind) {
    case ControlKind::EditBox:
      control = new QLineEdit(Utf8(row.content), &window);
      break;
    case ControlKind::Label:
    case ControlKind::TransparentLabel:
      control = new QLabel(Utf8(row.content), &window);
      break;
    case ControlKind::ComboBox: {
      auto* box = new QComboBox(&window);
      box->setEditable(true);
      // The items are the row's content split at '|', so "a|b" gives two items.
      for (const QString& item : Utf8(row.content).split('|')) box->addItem(item);
      control = box;
      break;
    }
    case ControlKind::Button:
      control = new QPushButton(Utf8(row.content), &window);
      control->setEnabled(row.startsEnabled);
      break;
    case ControlKind::ListView: {
      auto* list = new QTreeWidget(&window);
      list->setRootIsDecorated(false);
      QStringList headers;
      for (const vorel::ColumnRow& column : vorel::kMusicListColumns) headers << Utf8(column.header);
      list->setHeaderLabels(headers);
      // Column widths are taken from kMusicListColumns by index, in the same order as the headers.
      for (int i = 0; i < headers.size(); ++i) list->setColumnWidth(i, vorel::kMusicListColumns[i].width);
      control = list;
      break;
    }
    case ControlKind::ProgressBar:
      control = new QProgressBar(&window);
      break;
    // A timer row gets a QTimer child that is never started, and returns before the geometry step,
    // where `control` would still be null.
    case ControlKind::Timer:
      new QTimer(&window);
      return;
  }
  control->setGeometry(row.x, row.y, row.width, row.height);
  // A fontPixels of zero or less keeps the window font that main sets.
  if (row.fontPixels > 0) {
    QFont font = control->font();
    font.setPixelSize(row.fontPixels);
    control->setFont(font);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The flags give a title bar with a system menu, minimize and close but no maximize button. The
  // fixed size below also stops resizing.
  QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint);
  window.setWindowTitle(QStringLiteral("Reference"));
  window.setFixedSize(vorel::kClientWidth, vorel::kClientHeight);
  window.move(vorel::kWindowX, vorel::kWindowY);
  QFont font = window.font();
  font.setPixelSize(vorel::kFontPixels);
  window.setFont(font);
  // The window font is set before the controls are added, so each control inherits it unless its
  // row gives its own size.
  for (const vorel::ControlRow& row : vorel::kMainWindowControls) AddControl(window, row);
  window.show();
  return QApplication::exec();
}
