#ifndef LUMLABEL_H
#define LUMLABEL_H

#include <QLabel>

// A label that works as a link or a button: a left press emits clicked().
class lumLabel : public QLabel {
    Q_OBJECT
public:
    explicit lumLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    // Takes every press, so a press never falls through to the page below; only the
    // left button counts as a click.
    void mousePressEvent(QMouseEvent* event) override;
};

#endif  // LUMLABEL_H
