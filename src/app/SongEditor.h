// The song's text pane: the text in a fixed-width font with line numbers
// and colours, a status line under it for the reader's error, and the
// bytes to save. It knows nothing of the window: the window reads the text
// when told that it changed, and tells the pane what to mark.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

namespace brimolet {

class BrimoletError;
class SongHighlighter;

// The text itself, with its line numbers in a margin.
class SongTextEdit : public QPlainTextEdit {
public:
    explicit SongTextEdit(QWidget* parent = nullptr);
    int LineNumberWidth() const;
    void PaintLineNumbers(QPaintEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A file dragged here is a song to open: the drag goes on to the
    // window, not into the text.
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    QWidget* numbers_;
};

// A place in the text as the reader counts it: line and byte column from 1.
struct TextPlace {
    int Line = 0;
    int Column = 0;
    friend bool operator==(const TextPlace&, const TextPlace&) = default;
};

class SongEditor : public QWidget {
    Q_OBJECT
public:
    explicit SongEditor(QWidget* parent = nullptr);
    ~SongEditor() override;

    // A song opened or begun anew, its text (lines ending at "\n") in its
    // file's encoding: no undo beyond this.
    void SetSong(const std::string& text);
    // The text as the reader reads it: in the file's encoding, lines ending
    // at "\n".
    std::string Text() const;
    // Line `number` (from 1) of that text, without its line end; empty past
    // the last.
    std::string LineText(int number) const;
    // Before the text is saved: throws BrimoletError when a character of
    // the text has no byte in the file's encoding (Latin-1).
    void CheckEncodable() const;
    // Edited since SetSong (the undo history's own mark).
    bool IsModified() const;

    // The reader's error: its message and place in the status line, its
    // token underlined. Line 0: no place.
    void ShowReadError(const QString& message, TextPlace place);
    // The same for an error of the reader as the box tells it, on one line:
    // its message, then what was expected there, told from the line here.
    void ShowReadError(const BrimoletError& error);
    void ClearReadError();
    QString StatusText() const;

    // Selects the token at that place and shows it.
    void SelectToken(TextPlace place);
    // Marks the tokens of the notes that sound now.
    void SetSoundingTokens(const std::vector<TextPlace>& places);
    // Every note line in the 8-character form (one undo step).
    void FormatAll();

    SongTextEdit* TextEdit() const { return edit_; }

signals:
    // The text changed through an edit (typing, undo, redo, formatting),
    // not through SetSong.
    void Edited();
    void ModifiedChanged(bool modified);
    // The cursor stands on the token at that place (column 0: on none).
    void CursorOnToken(brimolet::TextPlace place);

private:
    void CursorMoved();
    void FormatLine(const QTextBlock& block);
    // Characters [first, last) of the token or value at a place of the reader.
    QTextCursor TokenCursor(TextPlace place) const;
    void UpdateMarks();

    SongTextEdit* edit_;
    QLabel* status_;
    SongHighlighter* highlighter_;
    bool utf8_ = true;
    bool loading_ = false;
    int revision_ = 0;
    QTextCursor lineCursor_;  // on the line the cursor stood on last
    TextPlace cursorToken_;
    QList<QTextEdit::ExtraSelection> errorMarks_, soundingMarks_;
};

}  // namespace brimolet
