// Typing as the user does: key presses and releases sent to a widget, one per character.
#pragma once

#include <QString>

class QWidget;

namespace vorel::test {

// Selects everything in `widget` (Ctrl+A), deletes it (Backspace) and types `text`.
void TypeOver(QWidget* widget, const QString& text);

}  // namespace vorel::test
