#pragma once
// A label whose links take their colour from the skin ("qproperty-linkColor"): neither a
// style sheet's "color" nor the label's palette reaches the links of rich text, which are
// coloured when the text is read. The label therefore keeps the text it was given and
// shows it with a link rule of the chosen colour in front.
#include <QColor>
#include <QLabel>
#include <QString>

class LinkLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor DESIGNABLE true)
public:
    explicit LinkLabel(QWidget* parent = nullptr);

    QColor linkColor() const { return chosen; }
    void setLinkColor(const QColor& colour);
    // The rich text with its links, as given (without the colour rule).
    void setLinkText(const QString& html);
    QString linkText() const { return given; }

private:
    void applyText();

    QColor chosen;
    QString given;
};
