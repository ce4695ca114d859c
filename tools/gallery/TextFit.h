#pragma once
// Looks at a window as the user sees it and lists what does not fit: a label or button
// whose text needs more room than it has (its size hint, the height a word-wrapped label
// needs at its width, the text against a button's content box), a child that lies outside
// its parent's visible area, and a text that runs past the edge of the card drawn under it.
#include <QStringList>

class QWidget;

namespace textfit {

// One line per fault: "<object path>: <what>, needs W x H, has W x H". Only what is
// visible within root is looked at.
QStringList problems(QWidget* root);

}  // namespace textfit
