/*
 * Simulates typing by sending synchronous key press and release pairs to a widget: select-all and
 * Backspace to clear it, then one key per character.
 */
#include "support/key_typing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace vorel::test {
namespace {

void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

}  // namespace

void TypeOver(QWidget* widget, const QString& text) {
  SendKey(widget, Qt::Key_A, Qt::ControlModifier, QString());
  SendKey(widget, Qt::Key_Backspace, Qt::NoModifier, QString());
  for (const QChar c : text) {
    // Only ASCII letters and digits get a key code, the upper-case character, which matches
    // Qt::Key_A..Z and Key_0..9; anything else goes as text with key 0.
    const int key = c.isLetterOrNumber() && c.unicode() < 0x80 ? QChar(c.toUpper()).unicode() : 0;
    SendKey(widget, key, Qt::NoModifier, QString(c));
  }
}

}  // namespace vorel::test
