#include "LineEditAccessible.h"

#include <QLineEdit>

LineEditAccessible::LineEditAccessible(QLineEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

QAccessibleInterface *LineEditAccessible::accessible(const QString &classname, QObject *object)
{
    if (classname != QLatin1String("QLineEdit") || !object || !object->isWidgetType())
        return nullptr;
    return new LineEditAccessible(static_cast<QLineEdit *>(object));
}

QLineEdit *LineEditAccessible::lineEdit() const
{
    return static_cast<QLineEdit *>(widget());
}

bool LineEditAccessible::secret() const
{
    return lineEdit()->echoMode() != QLineEdit::Normal;
}

QString LineEditAccessible::readable() const
{
    return secret() ? QString() : lineEdit()->text();
}

static QAccessible::UpdateHandler nextUpdateHandler = nullptr;

// A password field's text is empty to assistive technology, so its changes are not told
// at all: a screen reader says nothing as a key is typed there, and nothing on the bus can
// record it. Nor are caret and selection moves in that empty text: Qt tells the caret's move
// as the field takes the focus, before the focus itself, and Orca then takes the field as
// reached already and does not say that the focus came to it.
static void dropSecretChanges(QAccessibleEvent *event)
{
    const QAccessible::Event type = event->type();
    if (type == QAccessible::TextInserted || type == QAccessible::TextRemoved || type == QAccessible::TextUpdated
        || type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged) {
        const auto *edit = qobject_cast<const QLineEdit *>(event->object());
        if (edit && edit->echoMode() != QLineEdit::Normal)
            return;
    }
    // Without a handler of its own, Qt hands the event to the platform's bridge.
    QAccessible::installUpdateHandler(nextUpdateHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(dropSecretChanges);
}

void LineEditAccessible::installSecretFilter()
{
    nextUpdateHandler = QAccessible::installUpdateHandler(dropSecretChanges);
}

void *LineEditAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString LineEditAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value) {
        if (!secret())
            return lineEdit()->text();
        if (lineEdit()->echoMode() != QLineEdit::NoEcho)
            return QString(lineEdit()->text().size(), QLatin1Char('*'));
        return {};
    }
    const QString text = QAccessibleWidget::text(type);
    if (text.isEmpty() && type == QAccessible::Description)
        return lineEdit()->placeholderText();
    return text;
}

void LineEditAccessible::setText(QAccessible::Text type, const QString &text)
{
    if (type == QAccessible::Value)
        lineEdit()->setText(text);
    else
        QAccessibleWidget::setText(type, text);
}

QAccessible::State LineEditAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !lineEdit()->isReadOnly();
    state.passwordEdit = secret();
    state.selectableText = true;
    return state;
}

void LineEditAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !lineEdit()->hasSelectedText() || secret())
        return;
    *startOffset = lineEdit()->selectionStart();
    *endOffset = lineEdit()->selectionEnd();
}

int LineEditAccessible::selectionCount() const
{
    return lineEdit()->hasSelectedText() && !secret() ? 1 : 0;
}

void LineEditAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LineEditAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        lineEdit()->deselect();
}

void LineEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        lineEdit()->setSelection(startOffset, endOffset - startOffset);
}

int LineEditAccessible::cursorPosition() const
{
    // Where the caret is in a password would tell how long it is, and what a word move skips.
    if (secret())
        return 0;
    return lineEdit()->cursorPosition();
}

void LineEditAccessible::setCursorPosition(int position)
{
    lineEdit()->setCursorPosition(position);
}

QString LineEditAccessible::text(int startOffset, int endOffset) const
{
    if (startOffset < 0 || startOffset > endOffset)
        return {};
    return readable().mid(startOffset, endOffset - startOffset);
}

QString LineEditAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    if (offset == -2)
        offset = cursorPosition();
    return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
}

QString LineEditAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    if (offset == -2)
        offset = cursorPosition();
    return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
}

QString LineEditAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int *startOffset, int *endOffset) const
{
    if (offset == -2)
        offset = cursorPosition();
    // Qt's search for the end of a word or sentence only stops at an item's end found after
    // the offset, and at the end of the text there is none. Nothing starts there.
    const int end = characterCount();
    if (offset == end && end > 0
        && (boundaryType == QAccessible::WordBoundary || boundaryType == QAccessible::SentenceBoundary)) {
        *startOffset = *endOffset = end;
        return {};
    }
    return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
}

int LineEditAccessible::characterCount() const
{
    return readable().size();
}

QRect LineEditAccessible::characterRect(int offset) const
{
    const QString shown = lineEdit()->displayText();
    if (offset < 0 || offset >= shown.size())
        return {};
    // The edit scrolls its text: the cursor's place says by how much.
    const QFontMetrics metrics = lineEdit()->fontMetrics();
    const QRect cursor = lineEdit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int left = cursor.x() + metrics.horizontalAdvance(shown.left(offset))
        - metrics.horizontalAdvance(shown.left(lineEdit()->cursorPosition()));
    const int length = shown.at(offset).isHighSurrogate() ? 2 : 1;
    const QRect rect(left, cursor.y(), metrics.horizontalAdvance(shown.mid(offset, length)), cursor.height());
    return QRect(lineEdit()->mapToGlobal(rect.topLeft()), rect.size());
}

int LineEditAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = lineEdit()->mapFromGlobal(point);
    if (!lineEdit()->rect().contains(local))
        return -1;
    return lineEdit()->inputMethodQuery(Qt::ImCursorPosition, QPointF(local)).toInt();
}

void LineEditAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    lineEdit()->setCursorPosition(endIndex);
    lineEdit()->setCursorPosition(startIndex);
}

// A line edit's text has one look throughout: one run, the whole text. (An empty run at each
// offset, as Qt's own interface gives, has a screen reader read the text without its last
// character: it reads the runs it finds.)
QString LineEditAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void LineEditAccessible::deleteText(int startOffset, int endOffset)
{
    lineEdit()->setText(lineEdit()->text().remove(startOffset, endOffset - startOffset));
}

void LineEditAccessible::insertText(int offset, const QString &text)
{
    lineEdit()->setText(lineEdit()->text().insert(offset, text));
}

void LineEditAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    lineEdit()->setText(lineEdit()->text().replace(startOffset, endOffset - startOffset, text));
}
