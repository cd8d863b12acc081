#pragma once

#include <QStringList>

class QTableWidget;
class QWidget;

// The window's labels, check boxes and buttons whose caption does not fit the
// control in the control's own font and style, each as "name: needs W x H, has
// w x h". A label needs its text's advance and line height; a check box its
// size hint (box, spacing and text); a button a contents area, inside its
// frame, as wide as its caption and as high as a line.
QStringList cutOffCaptions(const QWidget *window);

// The header bar's sections of `table` whose text does not show whole within
// the style's label area of the section, as "name column: needs W, has w". A
// text needs its advance, or its ink where a glyph reaches past the advance.
QStringList cutOffHeaderTexts(const QTableWidget *table);

// Labels, check boxes and buttons that overlap another control shown beside
// them in the same parent, as "name / other". The designed stack of option
// check boxes touches by a pixel and is not counted.
QStringList overlappingCaptions(const QWidget *window);

// Whether text can be measured in `w`'s font here: false where Qt has found no
// font at all (as on a Windows machine whose Fonts folder the test programs
// cannot read), when the caption checks would measure placeholder boxes
// instead of text.
bool fontsMeasurable(const QWidget *w);
#define SKIP_WITHOUT_FONTS(w)                                                                                          \
    if (!fontsMeasurable(w))                                                                                           \
    GTEST_SKIP() << "skipped: no font to measure captions with here (Qt found no font in the system's Fonts "          \
                    "folder)"
