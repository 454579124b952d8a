/*
 * Shows the song text in a plain text edit, with line numbers beside it and a status line for the
 * reading error below. Text goes in and out as bytes, UTF-8 or Latin-1 as SetSong found it, and
 * places count bytes from 1, while Qt's cursors count characters from 0; TokenCursor converts on
 * the way in and CursorMoved on the way out. Sounding tokens and the error are marked from two
 * lists that UpdateMarks hands over together. Note lines are formatted when the cursor leaves
 * them, or all at once by FormatAll, and both count as edits like typing.
 */
#include "app/SongEditor.h"

#include <QFontDatabase>
#include <QMimeData>
#include <QPainter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ErrorBox.h"
#include "app/ErrorExplanation.h"
#include "app/SongHighlighter.h"
#include "score/SongText.h"
#include "song/BrimoletError.h"
#include "song/EditedText.h"
#include "song/PlainText.h"
#include "song/TokenFormat.h"

namespace brimolet {

namespace {

// The strip left of the text. Width and painting are left to the edit, because the block geometry
// they need is protected in QPlainTextEdit. As a child of the edit it is deleted with it.
class LineNumbers : public QWidget {
public:
    explicit LineNumbers(SongTextEdit* edit) : QWidget(edit), edit_(edit) {}
    QSize sizeHint() const override { return {edit_->LineNumberWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { edit_->PaintLineNumbers(event); }

private:
    SongTextEdit* edit_;
};

// The context a line starts in comes from the user state of the block before it, whose bits 0 and
// 1 are the two flags of LineContext: state 2 gives {false, true}. The first line, and a line
// after a block with no state set (-1), starts from a default context.
LineKind KindOf(const QTextBlock& block, bool utf8) {
    const int state = block.previous().isValid() ? block.previous().userState() : -1;
    LineContext context;
    if (state >= 0) context = {(state & 1) != 0, (state & 2) != 0};
    const QByteArray bytes = utf8 ? block.text().toUtf8() : block.text().toLatin1();
    return ClassifyLine(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), context);
}

// A character above 0xFF has no Latin-1 byte and would be lost here; CheckEncodable finds such
// characters beforehand.
std::string ToBytes(const QString& text, bool utf8) {
    const QByteArray bytes = utf8 ? text.toUtf8() : text.toLatin1();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QString FromBytes(const std::string& bytes, bool utf8) {
    return utf8 ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                : QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

SongTextEdit::SongTextEdit(QWidget* parent) : QPlainTextEdit(parent), numbers_(new LineNumbers(this)) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    setFont(font);
    // Keeps each text line on one row, so the 8-character tokens stand in columns.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Blanks, not tabs, stand between tokens: Tab moves on to the next control.
    setTabChangesFocus(true);
    // Like the window's other controls, not reached by Tab; shown, it takes
    // the keyboard itself.
    setFocusPolicy(Qt::ClickFocus);
    // A new margin resizes the viewport, and resizeEvent then fits the strip to it.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(LineNumberWidth(), 0, 0, 0); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // dy is how far the view scrolled, in pixels; at zero only the rows of `rect` need
        // painting again.
        if (dy) numbers_->scroll(0, dy);
        else numbers_->update(0, rect.y(), numbers_->width(), rect.height());
    });
    setViewportMargins(LineNumberWidth(), 0, 0, 0);
}

int SongTextEdit::LineNumberWidth() const {
    int digits = 1;
    // Counts digits by division: 1234, 123, 12, 1 gives 4. Room for two is the least, so the
    // margin first widens at 100 lines.
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2);
}

void SongTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    // Covers the margin that setViewportMargins keeps free of text, so both must use
    // LineNumberWidth.
    numbers_->setGeometry(area.left(), area.top(), LineNumberWidth(), area.height());
}

bool SongTextEdit::canInsertFromMimeData(const QMimeData* source) const {
    // Refuses anything with URLs, so a file dropped on the text is not inserted as its path.
    return !source->hasUrls() && QPlainTextEdit::canInsertFromMimeData(source);
}

void SongTextEdit::PaintLineNumbers(QPaintEvent* event) {
    QPainter painter(numbers_);
    painter.fillRect(event->rect(), QColor(236, 236, 236));
    painter.setPen(QColor(120, 120, 120));
    // Walks down from the first visible line, adding up heights, and stops below the area to
    // repaint, so the cost does not grow with the song.
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        // Lines above the area are not drawn, but their height still counts towards `top`.
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(0, top, numbers_->width() - 4, height, Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top += height;
    }
}

SongEditor::SongEditor(QWidget* parent)
    : QWidget(parent),
      edit_(new SongTextEdit(this)),
      status_(new QLabel(this)),
      highlighter_(new SongHighlighter(edit_->document())) {
    setObjectName(QStringLiteral("SongEditor"));
    edit_->setObjectName(QStringLiteral("eSongText"));
    status_->setObjectName(QStringLiteral("lStatus"));
    QPalette p = status_->palette();
    p.setColor(QPalette::WindowText, QColor(176, 0, 0));
    status_->setPalette(p);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edit_, 1);
    layout->addWidget(status_);
    // Fixed, so that the text does not move when an error comes or goes.
    status_->setFixedHeight(status_->fontMetrics().height() + 2);

    QTextDocument* document = edit_->document();
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        // Colouring changes no text and leaves the revision as it was.
        if (loading_ || edit_->document()->revision() == revision_) return;
        revision_ = edit_->document()->revision();
        emit Edited();
    });
    connect(document, &QTextDocument::modificationChanged, this, &SongEditor::ModifiedChanged);
    connect(edit_, &QPlainTextEdit::cursorPositionChanged, this, &SongEditor::CursorMoved);
}

SongEditor::~SongEditor() = default;

void SongEditor::SetSong(const std::string& text) {
    // Decoded as the window shows every song text.
    const DecodedSongText decoded = DecodeSongText(EditableText(text));
    const QString& shown = decoded.Text;
    utf8_ = decoded.Utf8;
    // setPlainText sends the same signals as typing; while this is set, neither Edited nor
    // CursorOnToken is emitted for them.
    loading_ = true;
    // Set before the new text goes in, so that it is coloured in its own encoding.
    highlighter_->SetUtf8(utf8_);
    // The marks hold cursors into the old text, so they go before it is replaced.
    soundingMarks_.clear();
    errorMarks_.clear();
    status_->clear();
    edit_->setPlainText(shown);  // also empties the undo history
    edit_->document()->setModified(false);
    revision_ = edit_->document()->revision();
    // A null cursor means no line has been visited yet, so the first cursor move formats nothing.
    lineCursor_ = QTextCursor();
    cursorToken_ = {};
    loading_ = false;
    UpdateMarks();
}

std::string SongEditor::Text() const {
    QString text;
    const QTextDocument* document = edit_->document();
    // Joined block by block, because toPlainText would turn no-break spaces into plain blanks and
    // so change bytes nobody edited.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) text += QLatin1Char('\n');
        text += block.text();
    }
    return ToBytes(text, utf8_);
}

std::string SongEditor::LineText(int number) const {
    // Lines count from 1 and blocks from 0. A number outside the text gives an empty string, just
    // as an empty line does.
    const QTextBlock block = edit_->document()->findBlockByNumber(number - 1);
    return number > 0 && block.isValid() ? ToBytes(block.text(), utf8_) : std::string();
}

void SongEditor::CheckEncodable() const {
    // Only a Latin-1 song has this limit: the euro sign, U+20AC, throws, while U+00E9 still fits
    // in one byte.
    if (!utf8_) {
        const QTextDocument* document = edit_->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (QChar c : block.text())
                if (c.unicode() > 0xFF)
                    throw BrimoletError("Line " + std::to_string(block.blockNumber() + 1) + " holds the character " +
                                        QString(c).toStdString() +
                                        ", which this song's encoding (Latin-1) has no byte for");
    }
}

bool SongEditor::IsModified() const { return edit_->document()->isModified(); }

QTextCursor SongEditor::TokenCursor(TextPlace place) const {
    const QTextBlock block = edit_->document()->findBlockByNumber(place.Line - 1);
    // A null cursor stands for a place that is not in the text; callers test for it before they
    // mark or select.
    if (place.Line <= 0 || place.Column <= 0 || !block.isValid()) return {};
    const QString text = block.text();
    const int first = CharIndexOfByte(text, place.Column - 1, utf8_);
    int last = static_cast<int>(text.size());
    switch (KindOf(block, utf8_)) {
        // A note token is 8 bytes wide: column 9 runs from byte 8 up to, but not including, byte
        // 16. A track line's token ends at the next blank, and on other lines it runs to the end.
        case LineKind::Notes: last = CharIndexOfByte(text, place.Column - 1 + 8, utf8_); break;
        case LineKind::Track: {
            const qsizetype blank = text.indexOf(u' ', first);
            if (blank >= 0) last = static_cast<int>(blank);
            break;
        }
        default: break;
    }
    QTextCursor cursor(block);
    // A place past the line's end marks its last character.
    const int from = std::min(first, std::max(0, last - 1));
    // Selects at least one character if the line has any: for column 15 on a 10-character line
    // that is neither notes nor track, `from` is 9 and the end 10. An empty line gives a cursor
    // without a selection.
    cursor.setPosition(block.position() + from);
    cursor.setPosition(block.position() + std::max(last, std::min(from + 1, static_cast<int>(text.size()))),
                       QTextCursor::KeepAnchor);
    return cursor;
}

void SongEditor::ShowReadError(const BrimoletError& error) {
    const SongPosition& where = error.Where();
    QString text = SongText(ShownControls(WithFullStop(error.what())));
    // The line as it stands in the editor; if it is empty or not there, no hint of what was
    // expected is added.
    const std::string line = LineText(where.Line);
    const std::string expected = line.empty() ? std::string() : ExpectedAt(error.what(), line, where.Column);
    if (!expected.empty()) text += QStringLiteral(" ") + SongText(ShownControls(expected));
    ShowReadError(text, {where.Line, where.Column});
}

void SongEditor::ShowReadError(const QString& message, TextPlace place) {
    status_->setText(place.Line > 0
                         ? QStringLiteral("Line %1, column %2: %3").arg(place.Line).arg(place.Column).arg(message)
                         : message);
    status_->setToolTip(status_->text());
    // Goes even when the new error has no place to mark, so no underline of an earlier error stays
    // behind.
    errorMarks_.clear();
    const QTextCursor token = TokenCursor(place);
    if (!token.isNull() && token.hasSelection()) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = token;
        mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        mark.format.setUnderlineColor(QColor(230, 0, 0));
        errorMarks_.append(mark);
    }
    UpdateMarks();
}

void SongEditor::ClearReadError() {
    if (status_->text().isEmpty() && errorMarks_.isEmpty()) return;
    status_->clear();
    status_->setToolTip({});
    errorMarks_.clear();
    UpdateMarks();
}

QString SongEditor::StatusText() const { return status_->text(); }

void SongEditor::SelectToken(TextPlace place) {
    const QTextCursor token = TokenCursor(place);
    if (token.isNull()) return;
    // Leads to CursorMoved as a user's move does, so selecting a token also reports it.
    edit_->setTextCursor(token);
    edit_->ensureCursorVisible();
}

void SongEditor::SetSoundingTokens(const std::vector<TextPlace>& places) {
    soundingMarks_.clear();
    for (const TextPlace& place : places) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = TokenCursor(place);
        // A place whose line is not in the text is passed over; the others are still marked.
        if (mark.cursor.isNull()) continue;
        mark.format.setBackground(QColor(255, 200, 200));
        mark.format.setForeground(QColor(220, 0, 0));
        soundingMarks_.append(mark);
    }
    UpdateMarks();
}

// setExtraSelections replaces all earlier marks, so both lists go in each time, or one kind would
// wipe out the other.
void SongEditor::UpdateMarks() { edit_->setExtraSelections(soundingMarks_ + errorMarks_); }

void SongEditor::FormatAll() {
    QTextDocument* document = edit_->document();
    QTextCursor edit(document);
    bool editing = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (KindOf(block, utf8_) != LineKind::Notes) continue;
        const std::string line = ToBytes(block.text(), utf8_);
        const std::optional<std::string> formatted = FormatNoteLine(line);
        if (!formatted || *formatted == line) continue;
        // Opened at the first real change, so that all lines undo in one step and a text already
        // in form gets no undo step.
        if (!editing) edit.beginEditBlock();
        editing = true;
        edit.setPosition(block.position());
        // block.length() counts the line's separator too; leaving it out keeps the line break.
        edit.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        edit.insertText(FromBytes(*formatted, utf8_));
    }
    if (editing) edit.endEditBlock();
}

void SongEditor::FormatLine(const QTextBlock& block) {
    if (!block.isValid() || KindOf(block, utf8_) != LineKind::Notes) return;
    const std::string line = ToBytes(block.text(), utf8_);
    const std::optional<std::string> formatted = FormatNoteLine(line);
    if (!formatted || *formatted == line) return;
    // A cursor of its own, so the user's stays in the line it has moved to.
    QTextCursor edit(block);
    edit.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    edit.insertText(FromBytes(*formatted, utf8_));
}

void SongEditor::CursorMoved() {
    if (loading_) return;
    const QTextCursor cursor = edit_->textCursor();
    const QTextBlock block = cursor.block();
    // A cursor is kept, not a line number, because it moves along when lines are added or removed
    // above it.
    if (!lineCursor_.isNull() && lineCursor_.block() != block) {
        // Formatted once the edit that moved the cursor is done, as an undo
        // step of its own; not when the cursor has come back meanwhile.
        QTimer::singleShot(0, this, [this, left = lineCursor_] {
            // `left` is a copy, since lineCursor_ already stands in the new line when this runs.
            if (left.block() != edit_->textCursor().block()) FormatLine(left.block());
        });
    }
    lineCursor_ = QTextCursor(block);

    // Stays empty off the note lines and on an empty line, whose length of 1 is its separator
    // alone; listeners then hear that no token is under the cursor.
    TextPlace token;
    if (KindOf(block, utf8_) == LineKind::Notes && block.length() > 1) {
        const QString text = block.text();
        // A selected token (a click on its note selects it) is the one the
        // selection begins with, not the next one where it ends.
        int offset = cursor.positionInBlock();
        // With the token at column 9 selected, the cursor stands at offset 16 and would give
        // column 17; the selection's start, 8, gives 9. A selection begun on an earlier line is
        // not used.
        if (cursor.hasSelection() && cursor.selectionStart() >= block.position())
            offset = cursor.selectionStart() - block.position();
        // At the end of the line: the last token.
        if (offset >= text.size()) offset = static_cast<int>(text.size()) - 1;
        // Tokens are counted in bytes, not characters: byte 19 gives 19 / 8 * 8 + 1 = 17, the
        // first column of the third token.
        const int byte = ByteLength(text.left(offset), utf8_);
        token = {block.blockNumber() + 1, byte / 8 * 8 + 1};
    }
    // Moves within one token are not reported again.
    if (token == cursorToken_) return;
    cursorToken_ = token;
    emit CursorOnToken(token);
}

}  // namespace brimolet
