#ifndef TOOLTIPWIDEGT_H
#define TOOLTIPWIDEGT_H

#include <QWidget>

class QVBoxLayout;
class WhiteS14LeftLabel;

// The small tooltip of the PC check: a shaped picture with one line of text.
class ToolTipWidegt : public QWidget {
    Q_OBJECT
public:
    explicit ToolTipWidegt(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

    static constexpr int kWidth = 231;
    static constexpr int kHeight = 36;

private:
    void buildForm();

    QVBoxLayout* verticalLayout_2 = nullptr;
    WhiteS14LeftLabel* label = nullptr;
};

#endif  // TOOLTIPWIDEGT_H
