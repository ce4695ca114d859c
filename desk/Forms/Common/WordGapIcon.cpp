#include "Forms/Common/WordGapIcon.h"

#include <QFontMetrics>
#include <QLabel>

namespace {

constexpr int kShortestGap = 3;

// Where the first run of blanks starts and ends in text; start < 0 when there is none.
struct Gap {
    int start = -1;
    int end = -1;
};

Gap firstGap(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        if (!text[i].isSpace()) continue;
        int end = i;
        while (end < text.size() && text[end].isSpace()) ++end;
        if (end - i >= kShortestGap) return {i, end};
        i = end;
    }
    return {};
}

// The top of the label's text block inside the label, by its vertical alignment.
int textTop(const QLabel* label, const QRect& content, int lineHeight) {
    const int block = label->wordWrap() ? label->heightForWidth(label->width()) - (label->height() - content.height())
                                        : lineHeight;
    const Qt::Alignment align = label->alignment();
    if (align & Qt::AlignVCenter) return content.y() + (content.height() - block) / 2;
    if (align & Qt::AlignBottom) return content.y() + content.height() - block;
    return content.y();
}

}  // namespace

void placeInWordGap(QWidget* icon, const QLabel* label) {
    const_cast<QLabel*>(label)->ensurePolished();  // the skin's font decides the widths
    const QString text = label->text();
    const Gap gap = firstGap(text);
    const QFontMetrics metrics(label->font());
    const QRect content = label->contentsRect();
    const int gapLeft = content.x() + metrics.horizontalAdvance(text.left(gap.start));
    const int gapWidth = metrics.horizontalAdvance(text.mid(gap.start, gap.end - gap.start));
    if (gap.start < 0 || gapWidth < icon->width() || gapLeft + gapWidth > content.right()) {
        icon->hide();
        return;
    }
    const int x = label->x() + gapLeft + (gapWidth - icon->width()) / 2;
    const int y = label->y() + textTop(label, content, metrics.height()) + (metrics.height() - icon->height()) / 2;
    icon->move(x, y);
    icon->show();
}
