/*
 * Drives SkinnedButton with made-up Qt events and checks its state, its clicks, its repaints and
 * its pixels. Pointer sends an event straight to the button and notes the state right after it, so
 * a case can compare the whole chain of looks with what it expects. The drawing tests grab the
 * widget into an image and compare it with Picture, the button's own background for a state. The
 * repaint test alone shows a window and runs the event loop, because paint events arrive later
 * than the change that asks for them.
 */
#include "app/SkinnedButton.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brimolet {
namespace {

using S = SkinnedButtonState;

// Simulated pointer work on one button, with the looks it went through.
struct Pointer {
    // Held by reference, so the button must outlive the Pointer. The looks vector gains one entry
    // per Send, in the order of the calls.
    SkinnedButton& button;
    std::vector<S> looks;

    void Send(QEvent& event) {
        // sendEvent returns after the handlers have run, OnClick included, so the look noted next
        // is the one the event leaves behind and not one seen during it.
        QApplication::sendEvent(&button, &event);
        looks.push_back(button.ButtonState());
    }
    void Enter() {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        Send(e);
    }
    void Leave() {
        QEvent e(QEvent::Leave);
        Send(e);
    }
    // The default point (10, 10) lies inside the 75x21 button. The button is passed twice: once as
    // the one that changed and once as the set now held down.
    void Press(Qt::MouseButton b, QPointF at = {10, 10}) {
        QMouseEvent e(QEvent::MouseButtonPress, at, at, b, b, Qt::NoModifier);
        Send(e);
    }
    void Move(QPointF at, Qt::MouseButtons held) {
        // A move is caused by no button, so NoButton goes first and the buttons still down go into
        // the held set.
        QMouseEvent e(QEvent::MouseMove, at, at, Qt::NoButton, held, Qt::NoModifier);
        Send(e);
    }
    void Release(Qt::MouseButton b, QPointF at = {10, 10}) {
        // The held set is empty because the released button no longer belongs to it. Callers pass
        // another point to let go outside the button.
        QMouseEvent e(QEvent::MouseButtonRelease, at, at, b, Qt::NoButton, Qt::NoModifier);
        Send(e);
    }
};

TEST(SkinnedButton, StartsUpAt75x21WithoutFocus) {
    SkinnedButton button;
    EXPECT_EQ(button.ButtonState(), S::bsUp);
    // This is also the size of the pictures, so a button that is not resized shows them unscaled.
    EXPECT_EQ(button.size(), QSize(75, 21));
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(button.WordWrap());
    EXPECT_EQ(button.Alignment(), Qt::AlignHCenter);
    EXPECT_FALSE(button.MouseOutside());
}

TEST(SkinnedButton, PointerSequencesGiveTheirLooksAndClicks) {
    struct Case {
        const char* name;
        // The lambdas capture nothing and therefore convert to a plain function pointer; the
        // button reaches them through the Pointer argument.
        void (*run)(Pointer&);
        std::vector<S> looks;
        int clicks;
    };
    // A looks list needs one entry per event its run sends. In the drag-out case Enter gives
    // bsHighlight, Press bsDown, Leave bsUp, and the release at x = 200, beyond the width of 75,
    // leaves bsUp and counts no click.
    const Case cases[] = {
        {"hover, press, release inside",
         [](Pointer& p) {
             p.Enter();
             p.Press(Qt::LeftButton);
             p.Release(Qt::LeftButton);
         },
         {S::bsHighlight, S::bsDown, S::bsHighlight},
         1},
        {"press, drag out, release outside",
         [](Pointer& p) {
             p.Enter();
             p.Press(Qt::LeftButton);
             p.Leave();
             p.Release(Qt::LeftButton, {200, 10});
         },
         {S::bsHighlight, S::bsDown, S::bsUp, S::bsUp},
         0},
        {"press, out and back in, release",
         [](Pointer& p) {
             p.Press(Qt::LeftButton);
             p.Leave();
             // Coming back with the button still held gives bsHighlight, not bsDown, yet letting
             // go inside still counts as a click.
             p.Enter();
             p.Release(Qt::LeftButton);
         },
         {S::bsDown, S::bsUp, S::bsHighlight, S::bsHighlight},
         1},
        {"crossings seen only as moves while held",
         [](Pointer& p) {
             p.Enter();
             p.Press(Qt::LeftButton);
             // No Leave is sent here. The position alone has to tell: x = 200 is outside and gives
             // bsUp, x = 10 is inside again and gives bsHighlight.
             p.Move({200, 10}, Qt::LeftButton);
             p.Move({10, 10}, Qt::LeftButton);
             p.Release(Qt::LeftButton);
         },
         {S::bsHighlight, S::bsDown, S::bsUp, S::bsHighlight, S::bsHighlight},
         1},
        {"right button presses but does not click",
         [](Pointer& p) {
             p.Enter();
             p.Press(Qt::RightButton);
             p.Release(Qt::RightButton);
         },
         {S::bsHighlight, S::bsDown, S::bsHighlight},
         0},
        {"middle button presses but does not click",
         [](Pointer& p) {
             p.Enter();
             p.Press(Qt::MiddleButton);
             p.Release(Qt::MiddleButton);
         },
         {S::bsHighlight, S::bsDown, S::bsHighlight},
         0},
        {"left release outside after leaving clicks nothing",
         [](Pointer& p) {
             p.Enter();
             p.Leave();
             p.Press(Qt::LeftButton);
             // The x of -3 is left of the button, so the look falls back to bsUp and no click is
             // counted, although the press gave bsDown.
             p.Release(Qt::LeftButton, {-3, 4});
         },
         {S::bsHighlight, S::bsUp, S::bsDown, S::bsUp},
         0},
    };
    for (const Case& c : cases) {
        SkinnedButton button;
        int clicks = 0;
        button.OnClick = [&] { ++clicks; };
        Pointer pointer{button, {}};
        c.run(pointer);
        EXPECT_EQ(pointer.looks, c.looks) << c.name;
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}

TEST(SkinnedButton, CommandRunsWhileTheButtonLooksPressed) {
    SkinnedButton button;
    std::vector<S> seenDuringClick;
    // OnClick runs in the middle of the release event. It must see bsDown, and the change to
    // bsHighlight comes after it returns; Pointer could not show this, as it looks after the whole
    // event.
    button.OnClick = [&] { seenDuringClick.push_back(button.ButtonState()); };
    Pointer pointer{button, {}};
    pointer.Enter();
    pointer.Press(Qt::LeftButton);
    pointer.Release(Qt::LeftButton);
    EXPECT_EQ(seenDuringClick, std::vector<S>{S::bsDown});
    EXPECT_EQ(button.ButtonState(), S::bsHighlight);
}

TEST(SkinnedButton, ModalWindowOfTheCommandKeepsThePressedLook) {
    // The window system reports a leave when the command's dialog comes up,
    // and maybe an enter when it goes; the look stays pressed meanwhile and
    // then follows where the pointer is.
    struct Case {
        const char* name;
        bool backOver;  // an enter arrives before the dialog closes
        S after;
    };
    for (const Case& c : {Case{"pointer still outside", false, S::bsUp}, Case{"back over", true, S::bsHighlight}}) {
        SkinnedButton button;
        Pointer pointer{button, {}};
        std::vector<S> duringDialog;
        // Plays the part of the dialog by sending the crossings from inside the command, nested in
        // the release event. They bypass Pointer, so their looks are gathered in duringDialog: one
        // look without the enter, two with it.
        button.OnClick = [&] {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&button, &leave);
            duringDialog.push_back(button.ButtonState());
            if (c.backOver) {
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(&button, &enter);
                duringDialog.push_back(button.ButtonState());
            }
        };
        pointer.Enter();
        pointer.Press(Qt::LeftButton);
        pointer.Release(Qt::LeftButton);
        for (S look : duringDialog) EXPECT_EQ(look, S::bsDown) << c.name;
        // The crossings held back during the command take effect here: a leave alone ends in bsUp,
        // a leave followed by an enter in bsHighlight.
        EXPECT_EQ(button.ButtonState(), c.after) << c.name;
        // Crossings after the command act again.
        pointer.Enter();
        EXPECT_EQ(button.ButtonState(), S::bsHighlight) << c.name;
        pointer.Leave();
        EXPECT_EQ(button.ButtonState(), S::bsUp) << c.name;
    }
}

TEST(SkinnedButton, OwnerHandlerReplacesThatPartOfTheBehaviour) {
    SkinnedButton button;
    int downs = 0;
    // With this handler set, the button's own reaction to a press does not happen: the look stays
    // at the bsHighlight that Enter gave it, and the handler runs once.
    button.OnMouseDown = [&] { ++downs; };
    Pointer pointer{button, {}};
    pointer.Enter();
    pointer.Press(Qt::LeftButton);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(button.ButtonState(), S::bsHighlight);
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets the event go on to the widget, so counting does not stop the
        // painting.
        return false;
    }
};

// Runs the event loop for about 100 ms. A repaint that must not happen cannot be waited for, so
// the test gives it a fixed time to turn up before it reads the counters.
void Settle() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(SkinnedButton, RepaintsOnlyWhenTheStateChanges) {
    // A twin that is never touched sees the same repaints the window system
    // causes by itself (exposure, activation); only the difference counts.
    QWidget parent;
    parent.resize(200, 40);
    SkinnedButton* button = new SkinnedButton(&parent);
    SkinnedButton* twin = new SkinnedButton(&parent);
    // The first button covers x from 0 to 74 and the twin starts at 100, so they do not overlap
    // and repainting one need not touch the other.
    twin->move(100, 0);
    // The pointer of the test platform must not change the looks here.
    for (SkinnedButton* b : {button, twin}) b->OnMouseEnter = b->OnMouseLeave = [] {};
    // These are destroyed before the parent and its buttons; Qt drops an event filter when the
    // filter object goes away.
    PaintCounter counter, twinCounter;
    button->installEventFilter(&counter);
    twin->installEventFilter(&twinCounter);
    parent.show();
    // Waits for the first paint, but for at most 200 rounds, so a window that is never painted
    // fails the assertion below and does not hang the test.
    for (int i = 0; i < 200 && counter.paints == 0; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GT(counter.paints, 0);
    Settle();
    auto extra = [&] { return counter.paints - twinCounter.paints; };
    // The two buttons need not have been painted equally often while the window came up, so later
    // checks count from this difference and not from zero.
    const int before = extra();

    // The button is in bsUp from the start, so setting it again must ask for no paint. The change
    // to bsDown below adds exactly one, and repeating bsDown adds none.
    button->SetButtonState(S::bsUp);
    Settle();
    EXPECT_EQ(extra(), before);

    button->SetButtonState(S::bsDown);
    Settle();
    EXPECT_EQ(extra(), before + 1);

    button->SetButtonState(S::bsDown);
    Settle();
    EXPECT_EQ(extra(), before + 1);
}

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(SkinnedButton, PicturesFollowTheirDescription) {
    SkinnedButton button;
    struct Pixel {
        S look;
        int x, y;
        QColor colour;
    };
    // Valid points run from (0, 0) to (74, 20). The probes take in edges, corners and rows of the
    // face; the top and bottom edges share one colour, as do the two corners probed.
    const Pixel pixels[] = {
        {S::bsUp, 10, 0, {0, 60, 116}},           {S::bsUp, 10, 20, {0, 60, 116}},
        {S::bsUp, 0, 10, {67, 111, 151}},         {S::bsUp, 0, 0, {207, 209, 200}},
        {S::bsUp, 74, 20, {207, 209, 200}},       {S::bsUp, 30, 1, {255, 255, 255}},
        {S::bsUp, 30, 6, {246, 246, 243}},        {S::bsUp, 30, 16, {240, 240, 234}},
        {S::bsUp, 30, 19, {214, 208, 197}},       {S::bsDown, 30, 1, {209, 204, 193}},
        {S::bsDown, 30, 3, {229, 228, 221}},      {S::bsDown, 30, 19, {242, 241, 238}},
        {S::bsDown, 74, 5, {67, 111, 151}},       {S::bsHighlight, 30, 1, {255, 243, 206}},
        {S::bsHighlight, 30, 2, {255, 219, 140}}, {S::bsHighlight, 1, 17, {255, 187, 38}},
        {S::bsHighlight, 73, 3, {255, 225, 135}}, {S::bsHighlight, 30, 18, {255, 178, 49}},
        {S::bsHighlight, 30, 19, {231, 150, 0}},  {S::bsHighlight, 30, 17, {239, 235, 231}},
    };
    for (const Pixel& p : pixels) {
        const QImage& picture = button.Picture(p.look);
        ASSERT_EQ(picture.size(), QSize(75, 21));
        EXPECT_EQ(At(picture, p.x, p.y), p.colour) << int(p.look) << " at " << p.x << "," << p.y;
    }
}

// Bounding box of the pixels that differ from the picture: the caption.
QRect CaptionBox(const QImage& drawn, const QImage& picture) {
    // Starts as a null rectangle, which takes on the first differing pixel and then grows.
    // Differences at (3, 5) and (6, 9) give left 3, right 6, width 4 and height 5; equal images
    // leave it empty. Both images must have the same size, as the loops follow the drawn one.
    QRect box;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != picture.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(SkinnedButton, PaintsItsPictureScaledWithTheCaption) {
    struct Case {
        QSize size;
        bool wordWrap;
        Qt::Alignment alignment;
        const char* caption;
    };
    const Case cases[] = {
        {{75, 21}, false, Qt::AlignHCenter, "Play"},
        {{150, 42}, false, Qt::AlignHCenter, "Open"},
        {{75, 21}, false, Qt::AlignLeft, "Play"},
        {{75, 21}, false, Qt::AlignRight, "Play"},
        {{75, 60}, true, Qt::AlignHCenter, "a long caption here"},
    };
    for (const Case& c : cases) {
        SkinnedButton button;
        button.resize(c.size);
        button.SetWordWrap(c.wordWrap);
        button.SetAlignment(c.alignment);
        // QImage comparison needs equal formats, so both sides become RGB32. scaled() stretches
        // without keeping the proportions, so 75x21 fills 75x60 as well.
        const QImage picture = button.Picture(S::bsUp).scaled(c.size).convertToFormat(QImage::Format_RGB32);
        const QImage plain = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The bare background has to match exactly first; otherwise CaptionBox would take
        // background differences for text.
        EXPECT_EQ(plain, picture) << "no caption, " << c.size.width() << "x" << c.size.height();

        button.SetCaption(QString::fromLatin1(c.caption));
        const QImage drawn = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect box = CaptionBox(drawn, picture);
        ASSERT_FALSE(box.isEmpty()) << c.caption;
        // For a width of 75, left-aligned text must start in columns 0 to 3, right-aligned text
        // must end in columns 71 to 74, and centred text must have its middle within 2.5 of 37.5.
        if (c.alignment == Qt::AlignLeft) EXPECT_LT(box.left(), 4) << "left-aligned";
        else if (c.alignment == Qt::AlignRight) EXPECT_GT(box.right(), c.size.width() - 5) << "right-aligned";
        else EXPECT_NEAR(box.center().x(), c.size.width() / 2.0, 2.5) << c.caption;
        if (c.wordWrap) {
            EXPECT_LT(box.top(), 4) << "wrapped text starts at the top";
            EXPECT_GT(box.height(), 16) << "wrapped text takes more than one line";
        } else {
            // Text that is not wrapped is centred vertically: about 10.5 for a height of 21 and
            // about 21 for 42.
            EXPECT_NEAR(box.center().y(), c.size.height() / 2.0, 2.5) << c.caption;
        }
    }
}

TEST(SkinnedButton, DisabledButtonLooksTheSame) {
    SkinnedButton enabled, disabled;
    enabled.SetCaption("Play");
    disabled.SetCaption("Play");
    // Widgets are commonly greyed when disabled; this one must stay equal to the last pixel,
    // caption included.
    disabled.setEnabled(false);
    EXPECT_EQ(enabled.grab().toImage(), disabled.grab().toImage());
}

TEST(SkinnedButton, AmpersandMarksAMnemonicAndIsNotShown) {
    SkinnedButton plain, marked;
    plain.SetCaption("Open");
    marked.SetCaption("&Open");
    const QImage a = plain.grab().toImage();
    const QImage b = marked.grab().toImage();
    // Put into the format of the grabbed image, so that the pixel comparison in CaptionBox sees
    // differences in the drawing and not in the format.
    const QImage picture = plain.Picture(S::bsUp).convertToFormat(a.format());
    // A shown "&" would widen the caption by a whole character.
    EXPECT_NEAR(CaptionBox(a, picture).width(), CaptionBox(b, picture).width(), 2);
}

}  // namespace
}  // namespace brimolet
