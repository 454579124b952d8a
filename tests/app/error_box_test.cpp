/*
 * Checks how errors reach the user: the text and caption of the box, the place in the song below
 * it, and the handling of odd bytes. Errors are raised inside RunHandler or an event, and
 * RecordedBoxes catches what would be shown; the last test lets the real message box come up and
 * reads it.
 */
#include "app/ErrorBox.h"
#include "score/SongText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

#include "song/BrimoletError.h"

namespace brimolet {
namespace {

TEST(ErrorBox, FullStopFollowsTheLastCharacter) {
    struct Case {
        const char* message;
        const char* shown;
    };
    // The last character decides: above '.' in code order it gets a full stop, at or below '.' it
    // gets none, and an empty message stays empty. The final case ends in a two-byte UTF-8 letter,
    // which counts as above.
    const Case cases[] = {
        {"File not found", "File not found."},
        {"Code 2", "Code 2."},
        {"Done.", "Done."},
        {"Really?", "Really?."},  // '?' is above '.'
        {"Oops!", "Oops!"},       // '!' is below '.'
        {"a-", "a-"},
        {"path /", "path /."},  // '/' is just above '.'
        {"", ""},
        {"Fa\xc3\xa7", "Fa\xc3\xa7."},
    };
    for (const Case& c : cases) EXPECT_EQ(WithFullStop(c.message), c.shown) << c.message;
}

// Replaces the real box while it lives, so no modal box waits for a click. The presenter holds
// `this`, so the object must stay where it was made.
struct RecordedBoxes {
    std::vector<std::pair<QString, QString>> boxes;
    ErrorPresenter previous;
    RecordedBoxes() {
        previous = SetErrorPresenter(
            [this](const QString& caption, const QString& text) { boxes.emplace_back(caption, text); });
    }
    ~RecordedBoxes() { SetErrorPresenter(previous); }
};

TEST(ErrorBox, GuardShowsTheMessageAndSkipsTheRest) {
    RecordedBoxes recorded;
    bool restRan = false;
    RunHandler([&] {
        throw BrimoletError("Cannot open file x.sng");
        restRan = true;
    });
    // An exception that is no std::exception must be caught as well; its box is counted and its
    // caption checked, but not its text.
    RunHandler([] { throw 42; });
    // An error in a song's text: the same message, its place below it.
    RunHandler([] { throw BrimoletError("'4 ' is not a valid integer value", {"x.sng", 3, 14}); });
    RunHandler([] { throw BrimoletError("File not found", {"x.sng", 0, 0}); });
    EXPECT_FALSE(restRan);
    ASSERT_EQ(recorded.boxes.size(), 4u);
    EXPECT_EQ(recorded.boxes[0].first, "Brimolet by Ostravel");
    EXPECT_EQ(recorded.boxes[0].second, "Cannot open file x.sng.");
    EXPECT_EQ(recorded.boxes[1].first, "Brimolet by Ostravel");
    EXPECT_EQ(recorded.boxes[2].second, "'4 ' is not a valid integer value.\n\nLine 3, column 14");
    EXPECT_EQ(recorded.boxes[3].second, "File not found.");
}

// Bytes of a song in a message cannot cut it short or hide in it.
TEST(ErrorBox, ControlCharactersAreShownEscaped) {
    RecordedBoxes recorded;
    using namespace std::string_literals;
    // The s suffix makes a std::string that keeps the zero byte; as a plain char pointer the text
    // would end before "red".
    ShowErrorBox("'4\x1b[31m\0red' is not a valid integer value"s, {"x.sng", 2, 11});
    ASSERT_EQ(recorded.boxes.size(), 1u);
    EXPECT_EQ(recorded.boxes[0].second.toStdString(),
              "'4\\x1b[31m\\x00red' is not a valid integer value.\n\nLine 2, column 11");
}

TEST(ErrorBox, ApplicationCatchesWhatEscapesAnUnguardedEventHandler) {
    struct Throwing : QObject {
        bool event(QEvent*) override { throw std::runtime_error("escaped"); }
    } receiver;
    RecordedBoxes recorded;
    QEvent event(QEvent::User);
    EXPECT_NO_THROW(QApplication::sendEvent(&receiver, &event));
    ASSERT_EQ(recorded.boxes.size(), 1u);
    EXPECT_EQ(recorded.boxes[0].second, "escaped.");
}

TEST(SongText, ShowsUtf8AndFallsBackToLatin1) {
    struct Case {
        const char* bytes;
        QString shown;
    };
    // The lone byte E9 is not valid UTF-8 and is read as Latin-1, giving the same letter as C3 A9.
    const Case cases[] = {
        {"Plain", "Plain"},
        {"Caf\xc3\xa9", QString::fromUtf8("Caf\xc3\xa9")},
        {"Caf\xe9", QString::fromUtf8("Caf\xc3\xa9")},
        {"\xd0\x9c\xd0\xb8\xd1\x80", QString::fromUtf8("\xd0\x9c\xd0\xb8\xd1\x80")},
    };
    for (const Case& c : cases) EXPECT_EQ(SongText(c.bytes), c.shown) << c.bytes;
}

TEST(ErrorBox, RealBoxHasCaptionIconAndOneOkButton) {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = -1;
    // ShowErrorBox returns after the box has closed, so the timer is set beforehand: it fires
    // inside the box's own event loop, reads the box and clicks it away. Without the click the
    // test would hang.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
                buttons = static_cast<int>(box->buttons().size());
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    ShowErrorBox("'1\xe9' is not a valid integer value");
    EXPECT_EQ(caption, "Brimolet by Ostravel");
    EXPECT_EQ(text, QString::fromUtf8("'1\xc3\xa9' is not a valid integer value."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
}

}  // namespace
}  // namespace brimolet
