/*
 * Rebuilds the shown text from the stored text and colour whenever either changes, so skin colour
 * and wording may arrive in any order.
 */
#include "Forms/Common/LinkLabel.h"

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
}

void LinkLabel::setLinkColor(const QColor& colour) {
    chosen = colour;
    applyText();
}

void LinkLabel::setLinkText(const QString& html) {
    given = html;
    applyText();
}

void LinkLabel::applyText() {
    if (!chosen.isValid()) return setText(given);
    setText(QStringLiteral("<style>a { color: %1; }</style>").arg(chosen.name()) + given);
}
