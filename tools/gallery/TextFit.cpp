#include "TextFit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace textfit {
namespace {

QString pathOf(const QWidget* widget, const QWidget* root) {
    QStringList names;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        names.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        if (w == root) break;
    }
    return names.join('/');
}

QString sizeText(const QSize& size) {
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

bool hasText(const QLabel* label) {
    return !label->text().isEmpty() && label->pixmap(Qt::ReturnByValue).isNull() && !label->movie();
}

// The content of a scroll area is larger than its view by design: it is looked at inside
// the content, not against the view.
bool isScrolledContent(const QWidget* widget) {
    const QWidget* view = widget->parentWidget();
    return view && qobject_cast<const QAbstractScrollArea*>(view->parentWidget()) &&
           static_cast<const QAbstractScrollArea*>(view->parentWidget())->viewport() == view;
}

// What the label's text needs: a label's size hints never come out below its minimum size,
// so a label fixed at its size would always seem to fit; they are asked without it.
struct Needed {
    QSize line;       // unwrapped
    int wrappedHeight;  // at the label's width
};

Needed neededFor(const QLabel* label) {
    auto* measured = const_cast<QLabel*>(label);
    const QSize minimum = measured->minimumSize();
    measured->setMinimumSize(0, 0);
    const Needed needed{measured->sizeHint(), measured->heightForWidth(measured->width())};
    measured->setMinimumSize(minimum);
    return needed;
}

void checkLabel(const QLabel* label, const QWidget* root, QStringList& out) {
    if (!hasText(label)) return;
    const QSize has = label->size();
    const Needed needed = neededFor(label);
    if (label->wordWrap()) {
        if (needed.wrappedHeight > has.height())
            out << QStringLiteral("%1: wrapped text needs %2 high at width %3, has %4 (\"%5\")")
                       .arg(pathOf(label, root))
                       .arg(needed.wrappedHeight)
                       .arg(has.width())
                       .arg(has.height())
                       .arg(label->text().left(60));
        return;
    }
    if (needed.line.width() > has.width() || needed.line.height() > has.height())
        out << QStringLiteral("%1: text needs %2, has %3 (\"%4\")")
                   .arg(pathOf(label, root), sizeText(needed.line), sizeText(has), label->text().left(60));
}

// A button's text against the box its style leaves for the contents (a style sheet's
// padding and border included).
void checkButton(const QAbstractButton* button, const QWidget* root, QStringList& out) {
    if (button->text().isEmpty()) return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect box = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics(button->font());
    int textWidth = 0;
    for (const QString& line : button->text().split('\n')) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const QSize needed(textWidth + (button->icon().isNull() ? 0 : button->iconSize().width() + 4),
                       metrics.height() * int(button->text().count('\n') + 1));
    if (needed.width() > box.width() || needed.height() > box.height())
        out << QStringLiteral("%1: text needs %2, its content box has %3 (\"%4\")")
                   .arg(pathOf(button, root), sizeText(needed), sizeText(box.size()), button->text());
}

// Plain frames (a page, a panel, the stack) may be larger than what shows them; what they
// hold is looked at instead.
bool isFrame(const QWidget* widget) {
    const bool page = widget->metaObject()->superClass() == &QWidget::staticMetaObject &&
                      !widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
    return widget->metaObject() == &QWidget::staticMetaObject || widget->inherits("QStackedWidget") ||
           widget->inherits("lumBaseWidget") || page;
}

// The part of root in which widget can be seen: the intersection of its ancestors' areas; a
// scroll area's content counts whole, since the user scrolls to it.
QRect visibleArea(const QWidget* widget, const QWidget* root) {
    QRect area = root->rect();
    for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget()) {
        const QRect upArea(up->mapTo(root, QPoint(0, 0)), up->size());
        if (isScrolledContent(up)) return upArea;
        area &= upArea;
    }
    return area;
}

void checkVisible(const QWidget* widget, const QWidget* root, QStringList& out) {
    if (widget == root || isFrame(widget) || isScrolledContent(widget)) return;
    const QRect where(widget->mapTo(root, QPoint(0, 0)), widget->size());
    const QRect area = visibleArea(widget, root);
    if (!area.contains(where))
        out << QStringLiteral("%1: lies at %2,%3 %4, outside what shows it (%5,%6 %7)")
                   .arg(pathOf(widget, root))
                   .arg(where.x())
                   .arg(where.y())
                   .arg(sizeText(where.size()))
                   .arg(area.x())
                   .arg(area.y())
                   .arg(sizeText(area.size()));
}

// Where a label's words are drawn: a line that does not wrap takes the width of its words,
// placed by the label's alignment.
QRect textArea(const QLabel* label) {
    const QRect all = label->geometry();
    if (label->wordWrap()) return all;
    const int width = std::min(all.width(), neededFor(label).line.width());
    const Qt::Alignment align = label->alignment();
    int x = all.x();
    if (align & Qt::AlignHCenter)
        x += (all.width() - width) / 2;
    else if (align & Qt::AlignRight)
        x += all.width() - width;
    return QRect(x, all.y(), width, all.height());
}

// The topmost picture button without text under a label (created before it, so below it)
// is the card the text belongs to: the words stay within the card's edges.
void checkOnItsCard(const QLabel* label, const QWidget* root, QStringList& out) {
    if (!hasText(label) || !label->parentWidget()) return;
    const QRect area = textArea(label);
    const QPushButton* card = nullptr;
    for (const QObject* sibling : label->parentWidget()->children()) {
        if (sibling == label) break;  // the ones after it lie above it
        const auto* button = qobject_cast<const QPushButton*>(sibling);
        if (!button || !button->text().isEmpty() || !button->isVisibleTo(root)) continue;
        if (button->width() < area.width() && button->height() < area.height()) continue;  // an icon in the text
        if (button->geometry().intersects(area)) card = button;
    }
    if (card && !card->geometry().contains(area))
        out << QStringLiteral("%1: runs past the edge of its card %2 (\"%3\")")
                   .arg(pathOf(label, root), card->objectName(), label->text().left(60));
}

}  // namespace

QStringList problems(QWidget* root) {
    QStringList out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (const QWidget* widget : widgets) {
        if (!widget->isVisibleTo(root) && widget != root) continue;
        if (widget->window() != root->window()) continue;
        checkVisible(widget, root, out);
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            checkLabel(label, root, out);
            checkOnItsCard(label, root, out);
        } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            checkButton(button, root, out);
        } else if (const auto* other = qobject_cast<const QAbstractButton*>(widget)) {
            const QSize needed = other->sizeHint();
            if (!other->text().isEmpty() && (needed.width() > other->width() || needed.height() > other->height()))
                out << QStringLiteral("%1: text needs %2, has %3 (\"%4\")")
                           .arg(pathOf(other, root), sizeText(needed), sizeText(other->size()), other->text());
        }
    }
    return out;
}

}  // namespace textfit
