// The window layer's controls, on real (offscreen) Qt widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <string>

#include "platform/dialogs/message_box.h"
#include "platform/window/button.h"
#include "platform/window/combo_box.h"
#include "platform/window/edit_box.h"
#include "platform/window/label.h"
#include "platform/window/list_view.h"
#include "platform/window/progress_bar.h"
#include "platform/window/timer.h"
#include "platform/window/window.h"
#include "support/key_typing.h"
#include "support/wait_until.h"
#include "text/utf8_literal.h"

namespace vorel::platform {
namespace {

using test::WaitUntil;

// Fixture that builds a 480 by 400 window and shows it before each test, so controls created on it
// get a visible, laid-out parent even though Qt draws offscreen.
class WindowControlsTest : public testing::Test {
 protected:
  // Showing the window first gives the list's rows real rectangles and its viewport a real height,
  // which the double-click test uses as click positions.
  void SetUp() override { window.Show(); }

  Window window{FromUtf8("控件"), 0, 0, 480, 400};
};

// Sends one mouse event of `type` at `at` (viewport coordinates) of the list.
void SendMouse(QTreeWidget* tree, QEvent::Type type, QPoint at) {
  // The given point is local to the viewport, and the global position is mapped from it, so the
  // two coordinates agree.
  const QPointF local(at);
  // The changed button is always the left one; the held-buttons mask is empty on release and left
  // on press or double click, as a real mouse reports it.
  QMouseEvent event(type, local, tree->viewport()->mapToGlobal(local), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &event);
}

// Replays what Qt receives from a real double click: press, release, double-click, release.
// Because the first press arrives before the double-click event, a click on a row's center selects
// that row before any double-click handler runs.
void DoubleClickAt(QTreeWidget* tree, QPoint at) {
  SendMouse(tree, QEvent::MouseButtonPress, at);
  SendMouse(tree, QEvent::MouseButtonRelease, at);
  SendMouse(tree, QEvent::MouseButtonDblClick, at);
  SendMouse(tree, QEvent::MouseButtonRelease, at);
}

// --- Combo box -------------------------------------------------------------------------

TEST_F(WindowControlsTest, ComboBoxSelectionIsLimitedToTheItems) {
  // items is how many entries are added, position is the value passed to SetSelection, and
  // selection is the index expected afterwards.
  struct Case {
    int items;
    int position;
    int selection;
  };
  // Traced: with 5 items, positions 9 and 5 both lie past index 4 and clamp to 4; with 0 items
  // there is nothing to clamp to, so -1 stays.
  const Case cases[] = {
      {0, 0, -1}, {0, 3, -1},                          // an empty box is left without a selection
      {5, 9, 4},  {5, 5, 4},                           // beyond the last item: the last item
      {5, 4, 4},  {5, 0, 0},  {1, 1, 0}, {3, -1, -1},  // a negative position clears the selection
  };
  ComboBox box(window, {0, 0, 80, 20}, 160);
  for (const Case& c : cases) {
    box.Clear();
    for (int i = 0; i < c.items; ++i) box.AddItem("item" + std::to_string(i), i);
    // Selecting 2 first lets the cases that expect -1 show that the later write cleared an
    // existing selection. This write is clamped too; with 1 item it leaves index 0.
    box.SetSelection(2);  // some earlier selection that the write must replace
    box.SetSelection(c.position);
    EXPECT_EQ(box.GetSelection(), c.selection) << c.items << " items, position " << c.position;
    // Checking the QComboBox itself ensures the wrapper's reported index is the one on screen.
    EXPECT_EQ(box.Widget()->currentIndex(), c.selection);
  }
}

TEST_F(WindowControlsTest, ComboBoxKeepsItemsInOrderWithTheirData) {
  ComboBox box(window, {0, 0, 80, 20}, 160);
  box.AddItem(FromUtf8("标准"), 0);
  box.AddItem(FromUtf8("无损"), 2);
  // After two items are added, nothing is selected yet.
  EXPECT_EQ(box.GetSelection(), -1) << "adding selects nothing";
  ASSERT_EQ(box.Count(), 2);
  EXPECT_EQ(box.ItemText(0), FromUtf8("标准"));
  EXPECT_EQ(box.ItemText(1), FromUtf8("无损"));
  EXPECT_EQ(box.ItemData(1), 2);
  // Index 2 lies past the last item, so reading it yields an empty string instead of failing.
  EXPECT_EQ(box.ItemText(2), "");
  box.SetSelection(1);
  EXPECT_EQ(box.GetText(), FromUtf8("无损"));
  box.Clear();
  EXPECT_EQ(box.Count(), 0);
  EXPECT_EQ(box.GetSelection(), -1);
}

// Return in the editable field must not insert the typed text as an item. The count stays at one,
// while the typed text is still what GetText returns.
TEST_F(WindowControlsTest, TypingIntoTheComboBoxAddsNoItem) {
  ComboBox box(window, {0, 0, 80, 20}, 160);
  box.AddItem(FromUtf8("酷我"), 0);
  box.SetSelection(0);
  box.Widget()->lineEdit()->setText(QStringLiteral("新的"));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(box.Widget()->lineEdit(), &press);
  EXPECT_EQ(box.Count(), 1);
  EXPECT_EQ(box.GetText(), FromUtf8("新的"));
}

// GetSelection reports the selected index only while the field's text equals that item's text
// exactly. A prefix of it, another item's text, or an empty field all read as -1.
TEST_F(WindowControlsTest, TypedTextThatNamesNoSelectedItemMeansNoSelection) {
  struct Case {
    const char* typed;  // UTF-8
    int selection;
  };
  const Case cases[] = {
      {"xyz", -1},  // names no item
      {"QQ", -1},   // names another item, not the selected one
      {"", -1},     // an emptied field
      {"酷", -1},   // the start of the selected item's text
      {"酷我", 0},  // the selected item's own text again
  };
  ComboBox box(window, {0, 0, 80, 20}, 160);
  box.AddItem(FromUtf8("酷我"), 0);
  box.AddItem("QQ", 1);
  QLineEdit* field = box.Widget()->lineEdit();
  for (const Case& c : cases) {
    // Every case starts with item 0 selected, so the expectation measures only the effect of
    // typing.
    box.SetSelection(0);
    ASSERT_EQ(box.GetSelection(), 0);
    test::TypeOver(field, QString::fromUtf8(c.typed));
    EXPECT_EQ(field->text(), QString::fromUtf8(c.typed));
    EXPECT_EQ(box.GetSelection(), c.selection) << c.typed;
    // Typing another item's text neither selects that item nor adds one.
    EXPECT_EQ(box.Count(), 2) << c.typed;
  }
  // Setting a position selects it again and shows its text.
  test::TypeOver(field, QStringLiteral("xyz"));
  // After typing has cleared the selection, writing a position restores both the index and the
  // field's text.
  box.SetSelection(1);
  EXPECT_EQ(box.GetSelection(), 1);
  EXPECT_EQ(box.GetText(), "QQ");
  test::TypeOver(field, QStringLiteral("xyz"));
  // The position written here equals the previous one, yet it must still take effect. A write
  // skipped because it matches the earlier value would leave the typed text showing.
  box.SetSelection(1);
  EXPECT_EQ(box.GetSelection(), 1) << "the same position as before";
  EXPECT_EQ(box.GetText(), "QQ");
}

// --- Progress bar ----------------------------------------------------------------------

TEST_F(WindowControlsTest, ProgressBarLimitsWritesAndKeepsThePositionAsWritten) {
  // readMaximum and readPosition are what the getters return; drawn is the QProgressBar's own
  // value.
  struct Case {
    const char* what;
    int maximum, position;                 // written, in this order
    int readMaximum, readPosition, drawn;  // read back, and the value on screen
  };
  // Traces: a maximum of 40000 is capped at 32767, and so is a position of 40000. A position of 12
  // above a maximum of 10 reads back as 12 but is drawn as 10. A negative maximum reads as 0 and
  // draws 0.
  const Case cases[] = {
      {"maximum above the limit", 40000, 5, 32767, 5, 5},
      {"negative position", 100, -5, 100, 0, 0},
      {"position above the maximum", 10, 12, 10, 12, 10},
      {"position above the limit", 10, 40000, 10, 32767, 10},
      {"position at the maximum", 245, 245, 245, 245, 245},
      {"negative maximum", -1, 3, 0, 3, 0},
  };
  for (const Case& c : cases) {
    ProgressBar bar(window, {0, 0, 168, 16});
    bar.SetMaximum(c.maximum);
    bar.SetPosition(c.position);
    EXPECT_EQ(bar.GetMaximum(), c.readMaximum) << c.what;
    EXPECT_EQ(bar.GetPosition(), c.readPosition) << c.what;
    EXPECT_EQ(bar.Widget()->value(), c.drawn) << c.what;
    // A QProgressBar whose minimum equals its maximum shows a busy indicator. Even when the read
    // maximum is 0, the widget must keep minimum below maximum.
    EXPECT_LT(bar.Widget()->minimum(), bar.Widget()->maximum()) << c.what << ": never a busy indicator";
  }
}

TEST_F(WindowControlsTest, ProgressBarCountsUpPastItsMaximum) {
  ProgressBar bar(window, {0, 0, 168, 16});
  EXPECT_EQ(bar.GetPosition(), 0);
  bar.SetMaximum(2);
  // Four increments from 0 with a maximum of 2: the kept position reaches 4 while the drawn value
  // stops at 2.
  for (int i = 0; i < 4; ++i) bar.SetPosition(bar.GetPosition() + 1);
  EXPECT_EQ(bar.GetPosition(), 4);
  EXPECT_EQ(bar.Widget()->value(), 2);
  bar.SetMaximum(10);  // a larger maximum draws the kept position again
  // 4 now fits under 10, so the drawn value catches up without a new SetPosition.
  EXPECT_EQ(bar.Widget()->value(), 4);
}

// --- Timer -----------------------------------------------------------------------------

TEST_F(WindowControlsTest, RewritingTheSamePeriodDoesNotRestartTheInterval) {
  Timer timer;
  EXPECT_EQ(timer.GetPeriod(), 0);
  // A period of 0 means stopped, and a stopped timer reports -1 remaining.
  EXPECT_EQ(timer.RemainingMilliseconds(), -1) << "stopped at first";
  timer.SetPeriod(1000);
  // Waiting until over 100 ms of the interval have passed lets a restart, which would jump back
  // near 1000, be told apart from a running interval.
  ASSERT_TRUE(WaitUntil([&] { return timer.RemainingMilliseconds() < 900; }));
  const int before = timer.RemainingMilliseconds();
  timer.SetPeriod(1000);
  // Had the same-period write restarted the timer, the remaining time would exceed the value read
  // before it.
  EXPECT_LE(timer.RemainingMilliseconds(), before) << "the interval started again";
  EXPECT_EQ(timer.GetPeriod(), 1000);

  // Stopping and starting again does restart it: the measure above can tell.
  ASSERT_TRUE(WaitUntil([&] { return timer.RemainingMilliseconds() < 900; }));
  const int running = timer.RemainingMilliseconds();
  timer.SetPeriod(0);
  timer.SetPeriod(1000);
  // Passing through 0 stops the timer, so the new interval starts whole and exceeds the partly run
  // one.
  EXPECT_GT(timer.RemainingMilliseconds(), running);
}

TEST_F(WindowControlsTest, TimerTicksUntilItsPeriodIsZero) {
  Timer timer;
  int ticks = 0;
  timer.OnTick([&] { ++ticks; });
  timer.SetPeriod(10);
  ASSERT_TRUE(WaitUntil([&] { return ticks >= 3; }));
  timer.SetPeriod(0);
  EXPECT_EQ(timer.RemainingMilliseconds(), -1);
  const int stoppedAt = ticks;
  // The predicate never holds, so this only pumps events for 150 ms; a tick from the stopped timer
  // would raise the count.
  WaitUntil([] { return false; }, std::chrono::milliseconds(150));  // room for ticks that must not come
  EXPECT_EQ(ticks, stoppedAt);
  // A negative period reads back as 0, the same as stopped.
  timer.SetPeriod(-7);
  EXPECT_EQ(timer.GetPeriod(), 0);
}

// --- List view -------------------------------------------------------------------------

class ListViewTest : public WindowControlsTest {
 protected:
  void SetUp() override {
    WindowControlsTest::SetUp();
    for (const char* header : {"歌名", "歌手", "标准", "高品", "无损"}) {
      // ColumnCount is 0 and then 1 for the first two headers, so they get 200; the other three
      // get 0, which the next test expects to be hidden.
      const int width = list.ColumnCount() < 2 ? 200 : 0;
      list.AddColumn(FromUtf8(header), width);
    }
  }

  // The list lies inside the shown window, at 8,8 with a size of 408 by 288.
  ListView list{window, {8, 8, 408, 288}};
};

TEST_F(ListViewTest, ZeroWidthColumnsAreHiddenFixedAndStillHoldCells) {
  struct Case {
    int column;
    const char* header;
    int width;
    bool visible;
  };
  const Case cases[] = {
      {0, "歌名", 200, true}, {1, "歌手", 200, true}, {2, "标准", 0, false},
      {3, "高品", 0, false},  {4, "无损", 0, false},
  };
  // One row gives every column, hidden ones included, a cell to write.
  const int row = list.AppendRow();
  QHeaderView* header = list.Widget()->header();
  for (const Case& c : cases) {
    EXPECT_EQ(list.ColumnHeader(c.column), FromUtf8(c.header)) << c.column;
    EXPECT_EQ(list.ColumnWidth(c.column), c.width) << c.column;
    EXPECT_EQ(list.IsColumnVisible(c.column), c.visible) << c.column;
    if (!c.visible) {
      // A hidden column's section is fixed, so it cannot be resized from the header.
      EXPECT_EQ(header->sectionResizeMode(c.column), QHeaderView::Fixed) << c.column;
    }
    // Mixed non-ASCII text with slashes, a question mark and an ampersand checks that cells store
    // text verbatim, with no escaping.
    const std::string cell =
        FromUtf8("链接 ") + "https://example.test/" + std::to_string(c.column) + "?a=1&b=2";
    ASSERT_TRUE(list.SetCellText(row, c.column, cell));
    EXPECT_EQ(list.CellText(row, c.column), cell) << c.column;
  }
  // The last section is not stretched, so the hidden last column stays at zero width instead of
  // taking up the space left over.
  EXPECT_FALSE(header->stretchLastSection());
}

TEST_F(ListViewTest, AppendReturnsTheNewRowsIndexAndDeleteEmptiesTheList) {
  EXPECT_EQ(list.RowCount(), 0);
  // AppendRow returns the new row's index, which equals the row count before the call.
  EXPECT_EQ(list.AppendRow(), 0);
  EXPECT_EQ(list.AppendRow(), 1);
  list.SetCellText(1, 0, "second");
  EXPECT_EQ(list.AppendRow(), 2);
  EXPECT_EQ(list.CellText(1, 0), "second");
  EXPECT_EQ(list.CellText(2, 0), "");

  struct Missing {
    int row, column;
  };
  // Rows 3 and -1 lie outside the three rows, and columns 5 and -1 lie outside the five columns.
  // Writes there return false and reads return an empty string.
  for (const Missing& m : {Missing{3, 0}, Missing{-1, 0}, Missing{0, 5}, Missing{0, -1}}) {
    EXPECT_FALSE(list.SetCellText(m.row, m.column, "x")) << m.row << "," << m.column;
    EXPECT_EQ(list.CellText(m.row, m.column), "") << m.row << "," << m.column;
  }

  list.SelectRow(2);
  // This clears the rows and the selection but keeps the columns and headers; row numbering starts
  // again at 0.
  list.DeleteAllRows();
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.SelectedRow(), -1);
  EXPECT_EQ(list.ColumnCount(), 5);
  EXPECT_EQ(list.ColumnHeader(0), FromUtf8("歌名"));
  EXPECT_EQ(list.AppendRow(), 0);

  // A whole row at once: cells in column order, hidden columns included, extras dropped.
  const std::vector<std::string> cells = {FromUtf8("百花香"), "b", "s", "h", "l", "extra"};
  // Six cells for five columns: the sixth is dropped and the new row's index, 1, is returned.
  EXPECT_EQ(list.AppendRow(cells), 1);
  for (int column = 0; column < 5; ++column) EXPECT_EQ(list.CellText(1, column), cells[column]) << column;
  // A shorter list fills only its leading columns; the rest stay empty.
  EXPECT_EQ(list.AppendRow({"only"}), 2);
  EXPECT_EQ(list.CellText(2, 0), "only");
  EXPECT_EQ(list.CellText(2, 4), "");
}

TEST_F(ListViewTest, SelectedRowIsMinusOneWhenNoneIsSelected) {
  EXPECT_EQ(list.SelectedRow(), -1);
  for (int i = 0; i < 3; ++i) list.AppendRow();
  EXPECT_EQ(list.SelectedRow(), -1);
  list.SelectRow(1);
  EXPECT_EQ(list.SelectedRow(), 1);
  list.SelectRow(2);
  EXPECT_EQ(list.SelectedRow(), 2) << "one row at a time";
  // A row past the end clears the selection instead of keeping row 2.
  list.SelectRow(7);
  EXPECT_EQ(list.SelectedRow(), -1);
  list.SelectRow(0);
  list.SelectRow(-1);
  EXPECT_EQ(list.SelectedRow(), -1);
}

TEST_F(ListViewTest, DoubleClickSelectsTheRowAndFiresTheEvent) {
  for (int i = 0; i < 3; ++i) list.SetCellText(list.AppendRow(), 0, "row " + std::to_string(i));
  int doubleClicks = 0;
  // -2 differs from every value SelectedRow can return, so the test can tell that the handler ran
  // and read -1.
  int selectedDuringEvent = -2;
  list.OnDoubleClick([&] {
    ++doubleClicks;
    selectedDuringEvent = list.SelectedRow();
  });
  QTreeWidget* tree = list.Widget();
  // visualItemRect is in viewport coordinates, the space SendMouse expects.
  DoubleClickAt(tree, tree->visualItemRect(tree->topLevelItem(1)).center());
  EXPECT_EQ(doubleClicks, 1);
  EXPECT_EQ(selectedDuringEvent, 1);

  // On the empty area below the rows: the press clears the selection, the event still fires.
  DoubleClickAt(tree, QPoint(20, tree->viewport()->height() - 5));
  EXPECT_EQ(doubleClicks, 2);
  EXPECT_EQ(selectedDuringEvent, -1);
  EXPECT_EQ(list.SelectedRow(), -1);
}

// --- Edit box, button, label, window ---------------------------------------------------

TEST_F(WindowControlsTest, EditBoxReadsBackWhatWasWrittenWithoutALengthLimit) {
  EditBox edit(window, {8, 8, 160, 32}, FromUtf8("百花香"));
  EXPECT_EQ(edit.GetText(), FromUtf8("百花香"));
  EXPECT_EQ(edit.Widget()->text(), QStringLiteral("百花香"));
  // 40000 characters exceed QLineEdit's default maximum length of 32767, so the text can only
  // round-trip if the edit box lifts that limit.
  const std::string longText(40000, 'a');
  edit.SetText(longText);
  EXPECT_EQ(edit.GetText(), longText);
  edit.SetText("");
  EXPECT_EQ(edit.GetText(), "");
}

TEST_F(WindowControlsTest, DisabledButtonDeliversNoClicks) {
  Button button(window, {0, 0, 80, 32}, FromUtf8("搜索"));
  int clicks = 0;
  button.OnClick([&] { ++clicks; });
  // Click delivers a click only while the button is enabled; re-enabling it resumes delivery.
  button.Click();
  EXPECT_EQ(clicks, 1);
  button.SetEnabled(false);
  EXPECT_FALSE(button.IsEnabled());
  button.Click();
  EXPECT_EQ(clicks, 1);
  button.SetEnabled(true);
  button.Click();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(button.GetText(), FromUtf8("搜索"));
}

TEST_F(WindowControlsTest, LabelShowsItsTextAndTheTransparentOneDrawsNoBackground) {
  Label label(window, {0, 0, 112, 16}, "");
  // The backslash in the literal is a single character, so the label must store and show the text
  // without escaping.
  label.SetText("00:01 \\ 04:5");
  EXPECT_EQ(label.GetText(), "00:01 \\ 04:5");
  EXPECT_EQ(label.Widget()->text(), QStringLiteral("00:01 \\ 04:5"));
  EXPECT_FALSE(label.IsTransparent());
  // An opaque label fills its background; SetTransparent turns that off so the parent shows
  // through.
  EXPECT_TRUE(label.Widget()->autoFillBackground());
  label.SetTransparent(true);
  EXPECT_TRUE(label.IsTransparent());
  EXPECT_FALSE(label.Widget()->autoFillBackground());
  label.SetFontPixelSize(14);
  EXPECT_EQ(label.Widget()->font().pixelSize(), 14);
}

TEST_F(WindowControlsTest, WindowHasAFixedFrameWithoutMaximizeButton) {
  EXPECT_EQ(window.Title(), FromUtf8("控件"));
  EXPECT_EQ(window.Widget()->windowTitle(), QStringLiteral("控件"));
  // Checked after the fixture has shown the window.
  EXPECT_NE(window.NativeHandle(), 0u);
  // Equal minimum and maximum sizes fix the frame at its created size.
  EXPECT_EQ(window.Widget()->minimumSize(), window.Widget()->maximumSize());
  EXPECT_EQ(window.Widget()->size(), QSize(480, 400));
  const Qt::WindowFlags flags = window.Widget()->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
}

// Runs without the fixture window. ShowErrorBox blocks while its modal box is open, so a 10 ms
// timer reads the active modal box and presses OK, which lets the call return.
TEST(ErrorBoxTest, ShowsTitleAndTextWithAnErrorIconUntilDismissed) {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer dismisser;  // reads the open box, then presses its OK button
  QObject::connect(&dismisser, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Until the box opens there is no modal widget, and the tick waits for a later one.
    if (!box) return;
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->button(QMessageBox::Ok)->click();
  });
  dismisser.start(10);
  ShowErrorBox(FromUtf8("错误"), FromUtf8("运行时出错!\r\n\r\n错误信息：不能整除于零\r\n"));
  EXPECT_EQ(title, QStringLiteral("错误"));
  // The \r\n pairs passed in come out as \n in the box's text.
  EXPECT_EQ(text, QStringLiteral("运行时出错!\n\n错误信息：不能整除于零\n"));
  EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
}  // namespace vorel::platform
