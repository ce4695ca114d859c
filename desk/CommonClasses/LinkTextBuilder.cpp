#include "CommonClasses/LinkTextBuilder.h"

QString Tools::buildLinkText(const QList<LinkItem>& items) {
    if (items.isEmpty()) return {};
    QString html = QStringLiteral("<html><head/><body><p>");
    for (const LinkItem& item : items) {
        const QString href = item.address.isEmpty() ? QString() : QStringLiteral("href = '%1'").arg(item.address);
        // One multi-argument substitution: a "%" in a text must stay as it is, not be
        // taken for the next place holder.
        html += QStringLiteral("<a style= 'color:#%1;' %2>%3</a>").arg(item.colour, href, item.text);
    }
    html += QStringLiteral("</p></body></html>");
    return html;
}
