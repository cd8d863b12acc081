#pragma once

#include <QFont>
#include <QLatin1String>
#include <QList>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QRect;

namespace ta::gui {

// Creates a control with its designed name and place inside `parent`.
template <typename W>
W *place(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(left, top, width, height);
    return w;
}

// The windows' font: "MS Sans Serif" at 8 points where the system has it,
// else the platform's own sans serif at 8 points. Captions are not made to fit
// by a narrower face: the controls take the room their captions need instead.
QFont designedFont();

// Sizes a label to its text as an auto-sizing label does: its top-left corner
// stays where it is, it takes the width and height its text needs in its font.
// Call again whenever its text changes.
void autoSize(QLabel *label);

// Widens a check box or button to the right where its caption, in its font and
// style, needs more room than its designed width; it never shrinks.
void fitCaption(QAbstractButton *button);

// Keeps a column of labels clear of the controls they name, `gap` pixels at
// least: where a label's text runs into its control, the whole column moves
// left just as far as needed (not past `minLeft`), and should that not be
// enough, the controls' left edges move right, their right edges staying.
void keepClear(const QList<QLabel *> &labels, const QList<QWidget *> &named, int gap, int minLeft);

// Places a value label `gap` pixels right of its caption label where the
// caption has grown past the value's designed place.
void follow(QLabel *value, const QLabel *caption, int gap);

// Keeps a top-level window inside `available` (the available geometry of the
// screen it opens on): where its frame is larger, the window shrinks (not
// below its minimum size); then it moves so that its frame lies inside, its
// title bar first where it cannot fit whole.
void keepInside(QWidget *window, const QRect &available);
// Moves a top-level window, at its own size, as far into `available` as it
// goes: where its frame is taller or wider, its title bar stays on the screen.
void moveInside(QWidget *window, const QRect &available);

} // namespace ta::gui
